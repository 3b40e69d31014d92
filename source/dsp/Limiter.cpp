#include "dsp/Limiter.h"

#include "dsp/PlanarFrames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vmkd
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Interpolator shape: 16 taps per phase keeps the 4x detector at 64
// multiply-adds per channel and sample; 128 taps leave room up to 8x.
constexpr int kernelLength = 16;
constexpr int maxFactor = 8;
constexpr int reservedTaps = kernelLength * maxFactor; // 128
constexpr double kaiserBeta = 6.0;
constexpr int besselTerms = 24;

constexpr int preparedHistoryLength = 64;

// Rows of the block loop's scratch, chunkLength floats each; the window row
// holds a stretch and the 15 samples before it.
constexpr int peakRow = 0;
constexpr int windowMaxRow = 1;
constexpr int lfRatioRow = 2;
constexpr int appliedRow = 3;
constexpr int framePeakRow = 4;
constexpr int windowRow = 5; // and 6
constexpr int zeroRow = 7;    // never written
constexpr int scratchRows = 8;
// Without prepare() the histories only need to cover one kernel.
constexpr int fallbackHistoryLength = kernelLength + 8;

constexpr double attackFloorSeconds = 2e-5;
constexpr double releaseFloorSeconds = 1e-3;
constexpr double rateDbPerTime = 10.0; // attack and release: 10 dB per set time
constexpr float safeClipKneeShare = 0.995f;
// The safe-clip meter falls by this factor per sample at 48 kHz (a 42 ms time
// constant) and in the same time at every other rate.
constexpr double safeClipMeterDecayAt48k = 0.9995;

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double y) noexcept
{
    double sum = 0.0;
    double term = 1.0; // (y/2)^k / k!
    for (int k = 0; k < besselTerms; ++k)
    {
        if (k > 0)
            term *= (y * 0.5) / k;
        sum += term * term;
    }
    return sum;
}

// The interpolator runs on several frames at once: lane j of a Lanes value
// belongs to frame i + j, and every lane does exactly the operations the
// one-frame form (V = float) does, in the same order.
#if defined(__GNUC__)
#define VMKD_INLINE inline __attribute__((always_inline))
typedef float Lanes __attribute__((vector_size(32)));
typedef int32_t LaneBits __attribute__((vector_size(32)));
typedef float Quad __attribute__((vector_size(16)));
typedef int32_t QuadBits __attribute__((vector_size(16)));
constexpr int laneCount = static_cast<int>(sizeof(Lanes) / sizeof(float));
#else
#define VMKD_INLINE inline
#endif

// x86 builds carry an AVX2 copy of the interpolator, chosen at load time;
// contraction stays off (see the build), so both copies round alike. The
// choice is an ifunc resolver that the dynamic loader runs while relocating,
// before any sanitizer runtime is set up; ThreadSanitizer instruments the
// resolver and crashes there, so its builds keep the baseline copy alone.
#if defined(__SANITIZE_THREAD__)
#define VMKD_NO_CLONES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VMKD_NO_CLONES 1
#endif
#endif
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute) && ! defined(VMKD_NO_CLONES)
#if __has_attribute(target_clones)
#define VMKD_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef VMKD_AVX2_CLONE
#define VMKD_AVX2_CLONE
#endif

// (position + n) mod length for a position inside the ring, without an
// integer division when the step is shorter than the ring (one frame at a
// time, above all).
VMKD_INLINE int advanced(int position, int n, int length) noexcept
{
    const int moved = position + n;
    if (n < length)
        return moved >= length ? moved - length : moved;
    return moved % length;
}

VMKD_INLINE void raisePeak(float& peak, float y) noexcept { peak = std::max(peak, std::abs(y)); }

#if defined(__GNUC__)
VMKD_INLINE void load(Lanes& v, const float* p) noexcept { std::memcpy(&v, p, sizeof v); }
VMKD_INLINE void store(float* p, const Lanes& v) noexcept { std::memcpy(p, &v, sizeof v); }
// peak = max(peak, |y|) lane by lane, with std::max's rule for a NaN.
VMKD_INLINE void raisePeak(Lanes& peak, const Lanes& y) noexcept
{
    const Lanes magnitude = reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(y) & 0x7fffffff);
    peak = peak < magnitude ? magnitude : peak;
}
#endif

