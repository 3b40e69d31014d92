#pragma once

#include "dsp/Biquad.h"
#include "dsp/DspMath.h"
#include "dsp/LevelMath.h"
#include "dsp/MovingAverage.h"
#include "dsp/SlidingMaximum.h"
#include "dsp/TruePeakDetector.h"

#include <vector>

namespace vmkd
{

// Last stage: look-ahead limiter with an optional true-peak detector.
// Every channel is delayed by the look-ahead L = max(8, lround(0.002 fs))
// samples, on or off; one detector hears all channels. The reduction needed
// by each sample is held as a window maximum over L + 1 samples, so the gain
// is already down when a peak leaves the delay. Whatever the attack, LF
// attack and release make of it, the reduction applied never falls below the
// ceiling's own need near the sample leaving the delay (the ceiling guard),
// and with the safe clip on the limiter aims at the clip's knee, so that the
// clip bends only what the detector missed.
class Limiter
{
public:
    struct Settings
    {
        bool on = true;
        float threshold = 0.0f;    // dB, including the auto-handoff offset
        float vernier = 0.0f;      // dB
        float ceiling = -1.0f;     // dBFS
        float attackMs = 0.3f;
        float lfAttack = 0.0f;     // 0..1
        float releaseMs = 150.0f;
        float dynamicRelease = 0.25f; // 0..1
        float outputDb = 0.0f;
        int truePeakMode = 1;      // 0 off, 1 = 2x, 2 = 4x
        bool safeClip = true;
    };
    Settings settings;

    // What the meters and the tests read of the running limiter.
    struct State
    {
        float reduction = 0.0f;         // dB, positive
        float smoothedReduction = 0.0f; // dB
        float lfShare = 0.0f;
        float averageLevel = -60.0f;    // dB, what the limiter lets through (dynamic release)
        float detectorPeak = 0.0f;      // linear, this sample's detector peak
        float reductionOut = 0.0f;      // dB applied this sample (meter)
        float safeClipDb = 0.0f;        // dB taken by the safe clip, decaying (meter)
    };
    const State& state() const noexcept { return running; }

    // The delay every channel passes, in frames.
    int lookaheadFrames() const noexcept { return lookahead; }
    const TruePeakDetector& detector() const noexcept { return truePeak; }
    // The window maxima over the look-ahead: of the detector's peaks, and of
    // the LF detector's.
    const SlidingMaximum& peakWindow() const noexcept { return peakQueue; }
    const SlidingMaximum& lfWindow() const noexcept { return lfQueue; }
    // True while the LF detector holds nothing: no window entry, no filter state.
    bool lfDetectorAtRest() const noexcept;
    // The release in dB per sample, before the dynamic release slows it.
    float releasePerSampleDb() const noexcept { return releaseRate; }

    // The detector's level and gain conversions, read once per stretch.
    LevelConversions levelConversions;

    // Frames the block loop takes at a time: its scratch holds one such
    // stretch, so any block length runs in stretches of at most this many.
    static constexpr int chunkLength = 256;

    static int lookaheadFor(double sampleRate) noexcept;
    // The ceiling guard's ramp: what the look-ahead leaves after the
    // detector's delay and a margin of a few samples past a crest.
    static int guardLengthFor(int lookahead) noexcept;
    static int factorForMode(int truePeakMode) noexcept;

    void prepare(double fs, int channels);
    void reset() noexcept;
    // Takes new settings: rebuilds the interpolator when the true-peak mode
    // asks for another factor, then recomputes the rates and coefficients.
    // Does not allocate once prepare() has run.
    void configure(const Settings& newSettings) noexcept;
    // The detector's interpolator for oversampling by newFactor. Does not
    // allocate once prepare() has run, so configure() may switch the
    // true-peak mode from the audio thread.
    void buildInterpolator(int newFactor);

    // Limits one frame in place, channels 0..n-1; the frame that comes out
    // went in lookahead samples earlier.
    void process(float* frame, int n) noexcept;

    // Runs numFrames frames in place on planar channels[0..nCh-1], exactly as
    // process() would one frame at a time.
    void processBlock(float* const* channels, int nCh, int numFrames) noexcept;

private:
    double sampleRate = 48000.0;
    int lookahead = 96;
    int numChannels = 1;
    std::vector<std::vector<float>> delayLines;
    int delayIndex = 0;
    SlidingMaximum peakQueue;

    // The detector: the sample peaks and, with true peak on, the crests
    // between the samples.
    TruePeakDetector truePeak;

    // The ceiling guard: the window maximum's ceiling part, averaged over the
    // last guardLengthFor(lookahead) samples. Each of them holds every
    // requirement of the crests near the sample leaving the delay, so their
    // mean does too, and it moves as a ramp, not a step.
    MovingAverage ceilingGuard;

    // In 4x mode the reduction the gain loop wants moves through a moving
    // average of gainSmoothingFrames frames before the ceiling guard, so
    // that a fast attack makes no gain step beside a crest. The last
    // gainSmoothingFrames - 1 reductions wanted, oldest first, kept in every
    // mode.
    static constexpr int gainSmoothingFrames = 4;
    float recentWanted[gainSmoothingFrames - 1] = {};
    bool smoothsGain = false;

    std::vector<Biquad> lfFilters;
    SlidingMaximum lfQueue;

    // Derived in configure().
    float attackRate = 0.0f;  // dB per sample
    float lfSmoothing = 0.0f;
    float releaseRate = 0.0f; // dB per sample
    float averageRise = 0.0f;
    float averageFall = 0.0f;
    float thresholdTotalDb = 0.0f;  // threshold + vernier
    float detectorCeilingDb = 0.0f; // ceiling - outputDb, the limit before the trim; the knee with the safe clip on
    // dB by which the limit before the trim lies above the threshold, at least
    // 0: the window maximum less this is the ceiling's own need.
    float ceilingAboveThresholdDb = 0.0f;
    float outputGain = 1.0f;
    float ceilingGain = 1.0f;
    float kneeGain = 1.0f;          // safe-clip knee, 99.5 % of the ceiling

    // Gain state.
    State running;
    float lfShareSmoothing = 0.0f;
    float safeClipDecay = 0.9995f;  // per sample, for the rate
    bool lfOn = false;
    bool dynamicOn = false;

    // Per-frame working rows of the block loop, sized in prepare().
    std::vector<float> scratch;
    std::vector<int> frameIndex;

    void update() noexcept;
    // Row k of the block loop's scratch.
    float* row(int k) noexcept { return scratch.data() + static_cast<size_t>(k * chunkLength); }
    // One stretch of at most chunkLength frames; z[c] are the channels.
    void processChunk(float* const* z, int channels, int n) noexcept;
    // ratio[i]: the share of frame i's overshoot that lies in the bass.
    void lfRatios(const float* const* z, int channels, const float* peakDb, float* ratio, int n) noexcept;
    // guard[i]: the ceiling guard for frame i, from the window maxima.
    void guardCeiling(const float* windowMax, float* guard, int n) noexcept;
    // wanted[i]: the reduction after attack, release and LF attack.
    template <bool Dynamic, bool Lf>
    void followReduction(const float* peakDb, const float* windowMax, const float* lfRatio, float* wanted,
                         int n) noexcept;
    // From the reduction wanted to the one applied: smoothed in 4x mode,
    // never below guard[i].
    void holdCeiling(float* reductionDb, const float* guard, int n) noexcept;
    // Swaps each channel's frames with its delay line.
    void delay(float* const* z, int channels, int n) noexcept;
    void applyGain(float* const* z, int channels, float* gain, float* framePeak, int n) noexcept;
};

} // namespace vmkd
