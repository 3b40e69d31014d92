#pragma once

#include <vector>

namespace vmkd
{

// Crest factor of channels 0 and 1 over the last second: the largest sample
// peak of the last second against the RMS of the same second, recomputed
// every 10 ms. It runs always; the auto-handoff reads it.
class CrestMeasurement
{
public:
    void prepare(double fs);
    void reset() noexcept;
    void process(float left, float right) noexcept { processBlock(&left, &right, 1); }
    // Frames 0..n-1 in order, exactly as n calls of process() would take them;
    // left and right may be the same buffer.
    void processBlock(const float* left, const float* right, int n) noexcept;

    // Peak over RMS of the last second in dB, 0 before a window was measured.
    float windowCrestDb() const noexcept { return crestDb; }
    // The last second held more than a whisper (its peak above -60 dBFS).
    bool signalPresent() const noexcept { return present; }

private:
    int powerRingLength = 48000; // one second of samples
    int blockLength = 480;       // 10 ms
    int numBlocks = 100;

    std::vector<double> powerRing; // (l^2 + r^2) / 2 of each recent sample
    int ringIndex = 0;
    int ringCount = 0;
    double powerSum = 0.0;

    std::vector<float> blockPeaks;
    int blockCounter = 480;
    int blockIndex = 0;
    int blocksFilled = 0;
    float blockPeak = 0.0f;

    float crestDb = 0.0f;
    bool present = false;

    void updateWindow() noexcept;
};

} // namespace vmkd