// One interpolator phase against the 16 history samples window[0..15],
// oldest first. The products are gathered in eight partial sums (product j
// and j + 8 in sum j) that are then added pairwise: sum j + 4 into sum j,
// then j + 2 into j, then sum 1 into sum 0.
template <typename V>
VMKD_INLINE void dotKernel(const float* kernel, const float* window, V& out) noexcept
{
    static_assert(kernelLength == 16, "the kernel splits into two groups of eight");
    V partial[8];
    for (int j = 0; j < 8; ++j)
    {
        V early, late;
        load(early, window + j);
        load(late, window + j + 8);
        partial[j] = early * kernel[j] + late * kernel[j + 8];
    }
    const V even = (partial[0] + partial[4]) + (partial[2] + partial[6]);
    const V odd = (partial[1] + partial[5]) + (partial[3] + partial[7]);
    out = even + odd;
}

// The same sum for one frame on its own, the taps across the lanes: lanes
// 0..3 of `low` and `high` are partial sums 0..3 and 4..7, and the pairwise
// additions follow in the same order.
VMKD_INLINE float dotKernelOneFrame(const float* kernel, const float* window) noexcept
{
#if defined(__GNUC__)
    Quad w[4], k[4];
    for (int q = 0; q < 4; ++q)
    {
        std::memcpy(&w[q], window + 4 * q, sizeof(Quad));
        std::memcpy(&k[q], kernel + 4 * q, sizeof(Quad));
    }
    const Quad low = w[0] * k[0] + w[2] * k[2];  // partial sums 0..3
    const Quad high = w[1] * k[1] + w[3] * k[3]; // partial sums 4..7
    const Quad pairs = low + high;               // sum j + 4 into sum j
    return (pairs[0] + pairs[2]) + (pairs[1] + pairs[3]);
#else
    float y;
    dotKernel(kernel, window, y);
    return y;
#endif
}

// peak[i] = max(peak[i], |phase p at frame i|) for every phase, where frame
// i's newest sample is window[i + 15].
VMKD_AVX2_CLONE
void raiseToInterpolatedPeaks(const float* window, int n, const float* kernels, int factor, float* peak) noexcept
{
    int i = 0;
#if defined(__GNUC__)
    for (; i + laneCount <= n; i += laneCount)
    {
        Lanes largest;
        load(largest, peak + i);
        for (int p = 0; p < factor; ++p)
        {
            Lanes y;
            dotKernel(kernels + p * kernelLength, window + i, y);
            raisePeak(largest, y);
        }
        store(peak + i, largest);
    }
#endif
    for (; i < n; ++i)
    {
        float largest = peak[i];
        for (int p = 0; p < factor; ++p)
            raisePeak(largest, dotKernelOneFrame(kernels + p * kernelLength, window + i));
        peak[i] = largest;
    }
}
} // namespace

void SlidingMaximum::prepare(int windowLength)
{
    capacity = std::max(1, windowLength);
    values.assign(static_cast<size_t>(capacity), 0.0f);
    times.assign(static_cast<size_t>(capacity), 0);
    clear();
}

void SlidingMaximum::clear() noexcept
{
    std::fill(values.begin(), values.end(), 0.0f);
    std::fill(times.begin(), times.end(), 0);
    head = 0;
    count = 0;
    nextTime = 0;
}

