#pragma once

#include "dsp/Biquad.h"
#include "dsp/DetectorTimes.h"
#include "dsp/DspMath.h"
#include "dsp/LevelMath.h"

#include <vector>

namespace vmkd
{

// Fourth stage: peak/RMS compressor with one linked detector, optional
// per-channel detectors blended in by the stereo link, make-up gain and a
// parallel clean path (FILL).
class Compressor
{
public:
    struct Settings
    {
        bool on = true;
        float threshold = -15.0f; // dB, already including the auto-handoff offset
        float ratio = 2.0f;
        float knee = 0.0f; // dB
        int crest = 3;     // 1 (peak) .. 6 (RMS)
        float attackMs = 6.0f;
        float releaseMs = 300.0f;
        float ltInt = 0.0f; // 0..1
        float env = 0.0f;   // 0..1
        int scHpfHz = 0;    // 0, 60, 90 or 120
        float fillDb = -31.0f; // -30.5 or below is off
        bool autogain = false;
        float gainDb = 0.0f;
        float stereoLink = 1.0f; // 0..1
    };
    Settings settings;

    // The shared detector that hears all channels.
    struct LinkedDetector
    {
        float peak = 0.0f;
        float meanSquare = 0.0f;
        float longTermLevel = -60.0f; // dB
        float lfLevel = 0.0f;         // smoothed LF amplitude of the side chain (ENV)
        float reduction = 0.0f;       // dB
    };

    // The running state: the linked detector, and each channel's own detector
    // for the stereo link.
    struct State
    {
        LinkedDetector linked;
        float channelPeak[maxChannels] = {};
        float channelMeanSquare[maxChannels] = {};
        float channelReduction[maxChannels] = {}; // dB
        float reductionMeter = 0.0f;              // dB, the deepest reduction applied on the last frame
    };
    const State& state() const noexcept { return running; }

    // The make-up the autogain adds, in dB (0 with autogain off).
    float automaticMakeupDb() const noexcept { return autoMakeupDb; }

    // The reduction in dB for a detector level in dB, its parameters derived
    // in configure() so the per-sample path needs no divisions. Every
    // candidate is computed and one selected, so that loops over it need no
    // unpredictable branches.
    struct StaticCurve
    {
        bool compressing = false; // ratio above 1.0001
        bool hardKnee = true;     // knee below 0.05 dB
        float threshold = 0.0f;
        float slope = 0.0f;      // 1 - 1 / ratio
        float kneeLowDb = 0.0f;  // threshold - W / 2
        float kneeHighDb = 0.0f; // threshold + W / 2
        float kneeCurve = 0.0f;  // slope / (2 W)

        float operator()(float v) const noexcept
        {
            if (! compressing)
                return 0.0f;
            const float straight = slope * (v - threshold);
            if (hardKnee)
                return v > threshold ? straight : 0.0f;
            const float x = v - kneeLowDb;
            const float bend = x * x * kneeCurve;
            return v <= kneeLowDb ? 0.0f : (v >= kneeHighDb ? straight : bend);
        }
    };

    // The detectors' level and gain conversions, read once per chunk; set
    // before prepare(), which computes the held gains with them.
    LevelConversions levelConversions;

    void prepare(double fs, int channels);
    void reset() noexcept;
    // Takes new settings and recomputes the static curve, the time constants
    // and the filters from them; the detector state is kept.
    void configure(const Settings& newSettings) noexcept;

    // Compresses one frame in place, channels 0..n-1; no delay.
    void process(float* frame, int n) noexcept;

    // Runs numFrames frames in place on planar channels[0..nCh-1], exactly as
    // process() would one frame at a time.
    void processBlock(float* const* channels, int nCh, int numFrames) noexcept;

private:
    double sampleRate = 48000.0;
    int numChannels = 1;
    std::vector<Biquad> hpfFilters; // side-chain high-pass
    std::vector<Biquad> lfFilters;  // LF low-pass for ENV
    State running;

    // Derived in configure().
    DetectorTimes times;
    StaticCurve curve;
    float autoMakeupDb = 0.0f;
    float makeupDb = 0.0f;
    float fillGain = 0.0f; // linear
    float ltRise = 0.0f;
    float ltFall = 0.0f;
    float lfSmoothing = 0.0f;
    float linkAmount = 1.0f; // clamp(stereoLink, 0, 1)
    bool hpfOn = false;
    bool envOn = false;
    bool ltOn = false;

    // The reductions whose gains (make-up and FILL included) were last
    // computed; reused while a reduction holds.
    float appliedReductionDb = 0.0f;
    float appliedGain = 1.0f;
    float appliedChannelReductionDb[maxChannels] = {};
    float appliedChannelGain[maxChannels] = {};

    void update() noexcept;
    // Recomputes the cached gains of the applied reductions.
    void refreshAppliedGains() noexcept;
    // The block loop, on a channel count fixed at compile time (0: nCh at run time).
    template <int FixedChannels>
    void runBlock(float* const* channels, int nCh, int numFrames) noexcept;
    // Below full link: each channel's own detector, blended with the linked
    // reductions of the chunk, and its gain applied.
    void applyPerChannel(float* const* channels, int n, int numFrames, const float* const* magnitudes,
                         const float* linked, const float* release) noexcept;
};

} // namespace vmkd
