#pragma once

#include "dsp/Biquad.h"
#include "dsp/DetectorTimes.h"

#include <vector>

namespace vmkd
{

// Second stage: one dynamic bell band, realised as a parallel band-pass.
// The output is y + (A - 1) * bandpass(y), A being the band gain, so at the
// band's centre (unity gain, zero phase) the output is exactly A * y.
class DynamicEq
{
public:
    struct Settings
    {
        bool on = true;
        float frequency = 1000.0f; // Hz
        int range = 1;             // 0..2: x0.1, x1, x10
        float q = 1.0f;
        float gainDb = 0.0f; // the full gain change
        int mode = 0;        // 0 ABOVE, 1 BELOW, 2 THRU, 3 MAN
        bool tune = false;   // hear the band alone
        bool post = false;   // detector hears the band instead of the full signal
        int crest = 4;       // 1..5 fixed peak/RMS blends, 6 = AUTO
        float threshold = -8.0f; // dB, already including the auto-handoff offset
        float knee = 0.0f;       // dB
        float attackMs = 3.0f;
        float releaseMs = 500.0f;
        float autoRelease = 0.0f; // s; 0.05 or below is off
        float dbMax = 15.0f;
    };
    Settings settings;

    // The running state: the detector's envelopes and levels, and the band's
    // gain moving toward its target.
    struct State
    {
        float currentGainDb = 0.0f;
        float targetGainDb = 0.0f;
        float peak = 0.0f;
        float meanSquare = 0.0f;
        float detectorLevel = -120.0f; // dB, shown by the meters
        float slowLevel = -60.0f;      // dB, slow RMS level for AUTO and auto release
    };
    const State& state() const noexcept { return running; }

    // The band's centre: the frequency in its range, held to 20 Hz .. 20 kHz.
    static float centreFrequencyOf(float frequency, int range) noexcept;
    float centreFrequency() const noexcept { return centreFrequencyOf(settings.frequency, settings.range); }
    // The channels' band filters, as last designed.
    const std::vector<Biquad>& bandFilters() const noexcept { return bands; }

    void prepare(double fs, int channels);
    void reset() noexcept;
    // Takes new settings and redesigns the band and the detector from them;
    // the filter states and the running gain are kept.
    void configure(const Settings& newSettings) noexcept;

    // Equalises one frame in place, channels 0..n-1; no delay.
    void process(float* frame, int n) noexcept;

    // Runs numFrames frames in place on planar channels[0..nCh-1], exactly as
    // process() would one frame at a time.
    void processBlock(float* const* channels, int nCh, int numFrames) noexcept;

private:
    double sampleRate = 48000.0;
    int numChannels = 1;
    std::vector<Biquad> bands;
    State running;

    // Derived in configure().
    DetectorTimes times;
    float slowRise = 0.0f;
    float slowFall = 0.0f;
    bool autoCrest = false;
    bool autoReleaseOn = false;
    // Derived so the per-sample gain computer needs no clamps or divisions.
    float gainLimitedDb = 0.0f;   // clamp(gainDb, -12, 12)
    float dbMaxLimited = 15.0f;   // clamp(dbMax, 2, 15)
    float depthGain = 0.0f;       // gain per dB of depth: gainLimitedDb / 12
    float kneeWidthDb = 0.0f;     // clamp(knee, 0, 12)
    bool hardKnee = true;         // knee below 0.01 dB
    float kneeHalfDb = 0.0f;
    float kneeCurve = 0.0f;       // 1 / (2 W): the quadratic knee's scale
    float kneeHalfInverse = 0.0f; // 1 / h, for the THRU cubic
    float slowLevelFloorDb = -20.0f; // threshold - 12: where AUTO and auto release start to act

    // The gain whose linear form (minus one) was last computed; reused while the gain holds.
    float appliedGainDb = 0.0f;
    float appliedGainMinusOne = 0.0f;

    void update() noexcept;
    // The target gain for a detector level `over` dB above the threshold, in
    // one mode: 0 ABOVE, 1 BELOW, 2 THRU, 3 MAN (which ignores it).
    template <int Mode>
    float targetInMode(float over) const noexcept;
    // The block loop for n channels in Groups vectors of band filters, and
    // what it works with: the constants it reads, a chunk's rows and the
    // passes over them.
    template <int Groups>
    void runBlock(float* const* channels, int n, int numFrames) noexcept;
    struct DetectorConstants;
    struct ChunkPasses;
    template <int Mode>
    void detectAndMoveGain(State& s, const DetectorConstants& k, ChunkPasses& rows, int len) const noexcept;
    void moveGain(State& s, const DetectorConstants& k, ChunkPasses& rows, int len) const noexcept;
};

} // namespace vmkd