void SlidingMaximum::pushAll(const float* in, float* out, int n, float* suffix) noexcept
{
    const int window = capacity;
    if (n < window)
    {
        Cursor c = cursor();
        for (int i = 0; i < n; ++i)
            out[i] = push(c, in[i]);
        keep(c);
        return;
    }

    // Blocks of the window length from in[0]: out[i] the largest from the
    // start of i's block to i, suffix[i] the largest from i to the end of its
    // block. A full window [i - window + 1, i] is the tail of one block and
    // the head of the next.
    for (int start = 0; start < n; start += window)
    {
        const int end = std::min(start + window, n) - 1;
        float largest = in[start];
        out[start] = largest;
        for (int i = start + 1; i <= end; ++i)
        {
            largest = std::max(largest, in[i]);
            out[i] = largest;
        }
        largest = in[end];
        suffix[end] = largest;
        for (int i = end - 1; i >= start; --i)
        {
            largest = std::max(largest, in[i]);
            suffix[i] = largest;
        }
    }
    for (int i = window; i < n; ++i)
        out[i] = std::max(suffix[i - window + 1], out[i]);

    // The first window - 1 windows reach back before in[0]: the queue's
    // entries that are still inside them. They fall out front first, and the
    // front one left is the largest.
    Cursor c = cursor();
    for (int i = 0; i < window - 1; ++i)
    {
        while (c.count > 0 && age(c, times[static_cast<size_t>(c.head)]) >= window)
        {
            c.head = c.head + 1 == window ? 0 : c.head + 1;
            --c.count;
        }
        if (c.count > 0)
            out[i] = std::max(values[static_cast<size_t>(c.head)], out[i]);
        c.nextTime = static_cast<int32_t>(static_cast<uint32_t>(c.nextTime) + 1u);
    }

    // What the pushes would have left: of the last `window` values, each one
    // larger than every value after it (an equal later value pops it), front
    // to back in time order. Gathered from the back, then moved to the front
    // of the ring.
    const auto firstTime = static_cast<uint32_t>(nextTime);
    int kept = 0;
    float later = 0.0f;
    for (int i = n - 1; i >= n - window; --i)
        if (kept == 0 || in[i] > later)
        {
            const auto slot = static_cast<size_t>(window - 1 - kept);
            values[slot] = in[i];
            times[slot] = static_cast<int32_t>(firstTime + static_cast<uint32_t>(i));
            later = in[i];
            ++kept;
        }
    head = window - kept;
    count = kept;
    nextTime = static_cast<int32_t>(firstTime + static_cast<uint32_t>(n));
}

int Limiter::lookaheadFor(double fs) noexcept
{
    return std::max(8, static_cast<int>(std::lround(0.002 * fs)));
}

int Limiter::factorForMode(int mode) noexcept
{
    return mode == 2 ? 4 : (mode == 1 ? 2 : 1);
}

void Limiter::prepare(double fs, int channels)
{
    sampleRate = fs;
    lookahead = lookaheadFor(fs);
    numChannels = clampValue(channels, 1, maxChannels);
    const auto n = static_cast<size_t>(numChannels);

    delayLines.assign(n, std::vector<float>(static_cast<size_t>(lookahead), 0.0f));
    // The window holds this sample and the L before it: the one leaving the
    // delay now and every sample still inside it.
    peakQueue.prepare(lookahead + 1);
    lfQueue.prepare(lookahead + 1);

    tapsPerPhase = kernelLength;
    historyLength = preparedHistoryLength;
    history.assign(n, std::vector<float>(static_cast<size_t>(historyLength + tapsPerPhase), 0.0f));

    lfFilters.assign(n, Biquad{});
    scratch.assign(static_cast<size_t>(scratchRows * chunkLength), 0.0f);
    frameIndex.assign(static_cast<size_t>(chunkLength), 0);
    taps.reserve(reservedTaps);
    lfShareSmoothing = onePoleCoefficient(0.05, fs);
    safeClipDecay = static_cast<float>(std::pow(safeClipMeterDecayAt48k, 48000.0 / fs));

    reset();
    buildInterpolator(factorForMode(settings.truePeakMode));
    update();
}

void Limiter::reset() noexcept
{
    for (auto& line : delayLines)
        std::fill(line.begin(), line.end(), 0.0f);
    for (auto& ring : history)
        std::fill(ring.begin(), ring.end(), 0.0f);
    clearAll(lfFilters);
    std::fill(std::begin(input), std::end(input), 0.0f);
    delayIndex = 0;
    historyIndex = 0;
    peakQueue.clear();
    lfQueue.clear();
    reduction = 0.0f;
    smoothedReduction = 0.0f;
    lfShare = 0.0f;
    averageLevel = -60.0f;
    detectorPeak = 0.0f;
    reductionOut = 0.0f;
    safeClipDb = 0.0f;
}

