#pragma once

#include "dsp/Biquad.h"
#include "dsp/DspMath.h"
#include "dsp/LevelMath.h"

#include <cstdint>
#include <vector>

namespace vmkd
{

// Sliding maximum over the last `capacity` pushes, as a monotonic queue: the
// values from front to back strictly decrease, so the front is the maximum and
// each value enters and leaves once (amortised constant time per push).
// Times are 32-bit counters that may wrap; they are only ever compared through
// their difference, which stays exact across the wrap because the window is
// far shorter than 2^31 pushes.
struct SlidingMaximum
{
    std::vector<float> values;
    std::vector<int32_t> times;
    int capacity = 1;
    int head = 0;
    int count = 0;
    int32_t nextTime = 0;

    // The moving part of the queue, copied into a local for a run of pushes so
    // that the stores into values and times cannot force it back to memory.
    struct Cursor
    {
        int head;
        int count;
        int32_t nextTime;
    };

    void prepare(int windowLength);
    void clear() noexcept;

    Cursor cursor() const noexcept { return { head, count, nextTime }; }
    void keep(const Cursor& c) noexcept
    {
        head = c.head;
        count = c.count;
        nextTime = c.nextTime;
    }

    // Adds a value and returns the largest of it and the capacity - 1 values
    // pushed before it.
    float push(float value) noexcept
    {
        Cursor c = cursor();
        const float largest = push(c, value);
        keep(c);
        return largest;
    }

    // The same on a cursor taken with cursor() and handed back with keep().
    float push(Cursor& c, float value) noexcept
    {
        // Entries whose age has reached the window length fall out the front.
        while (c.count > 0 && age(c, times[static_cast<size_t>(c.head)]) >= capacity)
        {
            c.head = c.head + 1 == capacity ? 0 : c.head + 1;
            --c.count;
        }
        // A smaller or equal entry at the back can never be the maximum again.
        while (c.count > 0 && value >= values[static_cast<size_t>(wrap(c.head + c.count - 1))])
            --c.count;

        const auto back = static_cast<size_t>(wrap(c.head + c.count));
        values[back] = value;
        times[back] = c.nextTime;
        ++c.count;
        c.nextTime = static_cast<int32_t>(static_cast<uint32_t>(c.nextTime) + 1u);
        return values[static_cast<size_t>(c.head)];
    }

    // Pushes in[0..n-1] in turn; out[i] is what push(in[i]) returns. A run
    // of at least `capacity` values takes its window maxima from running
    // maxima over blocks of the window length instead, without the queue's
    // unpredictable pops, and then leaves the queue as the pushes would
    // (the same entries, possibly elsewhere in the ring). `suffix` has room
    // for n floats; in and out do not overlap.
    void pushAll(const float* in, float* out, int n, float* suffix) noexcept;

    // nextTime - time, computed modulo 2^32 so that a wrapped counter still
    // gives the true (small, non-negative) age.
    static int32_t age(const Cursor& c, int32_t time) noexcept
    {
        return static_cast<int32_t>(static_cast<uint32_t>(c.nextTime) - static_cast<uint32_t>(time));
    }

    int wrap(int position) const noexcept { return position >= capacity ? position - capacity : position; }
};

// Mean of the last `length` pushes (zeros before the first), the running sum
// in double and rebuilt from the ring once per lap, so rounding cannot pile
// up over a session.
struct MovingAverage
{
    std::vector<float> values;
    int length = 1;
    int index = 0;
    double sum = 0.0;

    void prepare(int windowLength);
    void clear() noexcept;

    float push(float value) noexcept
    {
        sum += static_cast<double>(value) - static_cast<double>(values[static_cast<size_t>(index)]);
        values[static_cast<size_t>(index)] = value;
        if (++index == length)
        {
            index = 0;
            double exact = 0.0;
            for (float v : values)
                exact += static_cast<double>(v);
            sum = exact;
        }
        return static_cast<float>(sum / length);
    }
};

// Last stage: look-ahead limiter with an optional true-peak detector.
// Every channel is delayed by the look-ahead L = max(8, lround(0.002 fs))
// samples, on or off; one detector hears all channels. The reduction needed
// by each sample is held as a window maximum over L + 1 samples, so the gain
// is already down when a peak leaves the delay. Whatever the attack, LF
// attack and release make of it, the reduction applied never falls below the
// ceiling's own need near the sample leaving the delay (the ceiling guard),
// and with the safe clip on the limiter aims at the clip's knee, so that the
// clip bends only what the detector missed.
struct Limiter
{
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

