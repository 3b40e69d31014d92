#pragma once

#include "dsp/LoudnessMeter.h"

#include <vector>

namespace vmkd
{

// Third stage: slow loudness ride toward a target. The loudness of what the
// stage receives is measured over a sliding window of 100 ms blocks with
// K-weighting, and a gain within +-range dB is ridden toward the target once
// per block; quiet passages at or below the gate hold the gain. No delay.
class AutoLevel
{
public:
    static constexpr double blockSeconds = 0.1;
    static constexpr double riseTimeConstantSeconds = 1.8;
    static constexpr double fallTimeConstantSeconds = 0.9;
    static constexpr double sampleSmoothingSeconds = 0.025;
    static constexpr float floorLufs = LoudnessMeter::floorLufs;

    // The longest loudness window the block ring is sized for in prepare(),
    // so that a change of window never allocates.
    static constexpr double maxWindowSeconds = 10.0;

    struct Settings
    {
        bool on = false;
        float target = -14.0f; // LUFS
        float range = 3.0f;    // dB, either way
        float gate = -50.0f;   // LUFS
        float window = 2.5f;   // s, up to maxWindowSeconds
    };
    Settings settings;

    // The running state: the loudness over the window and the gain ridden
    // toward the target, with the window's progress.
    struct State
    {
        float loudness = floorLufs; // over the window, LUFS
        float wantedDb = 0.0f;
        float currentDb = 0.0f;     // the ridden gain
        float targetGain = 1.0f;
        float smoothedGain = 1.0f;  // the gain applied to the samples
        bool holding = true;
        int blocksFilled = 0;       // finished blocks so far, up to numBlocks()
        int sampleCount = 0;        // samples in the running block
    };
    const State& state() const noexcept { return running; }

    int blockLength() const noexcept { return blockSamples; } // samples
    int numBlocks() const noexcept { return windowBlocks; }   // in the loudness window

    void prepare(double fs, int channels);
    void reset() noexcept;
    // Takes new settings. A new window length starts the measurement afresh;
    // switching off returns the gain to unity at once. Never allocates.
    void configure(const Settings& newSettings) noexcept;

    // Rides one frame in place, channels 0..nCh-1 (the block's processed channels); no delay.
    void process(float* frame, int nCh) noexcept;

    // Runs numFrames frames in place on planar channels[0..nCh-1], exactly as
    // process() would one frame at a time.
    void processBlock(float* const* channels, int nCh, int numFrames) noexcept;

    static int blocksForWindow(float windowSeconds) noexcept;

private:
    double sampleRate = 48000.0;
    int numChannels = 1;
    int blockSamples = 4800;
    int windowBlocks = 25;
    std::vector<double> blockPowers; // mean K-weighted power of each finished block; the first windowBlocks form a ring
    int blockIndex = 0;
    double accumulator = 0.0;
    std::vector<KWeighting> kWeighting; // one per channel
    State running;

    float riseCoefficient = 0.0f; // per block
    float fallCoefficient = 0.0f; // per block
    float sampleSmoothing = 0.0f; // per sample

    // The block loop; FixedChannels > 0 is a channel count known when
    // compiling, for which every channel measured is also ridden, 0 takes
    // both counts as they come. Weighting runs the measured channels'
    // K-weighting and sums their powers.
    template <int FixedChannels, typename Weighting>
    void measureAndRide(float* const* channels, int nCh, int measured, int numFrames) noexcept;
    void finishBlock() noexcept;
    void clearWindow() noexcept;
    void returnToUnity() noexcept;
};

} // namespace vmkd