void Limiter::buildInterpolator(int newFactor)
{
    factor = clampValue(newFactor, 1, maxFactor);
    tapsPerPhase = kernelLength;
    const int total = tapsPerPhase * factor;

    // Kaiser-windowed sinc for an upsampling by `factor`, designed in double.
    std::array<float, reservedTaps> prototype {};
    const double centre = (total - 1) / 2.0;
    const double windowNorm = besselI0(kaiserBeta);
    for (int i = 0; i < total; ++i)
    {
        const double x = (i - centre) / factor;
        const double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(pi * x) / (pi * x);
        const double u = 2.0 * i / (total - 1) - 1.0;
        const double window = besselI0(kaiserBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / windowNorm;
        prototype[static_cast<size_t>(i)] = static_cast<float>(sinc * window);
    }

    // Phase p takes every factor-th tap from p; each phase is scaled to unity
    // gain at DC, so a constant signal reads the same at every phase, and
    // stored reversed (see the header).
    taps.resize(static_cast<size_t>(total)); // within the reserved room after prepare
    for (int p = 0; p < factor; ++p)
    {
        double sum = 0.0;
        for (int k = 0; k < tapsPerPhase; ++k)
            sum += prototype[static_cast<size_t>(p + k * factor)];
        for (int k = 0; k < tapsPerPhase; ++k)
        {
            const float tap = prototype[static_cast<size_t>(p + k * factor)];
            taps[static_cast<size_t>(p * tapsPerPhase + (tapsPerPhase - 1 - k))] =
                sum > 1e-9 ? static_cast<float>(tap / sum) : tap;
        }
    }

    const auto channels = static_cast<size_t>(std::max(1, numChannels));
    const bool historyUsable = history.size() >= channels && historyLength >= tapsPerPhase + 2
                               && history.front().size() >= static_cast<size_t>(historyLength + tapsPerPhase);
    if (!historyUsable)
    {
        historyLength = fallbackHistoryLength;
        history.assign(channels, std::vector<float>(static_cast<size_t>(historyLength + tapsPerPhase), 0.0f));
        historyIndex = 0;
    }
}

void Limiter::configure(const Settings& newSettings) noexcept
{
    settings = newSettings;
    const int wanted = factorForMode(settings.truePeakMode);
    if (wanted != factor)
        buildInterpolator(wanted);
    update();
}

void Limiter::update() noexcept
{
    attackRate = dbPerSample(rateDbPerTime, std::max(settings.attackMs * 0.001, attackFloorSeconds), sampleRate);
    releaseRate = dbPerSample(rateDbPerTime, std::max(settings.releaseMs * 0.001, releaseFloorSeconds), sampleRate);
    lfSmoothing = onePoleCoefficient(0.002 + 0.03 * settings.lfAttack, sampleRate);

    lfOn = settings.lfAttack > 0.005f;
    if (lfOn)
    {
        const double cutoff = std::min(0.45 * sampleRate, 25.0 + 95.0 * settings.lfAttack);
        setCoefficients(lfFilters, designLowPass(cutoff, sampleRate));
    }

    dynamicOn = settings.dynamicRelease > 0.005f;
    averageRise = onePoleCoefficient(0.1, sampleRate);
    averageFall = onePoleCoefficient(0.3 + 2.7 * settings.dynamicRelease, sampleRate);

    thresholdTotalDb = settings.threshold + settings.vernier;
    detectorCeilingDb = settings.ceiling - settings.outputDb;
    outputGain = dbToGain(settings.outputDb);
    ceilingGain = dbToGain(settings.ceiling);
    kneeGain = safeClipKneeShare * ceilingGain;
}

void Limiter::detectPeaks(const float* const* z, int channels, int n, float* peak) noexcept
{
    // The sample peak.
    std::fill_n(peak, n, 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        const float* x = z[c];
        for (int i = 0; i < n; ++i)
            peak[i] = std::max(peak[i], std::abs(x[i]));
    }

    // The 15 history samples before this stretch, oldest first; the mirror
    // past the end of each ring keeps them contiguous.
    int start = historyIndex - (kernelLength - 2);
    if (start < 0)
        start += historyLength;
    float* const window = scratch.data() + static_cast<size_t>(windowRow * chunkLength);
    const int kept = std::min(n, historyLength); // older frames would be overwritten within the stretch
    const int firstKept = n - kept;
    for (int c = 0; c < channels; ++c)
    {
        auto& ring = history[static_cast<size_t>(c)];
        // With oversampling, the interpolated points between the samples
        // about 7.5 samples back: each frame's window is the 16 samples
        // ending with it.
        if (factor >= 2)
        {
            std::copy_n(ring.data() + start, kernelLength - 1, window);
            std::copy_n(z[c], n, window + kernelLength - 1);
            raiseToInterpolatedPeaks(window, n, taps.data(), factor, peak);
        }

        int position = advanced(historyIndex, 1 + firstKept, historyLength);
        for (int i = firstKept; i < n; ++i)
        {
            ring[static_cast<size_t>(position)] = z[c][i];
            if (position < tapsPerPhase)
                ring[static_cast<size_t>(position + historyLength)] = z[c][i];
            position = position + 1 == historyLength ? 0 : position + 1;
        }
    }
    historyIndex = advanced(historyIndex, n, historyLength);
}

#if defined(__GNUC__)
// The LF low-passes of four channels side by side: lane l does for its
// channel exactly what Biquad::process does. Lanes without a channel have
// zero coefficients and input, so they stay at 0.
struct LfQuad
{
    Quad b0, b1, b2, a1, a2, s1, s2;
};

// Runs the LF detector on the listed frames: lfPeak[j] is its largest
// absolute output over the channels on frame over[j].
template <int Groups>
void runLfDetector(const float* const* z, int channels, const int* over, int overCount, const float* zeros,
                   std::vector<Biquad>& lfFilters, float* lfPeak) noexcept
{
    LfQuad quads[Groups];
    const float* source[Groups * 4];
    for (int g = 0; g < Groups; ++g)
        for (int l = 0; l < 4; ++l)
        {
            const int c = 4 * g + l;
            const Biquad f = c < channels ? lfFilters[static_cast<size_t>(c)] : Biquad { 0, 0, 0, 0, 0, 0, 0 };
            source[c] = c < channels ? z[c] : zeros;
            quads[g].b0[l] = f.b0;
            quads[g].b1[l] = f.b1;
            quads[g].b2[l] = f.b2;
            quads[g].a1[l] = f.a1;
            quads[g].a2[l] = f.a2;
            quads[g].s1[l] = f.s1;
            quads[g].s2[l] = f.s2;
        }

    for (int j = 0; j < overCount; ++j)
    {
        const int i = over[j];
        Quad largest = {};
        for (int g = 0; g < Groups; ++g)
        {
            LfQuad& f = quads[g];
            const Quad x = { source[4 * g][i], source[4 * g + 1][i], source[4 * g + 2][i], source[4 * g + 3][i] };
            const Quad y = f.b0 * x + f.s1;
            f.s1 = f.b1 * x - f.a1 * y + f.s2;
            f.s2 = f.b2 * x - f.a2 * y;
            const Quad magnitude = reinterpret_cast<Quad>(reinterpret_cast<QuadBits>(y) & 0x7fffffff);
            largest = largest < magnitude ? magnitude : largest;
        }
        float peak = 0.0f;
        for (int l = 0; l < 4; ++l)
            peak = std::max(peak, largest[l]);
        lfPeak[j] = peak;
    }

    for (int c = 0; c < channels; ++c)
    {
        Biquad& f = lfFilters[static_cast<size_t>(c)];
        f.s1 = quads[c / 4].s1[c % 4];
        f.s2 = quads[c / 4].s2[c % 4];
    }
}
#else
void runLfDetector(const float* const* z, int channels, const int* over, int overCount, const float*,
                   std::vector<Biquad>& lfFilters, float* lfPeak) noexcept
{
    for (int j = 0; j < overCount; ++j)
    {
        const int i = over[j];
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
            peak = std::max(peak, std::abs(lfFilters[static_cast<size_t>(c)].process(z[c][i])));
        lfPeak[j] = peak;
    }
}
#endif
// LF attack: the share of the overshoot that lies in the bass. On each frame
// over the threshold the LF detector runs and its window maximum against the
// overshoot gives ratio[i]; on the others ratio[i] is 0 and the detector and
// its window are left alone. None of it depends on the gain, so it runs ahead
// of the gain loop, and the frames over the threshold are listed first so
// that the filters run without a branch per frame.
void Limiter::lfRatios(const float* const* z, int channels, const float* peakDb, float* ratio, int n) noexcept
{
    const float thr = thresholdTotalDb;
    int* const over = frameIndex.data();
    int overCount = 0;
    for (int i = 0; i < n; ++i)
    {
        over[overCount] = i;
        overCount += peakDb[i] > thr + 0.01f ? 1 : 0;
    }
    std::fill_n(ratio, n, 0.0f);
    if (overCount == 0)
        return;

    const auto row = [this](int k) { return scratch.data() + static_cast<size_t>(k * chunkLength); };
    // Rows the gain loop and the safe clip have not reached yet.
    float* const lfPeak = row(appliedRow);
    float* const lfMax = row(windowRow);
#if defined(__GNUC__)
    if (channels <= 4)
        runLfDetector<1>(z, channels, over, overCount, row(zeroRow), lfFilters, lfPeak);
    else if (channels <= 8)
        runLfDetector<2>(z, channels, over, overCount, row(zeroRow), lfFilters, lfPeak);
    else
        runLfDetector<3>(z, channels, over, overCount, row(zeroRow), lfFilters, lfPeak);
#else
    runLfDetector(z, channels, over, overCount, row(zeroRow), lfFilters, lfPeak);
#endif
    // The LF window advances only on the listed frames.
    lfQueue.pushAll(lfPeak, lfMax, overCount, row(framePeakRow));

    for (int j = 0; j < overCount; ++j)
        lfMax[j] = amplitudeToDb(lfMax[j]);
    for (int j = 0; j < overCount; ++j)
    {
        const int i = over[j];
        ratio[i] = clampValue((lfMax[j] - thr) / std::max(peakDb[i] - thr, 0.01f), 0.0f, 1.0f);
    }
}

// The gain loop: the reduction climbs toward the window maximum at the attack
// rate and falls toward it at the release rate. Beside it run the programme
// level of the dynamic release and the smoothed LF share: three recurrences
// in one loop, so the processor overlaps them instead of waiting on each in
// turn.
template <bool Dynamic, bool Lf>
void Limiter::followReduction(const float* peakDb, const float* windowMax, const float* lfRatio, float* applied,
                              int n) noexcept
{
    float r = reduction;
    float smoothed = smoothedReduction;
    float level = averageLevel;
    float lf = lfShare;
    const float attack = attackRate;
    const float release = releaseRate;
    const float smoothing = lfSmoothing;
    const float shareSmoothing = lfShareSmoothing;
    const float thr = thresholdTotalDb;
    // Picked by index rather than by a branch: the detector peak crosses the
    // level at random, which no branch predictor follows.
    const float levelCoefficient[2] = { averageFall, averageRise };
    const float dynamicScale = 8.0f * settings.dynamicRelease;
    // A programme level 9 dB or more over the threshold gives the slowest
    // release whatever the depth.
    const float slowestRelease = release / (1.0f + dynamicScale);

    for (int i = 0; i < n; ++i)
    {
        // Dynamic release: the louder and denser the programme sits above
        // the threshold, and the deeper the current reduction, the slower
        // the release.
        float density = 0.0f;
        if (Dynamic)
        {
            level += (peakDb[i] - level) * levelCoefficient[peakDb[i] > level];
            density = clampValue((level - thr) / 9.0f, 0.0f, 1.0f);
        }

        const float target = windowMax[i];
        if (target > r)
            r = std::min(r + attack, target);
        else
        {
            float step = release;
            // When even the slowest step would take the reduction to the
            // target, the rate makes no difference (unless it is NaN).
            if (Dynamic && (r - slowestRelease > target || density != density))
            {
                if (density == 1.0f)
                    step = slowestRelease;
                else if (density != 0.0f)
                {
                    const float depth = clampValue(r / 6.0f, 0.0f, 1.5f);
                    const float k = clampValue((1.0f + 0.5f * depth) * density, 0.0f, 1.0f);
                    step = release / (1.0f + dynamicScale * k);
                }
            }
            r = std::max(r - step, target);
        }
        smoothed += (r - smoothed) * smoothing;

        // LF attack: the more of the overshoot lies in the bass, the more the
        // applied reduction follows the slower smoothed curve.
        if (Lf)
        {
            lf += (lfRatio[i] - lf) * shareSmoothing;
            applied[i] = r + (smoothed - r) * clampValue(lf, 0.0f, 1.0f);
        }
        else
            applied[i] = r;
    }

    reduction = r;
    smoothedReduction = smoothed;
    if (Dynamic)
        averageLevel = level;
    if (Lf)
        lfShare = lf;
}

void Limiter::delay(float* const* z, int channels, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        float* const line = delayLines[static_cast<size_t>(c)].data();
        float* const x = z[c];
        int position = delayIndex;
        for (int i = 0; i < n;)
        {
            const int run = std::min(n - i, lookahead - position);
            std::swap_ranges(x + i, x + i + run, line + position);
            i += run;
            position += run;
            if (position == lookahead)
                position = 0;
        }
    }
    delayIndex = advanced(delayIndex, n, lookahead);
}