    double sampleRate = 48000.0;
    int lookahead = 96;
    int numChannels = 1;
    std::vector<std::vector<float>> delayLines;
    int delayIndex = 0;
    SlidingMaximum peakQueue;

    // True-peak input history, one ring of historyLength samples per channel.
    // Each vector holds historyLength + tapsPerPhase floats: positions below
    // tapsPerPhase are mirrored past the end, so the newest tapsPerPhase
    // samples always lie contiguous in memory and the interpolator runs as a
    // straight dot product.
    std::vector<std::vector<float>> history;
    int historyLength = 64;
    int historyIndex = 0;

    // Interpolator: factor - 1 kernels, one for each point of the grid
    // between two samples, kernel-major; taps[q * tapsPerPhase + j]
    // multiplies the history sample (tapsPerPhase - 1 - j) samples before the
    // newest, so each kernel lines up with the window oldest-first. The
    // detector fits the crest through every three neighbouring points of the
    // grid (the samples and these), so it reads a peak between the points
    // rather than the nearest point.
    std::vector<float> taps;
    int factor = 1;
    int tapsPerPhase = 24;

    // In 4x mode the detector also reads the points of a BS.1770 delivery
    // meter, whose short phases read some tones high, and holds the larger
    // reading: deliveryMeterFactor - 1 kernels of deliveryMeterKernelLength
    // taps in the layout of taps, each on the samples around its point of
    // the grid; none in the other modes, and none where the meter reads the
    // samples alone.
    std::vector<float> deliveryMeterTaps;
    int deliveryMeterFactor = 1;
    int deliveryMeterKernelLength = 0;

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
    float input[maxChannels] = {};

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
    float reduction = 0.0f;         // dB, positive
    float smoothedReduction = 0.0f; // dB
    float lfShare = 0.0f;
    float lfShareSmoothing = 0.0f;
    float safeClipDecay = 0.9995f;  // per sample, for the rate
    float averageLevel = -60.0f;    // dB, what the limiter lets through (dynamic release)
    float detectorPeak = 0.0f;      // linear, this sample's detector peak

    float reductionOut = 0.0f; // dB applied this sample (meter)
    float safeClipDb = 0.0f;   // dB taken by the safe clip, decaying (meter)
    bool lfOn = false;
    bool dynamicOn = false;

    // The detector's level and gain conversions, read once per stretch.
    LevelConversions levelConversions;

    // Frames the block loop takes at a time: its scratch holds one such
    // stretch, so any block length runs in stretches of at most this many.
    static constexpr int chunkLength = 256;
    // Per-frame working rows of the block loop, sized in prepare().
    std::vector<float> scratch;
    std::vector<int> frameIndex;

    static int lookaheadFor(double sampleRate) noexcept;
    // The ceiling guard's ramp: what the look-ahead leaves after the
    // detector's delay and a margin of a few samples past a crest.
    static int guardLengthFor(int lookahead) noexcept;
    static int factorForMode(int truePeakMode) noexcept;
    // The delivery meter's oversampling at a rate: 4, 2 or 1.
    static int deliveryMeterFactorFor(double sampleRate) noexcept;

    void prepare(double fs, int channels);
    void reset() noexcept;
    // Takes new settings: rebuilds the interpolator when the true-peak mode
    // asks for another factor, then recomputes the rates and coefficients.
    // Does not allocate once prepare() has run.
    void configure(const Settings& newSettings) noexcept;
    // Does not allocate once prepare() has run, so configure() may switch the
    // true-peak mode from the audio thread.
    void buildInterpolator(int newFactor);

    // Limits one frame in place, channels 0..n-1; the frame that comes out
    // went in lookahead samples earlier.
    void process(float* frame, int n) noexcept;

    // Runs numFrames frames in place on planar channels[0..nCh-1], exactly as
    // process() would one frame at a time.
    void processBlock(float* const* channels, int nCh, int numFrames) noexcept;

private:
    void update() noexcept;
    // One stretch of at most chunkLength frames; z[c] are the channels.
    void processChunk(float* const* z, int channels, int n) noexcept;
    // peak[i]: frame i's detector peak, interpolated points included; takes
    // the frames into the true-peak history.
    void detectPeaks(const float* const* z, int channels, int n, float* peak) noexcept;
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
