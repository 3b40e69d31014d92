#pragma once

#include <vector>

namespace vmkd
{

// Crest factor of channels 0 and 1 over the last second: the largest sample
// peak of the last second against the RMS of the same second, recomputed
// every 10 ms. It runs always; the auto-handoff reads it.
struct CrestMeasurement
{
    double sampleRate = 48000.0;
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

    float windowPeakDb = -140.0f;
    float windowRmsDb = -140.0f;
    float windowCrestDb = 0.0f;
    bool signalPresent = false;

    void prepare(double fs);
    void reset() noexcept;
    void process(float left, float right) noexcept { processBlock(&left, &right, 1); }
    // Frames 0..n-1 in order, exactly as n calls of process() would take them;
    // left and right may be the same buffer.
    void processBlock(const float* left, const float* right, int n) noexcept;

private:
    void updateWindow() noexcept;
};

} // namespace vmkd