// The gain and output trim, then the safe clip: a soft knee from 99.5 % of
// the ceiling with the ceiling as its asymptote, one factor for all channels
// so the image does not shift.
void Limiter::applyGain(float* const* z, int channels, float* gain, float* framePeak, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        gain[i] = -gain[i];
    levelConversions.dbToGain(gain, gain, n);
    for (int i = 0; i < n; ++i)
        gain[i] *= outputGain;
    for (int c = 0; c < channels; ++c)
    {
        float* const x = z[c];
        for (int i = 0; i < n; ++i)
            x[i] *= gain[i];
    }

    float meter = safeClipDb;
    const float decay = safeClipDecay;
    const float ceilingLevel = ceilingGain;
    const float knee = kneeGain;
    if (! settings.safeClip || ! (knee + 1e-9f < ceilingLevel))
    {
        for (int i = 0; i < n; ++i)
            meter *= decay;
        safeClipDb = meter;
        return;
    }

    std::fill_n(framePeak, n, 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        const float* x = z[c];
        for (int i = 0; i < n; ++i)
            framePeak[i] = std::max(framePeak[i], std::abs(x[i]));
    }
    for (int i = 0; i < n; ++i)
    {
        const float m = framePeak[i];
        bool clipped = false;
        if (m > knee)
        {
            const float x = (m - knee) / (ceilingLevel - knee);
            const float y = knee + (ceilingLevel - knee) * x / (1.0f + x);
            if (m > 1e-9f && m > y)
            {
                const float scale = y / m;
                for (int c = 0; c < channels; ++c)
                    z[c][i] *= scale;
                meter = std::max(meter * decay, amplitudeToDb(m) - amplitudeToDb(y));
                clipped = true;
            }
        }
        if (! clipped)
            meter *= decay;
    }
    safeClipDb = meter;
}

void Limiter::processChunk(float* const* z, int channels, int n) noexcept
{
    const auto row = [this](int k) { return scratch.data() + static_cast<size_t>(k * chunkLength); };
    float* const peakDb = row(peakRow);
    float* const windowMax = row(windowMaxRow);
    float* const lfRatio = row(lfRatioRow);
    float* const applied = row(appliedRow);

    detectPeaks(z, channels, n, peakDb);
    detectorPeak = peakDb[n - 1];
    levelConversions.amplitudeToDb(peakDb, peakDb, n);

    // Required reduction: under the threshold, and under the ceiling once the
    // output trim is added back (a louder trim means more reduction, never a
    // louder peak); then its maximum over the look-ahead window.
    const float ceilingDb = detectorCeilingDb;
    const float thr = thresholdTotalDb;
    float* const required = row(appliedRow); // free until the gain loop
    for (int i = 0; i < n; ++i)
        required[i] = std::max(peakDb[i] - ceilingDb, std::max(peakDb[i] - thr, 0.0f));
    peakQueue.pushAll(required, windowMax, n, row(framePeakRow));

    if (lfOn)
        lfRatios(z, channels, peakDb, lfRatio, n);
    if (dynamicOn)
    {
        if (lfOn)
            followReduction<true, true>(peakDb, windowMax, lfRatio, applied, n);
        else
            followReduction<true, false>(peakDb, windowMax, lfRatio, applied, n);
    }
    else if (lfOn)
        followReduction<false, true>(peakDb, windowMax, lfRatio, applied, n);
    else
        followReduction<false, false>(peakDb, windowMax, lfRatio, applied, n);

    for (int c = 0; c < channels; ++c)
        input[c] = z[c][n - 1];
    // Look-ahead delay, running whether the limiter is on or off.
    delay(z, channels, n);

    if (! settings.on)
    {
        reductionOut = 0.0f;
        return;
    }
    reductionOut = applied[n - 1];
    applyGain(z, channels, applied, row(framePeakRow), n);
}

void Limiter::process(float* frame, int n) noexcept
{
    const int channels = clampValue(n, 1, numChannels);
    processBlock(FrameAsBlock(frame, channels).channels, channels, 1);
}

void Limiter::processBlock(float* const* channels, int nCh, int numFrames) noexcept
{
    const int count = clampValue(nCh, 1, numChannels);
    float* z[maxChannels];
    for (int start = 0; start < numFrames; start += chunkLength)
    {
        for (int c = 0; c < count; ++c)
            z[c] = channels[c] + start;
        processChunk(z, count, std::min(chunkLength, numFrames - start));
    }
}

} // namespace vmkd
