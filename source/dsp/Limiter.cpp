#include "dsp/Limiter.h"

#include "dsp/PlanarFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vmkd
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Interpolator shape: 24 taps a kernel, Kaiser beta 6, reads every point
// within 0.01 dB of the band-limited signal up to 0.42 of the rate (18.5 kHz
// at 44.1 kHz); 16 taps would roll off from 0.38, where the clicks and
// cymbals of real mixes still carry crests. The 4x detector costs 96
// multiply-adds per channel and sample (three kernels, and the last of them
// once more, a sample earlier). Room is reserved up to 8x.
constexpr int kernelLength = 24;
constexpr int maxFactor = 8;
constexpr int reservedTaps = kernelLength * maxFactor;
constexpr double kaiserBeta = 6.0;
constexpr double kaiserHalfWidth = kernelLength / 2;   // samples either side of the point
constexpr double kernelCentre = kernelLength / 2 - 1;  // the sample 12 behind the newest
constexpr int besselTerms = 24;

// The delivery meter's interpolator: the BS.1770 meters that masters are
// checked with (libebur128 among them) read the true peak as the largest
// point of a 49-tap Hann-windowed sinc, 4x below 96 kHz and 2x below
// 192 kHz, so 12 or 24 taps a phase. Such short phases ripple: tones near a
// third of the rate read up to 0.11 dB above their true peak, and a master
// held at the ceiling by an exact detector fails a check on that meter. In
// 4x mode the detector reads the meter's points as well and holds the larger
// of the two readings. The phases are the meter's own, not normalised.
constexpr int deliveryMeterDesignTaps = 49;
constexpr int deliveryMeterReservedTaps = deliveryMeterDesignTaps - 1; // (F - 1) phases of 48 / F taps
constexpr double deliveryMeterFourfoldBelowHz = 96000.0;
constexpr double deliveryMeterTwofoldBelowHz = 192000.0;

constexpr int preparedHistoryLength = 64;

// Rows of the block loop's scratch, chunkLength floats each; the window row
// holds a stretch and the kernelLength samples before it.
constexpr int peakRow = 0;
constexpr int windowMaxRow = 1;
constexpr int lfRatioRow = 2;
constexpr int appliedRow = 3;
constexpr int framePeakRow = 4;
constexpr int windowRow = 5; // and 6
constexpr int zeroRow = 7;    // never written
constexpr int guardRow = 8;
constexpr int scratchRows = 9;
// Without prepare() the histories only need to cover one kernel.
constexpr int fallbackHistoryLength = kernelLength + 8;

constexpr double attackFloorSeconds = 2e-5;
constexpr double releaseFloorSeconds = 1e-3;
constexpr double rateDbPerTime = 10.0; // attack and release: 10 dB per set time
constexpr float safeClipKneeShare = 0.995f;
// The detector reads a crest up to half a kernel late. The ceiling guard
// covers the crests from that many samples before the one leaving the delay
// to guardMarginSamples after it, and its ramp takes the rest of the
// look-ahead.
constexpr int detectorDelaySamples = kernelLength / 2;
constexpr int guardMarginSamples = 4;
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
VMKD_INLINE void load(float& v, const float* p) noexcept { v = *p; }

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

// One interpolator kernel against the kernelLength samples from window[0],
// oldest first, for several frames at once. The products are gathered in
// eight partial sums (products j, j + 8 and j + 16 in sum j, in that order)
// that are then added pairwise: sum j + 4 into sum j, then j + 2 into j,
// then sum 1 into sum 0.
template <typename V>
VMKD_INLINE void dotKernelLanes(const float* kernel, const float* window, V& out) noexcept
{
    static_assert(kernelLength % 8 == 0, "the kernel splits into groups of eight");
    V partial[8];
    for (int j = 0; j < 8; ++j)
    {
        V early, late;
        load(early, window + j);
        load(late, window + j + 8);
        partial[j] = early * kernel[j] + late * kernel[j + 8];
        for (int g = 16; g < kernelLength; g += 8)
        {
            V more;
            load(more, window + j + g);
            partial[j] = partial[j] + more * kernel[j + g];
        }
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
    Quad w[kernelLength / 4], k[kernelLength / 4];
    for (int q = 0; q < kernelLength / 4; ++q)
    {
        std::memcpy(&w[q], window + 4 * q, sizeof(Quad));
        std::memcpy(&k[q], kernel + 4 * q, sizeof(Quad));
    }
    Quad low = w[0] * k[0] + w[2] * k[2];  // partial sums 0..3
    Quad high = w[1] * k[1] + w[3] * k[3]; // partial sums 4..7
    for (int q = 4; q < kernelLength / 4; q += 2)
    {
        low = low + w[q] * k[q];
        high = high + w[q + 1] * k[q + 1];
    }
    const Quad pairs = low + high;               // sum j + 4 into sum j
    return (pairs[0] + pairs[2]) + (pairs[1] + pairs[3]);
#else
    float y;
    dotKernelLanes(kernel, window, y);
    return y;
#endif
}
#if defined(__GNUC__)
VMKD_INLINE void dotKernel(const float* kernel, const float* window, Lanes& out) noexcept
{
    dotKernelLanes(kernel, window, out);
}
#endif

VMKD_INLINE void dotKernel(const float* kernel, const float* window, float& out) noexcept
{
    out = dotKernelOneFrame(kernel, window);
}

// A delivery-meter kernel of Length taps against the Length samples from
// window[0], oldest first, for several frames at once: products j, j + 4,
// j + 8, ... gathered in partial sum j in that order, then sum 2 into sum 0
// and sum 3 into sum 1, then sum 1 into sum 0.
template <int Length, typename V>
VMKD_INLINE void dotMeterKernelLanes(const float* kernel, const float* window, V& out) noexcept
{
    static_assert(Length % 4 == 0, "the kernel splits into groups of four");
    V partial[4];
    for (int j = 0; j < 4; ++j)
    {
        V x;
        load(x, window + j);
        partial[j] = x * kernel[j];
        for (int g = 4; g < Length; g += 4)
        {
            load(x, window + j + g);
            partial[j] = partial[j] + x * kernel[j + g];
        }
    }
    out = (partial[0] + partial[2]) + (partial[1] + partial[3]);
}

// The same sum for one frame, the taps across the lanes: lane j of `sums`
// is partial sum j, and the additions follow in the same order.
template <int Length>
VMKD_INLINE void dotMeterKernel(const float* kernel, const float* window, float& out) noexcept
{
#if defined(__GNUC__)
    Quad w, k;
    std::memcpy(&w, window, sizeof(Quad));
    std::memcpy(&k, kernel, sizeof(Quad));
    Quad sums = w * k;
    for (int g = 4; g < Length; g += 4)
    {
        std::memcpy(&w, window + g, sizeof(Quad));
        std::memcpy(&k, kernel + g, sizeof(Quad));
        sums = sums + w * k;
    }
    out = (sums[0] + sums[2]) + (sums[1] + sums[3]);
#else
    dotMeterKernelLanes<Length>(kernel, window, out);
#endif
}
#if defined(__GNUC__)
template <int Length>
VMKD_INLINE void dotMeterKernel(const float* kernel, const float* window, Lanes& out) noexcept
{
    dotMeterKernelLanes<Length>(kernel, window, out);
}
#endif

// The lane operations of the crest estimate, for a float and for Lanes
// alike; results leave through the first argument (a vector returned by
// value would change the ABI between the baseline and the AVX2 copy).
VMKD_INLINE void magnitudeOf(float& out, float x) noexcept { out = std::abs(x); }
// y times the sign of x.
VMKD_INLINE void orientedTo(float& out, float x, float y) noexcept { out = std::copysign(1.0f, x) * y; }
VMKD_INLINE void selectWhere(float& out, bool c, float a, float b) noexcept { out = c ? a : b; }
#if defined(__GNUC__)
VMKD_INLINE void magnitudeOf(Lanes& out, const Lanes& x) noexcept
{
    out = reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(x) & 0x7fffffff);
}
VMKD_INLINE void orientedTo(Lanes& out, const Lanes& x, const Lanes& y) noexcept
{
    const LaneBits sign = reinterpret_cast<LaneBits>(x) & static_cast<int32_t>(0x80000000u);
    out = reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(y) ^ sign);
}
VMKD_INLINE void selectWhere(Lanes& out, const LaneBits& c, const Lanes& a, const Lanes& b) noexcept
{
    out = reinterpret_cast<Lanes>((reinterpret_cast<LaneBits>(a) & c) | (reinterpret_cast<LaneBits>(b) & ~c));
}
#endif

// The crest of the signal near the middle of three points of the grid, evenly
// spaced, earliest first. Where the middle one is the largest of the three
// (all taken with its sign) it is the amplitude of the sinusoid through the
// three: with c the middle value, s = 2c - a - b and e = b - a,
// A^2 = c^2 (1 + q), q = e^2 / (s (4c - s)), exact for a sinusoid of any
// frequency and phase where the grid has at least four points a cycle
// (s <= 2c); a crest between two points of a coarse grid reads its height,
// not that of the nearer point. Elsewhere it is the middle point itself.
// q is at most 1 there, and sqrt(1 + q) is taken as its series to the cube,
// which reads at most 0.002 dB high at a 2x grid's q of 0.25 and never low.
// The same operations in the same order for a float and for Lanes, so that
// both give the same bits.
template <typename V, typename Mask>
VMKD_INLINE void raiseToCrest(V& largest, const V& early, const V& middle, const V& late) noexcept
{
    V c, a, b;
    magnitudeOf(c, middle);
    orientedTo(a, middle, early);
    orientedTo(b, middle, late);
    const V below = c - a;
    const V above = c - b;
    const V s = below + above;
    const V e = below - above;
    const V q = (e * e) / (s * ((c + c) + (c + c) - s));
    const V root = 1.0f + q * (0.5f - q * (0.125f - q * 0.0625f));
    const auto crest = static_cast<Mask>((below >= 0.0f) & (above >= 0.0f) & (s > 0.0f) & (s <= c + c));
    V estimate;
    selectWhere(estimate, crest, c * root, c);
    raisePeak(largest, estimate);
}

// What the detector reads a stretch with: the grid's kernels and the
// delivery meter's (meterCount kernels of meterLength taps, or none).
struct Interpolators
{
    const float* kernels;
    int factor;
    const float* meterKernels;
    int meterCount;
    int meterLength;
};

// peak[i] = max(peak[i], every crest the grid finds for frame i). Frame i's
// kernelLength samples start at window[i + 1], the newest last; kernels
// holds factor - 1 kernels, the q-th for the point q / factor of a sample
// after the sample 12 behind the newest. Each frame reads the grid from
// 12 + 1/factor samples behind its newest to 11 behind (the first point is
// the last kernel's point of the frame before, read from window[i]) and
// takes the crest at each of the factor points from 12 to 11 + 1/factor
// behind, so every point of the grid is a middle once.
template <typename V, typename Mask>
VMKD_INLINE void raiseFrames(const float* window, int i, const float* kernels, int factor, V& largest) noexcept
{
    const float* frame = window + 1 + i;
    V grid[maxFactor + 2]; // earliest first
    dotKernel(kernels + (factor - 2) * kernelLength, window + i, grid[0]);
    load(grid[1], frame + kernelLength / 2 - 1);
    for (int q = 1; q < factor; ++q)
        dotKernel(kernels + (q - 1) * kernelLength, frame, grid[q + 1]);
    load(grid[factor + 1], frame + kernelLength / 2);
    for (int j = 1; j <= factor; ++j)
        raiseToCrest<V, Mask>(largest, grid[j - 1], grid[j], grid[j + 1]);
}

// The delivery meter's points for frame i, as it reads them: `count`
// kernels of Length taps, the q-th for the point (q + 1) / (count + 1) of a
// sample after the sample 12 behind the newest, each on the Length samples
// around it (frame i's window less (24 - Length) / 2 at either end), and no
// crest fit between them.
template <int Length, typename V>
VMKD_INLINE void raiseToMeterPoints(const float* window, int i, const float* kernels, int count, V& largest) noexcept
{
    const float* span = window + 1 + i + (kernelLength - Length) / 2;
    for (int q = 0; q < count; ++q)
    {
        V y;
        dotMeterKernel<Length>(kernels + q * Length, span, y);
        raisePeak(largest, y);
    }
}

// MeterLength 0: no delivery-meter points.
template <int MeterLength>
VMKD_INLINE void raiseAllFrames(const float* window, int n, const Interpolators& with, float* peak) noexcept
{
    int i = 0;
#if defined(__GNUC__)
    for (; i + laneCount <= n; i += laneCount)
    {
        Lanes largest;
        load(largest, peak + i);
        raiseFrames<Lanes, LaneBits>(window, i, with.kernels, with.factor, largest);
        if (MeterLength > 0)
            raiseToMeterPoints<MeterLength>(window, i, with.meterKernels, with.meterCount, largest);
        store(peak + i, largest);
    }
#endif
    for (; i < n; ++i)
    {
        raiseFrames<float, bool>(window, i, with.kernels, with.factor, peak[i]);
        if (MeterLength > 0)
            raiseToMeterPoints<MeterLength>(window, i, with.meterKernels, with.meterCount, peak[i]);
    }
}

VMKD_AVX2_CLONE
void raiseToInterpolatedPeaks(const float* window, int n, const Interpolators& with, float* peak) noexcept
{
    switch (with.meterLength)
    {
        case 12: raiseAllFrames<12>(window, n, with, peak); break;
        case 24: raiseAllFrames<24>(window, n, with, peak); break;
        default: raiseAllFrames<0>(window, n, with, peak); break;
    }
}
} // namespace

void MovingAverage::prepare(int windowLength)
{
    length = std::max(1, windowLength);
    values.assign(static_cast<size_t>(length), 0.0f);
    clear();
}

void MovingAverage::clear() noexcept
{
    std::fill(values.begin(), values.end(), 0.0f);
    index = 0;
    sum = 0.0;
}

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

int Limiter::guardLengthFor(int look) noexcept
{
    return std::max(1, look + 1 - detectorDelaySamples - guardMarginSamples);
}

int Limiter::factorForMode(int mode) noexcept
{
    return mode == 2 ? 4 : (mode == 1 ? 2 : 1);
}

int Limiter::deliveryMeterFactorFor(double fs) noexcept
{
    return fs < deliveryMeterFourfoldBelowHz ? 4 : (fs < deliveryMeterTwofoldBelowHz ? 2 : 1);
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
    ceilingGuard.prepare(guardLengthFor(lookahead));

    tapsPerPhase = kernelLength;
    historyLength = preparedHistoryLength;
    history.assign(n, std::vector<float>(static_cast<size_t>(historyLength + tapsPerPhase), 0.0f));

    lfFilters.assign(n, Biquad{});
    scratch.assign(static_cast<size_t>(scratchRows * chunkLength), 0.0f);
    frameIndex.assign(static_cast<size_t>(chunkLength), 0);
    taps.reserve(reservedTaps);
    deliveryMeterTaps.reserve(deliveryMeterReservedTaps);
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
    ceilingGuard.clear();
    std::fill(std::begin(recentWanted), std::end(recentWanted), 0.0f);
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

    // Kernel q reads the point q / factor of a sample after the sample 12
    // behind the newest of 24, at 11 + q / factor in the window counted from
    // its oldest sample: a Kaiser-windowed sinc centred on the point,
    // designed in double, scaled to unity gain at DC so that a constant reads
    // the same at every point.
    const int kernels = factor - 1;
    taps.resize(static_cast<size_t>(kernels * tapsPerPhase)); // within the reserved room after prepare
    const double windowNorm = besselI0(kaiserBeta);
    for (int q = 1; q <= kernels; ++q)
    {
        double shape[kernelLength];
        double sum = 0.0;
        for (int k = 0; k < kernelLength; ++k)
        {
            const double x = k - (kernelCentre + static_cast<double>(q) / factor);
            const double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double u = x / kaiserHalfWidth;
            const double window = besselI0(kaiserBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / windowNorm;
            shape[k] = sinc * window;
            sum += shape[k];
        }
        for (int k = 0; k < kernelLength; ++k)
            taps[static_cast<size_t>((q - 1) * tapsPerPhase + k)] = static_cast<float>(sum > 1e-9 ? shape[k] / sum : shape[k]);
    }

    // The delivery meter's phases in 4x mode, from its 49-tap design: tap j
    // is sinc((j - 24) / M) under a Hann window, M its oversampling, and
    // phase p takes the taps j = p, p + M, ... (phase 0 is the sample
    // itself). Tap p + M k multiplies the sample k before the meter's newest
    // and reads the point (24 - p) / M samples before it; laid out
    // oldest-first, the kernel reads the point p / M of a sample after the
    // sample 12 behind the detector's newest when its window is centred in
    // the detector's.
    const bool readsDeliveryMeter = factor == 4;
    deliveryMeterFactor = readsDeliveryMeter ? deliveryMeterFactorFor(sampleRate) : 1;
    deliveryMeterKernelLength = deliveryMeterFactor > 1 ? (deliveryMeterDesignTaps - 1) / deliveryMeterFactor : 0;
    deliveryMeterTaps.resize(static_cast<size_t>((deliveryMeterFactor - 1) * deliveryMeterKernelLength));
    for (int p = 1; p < deliveryMeterFactor; ++p)
        for (int k = 0; k < deliveryMeterKernelLength; ++k)
        {
            const int j = p + deliveryMeterFactor * k;
            const double m = (j - (deliveryMeterDesignTaps - 1) / 2.0) / deliveryMeterFactor;
            const double sinc = std::abs(m) < 1e-9 ? 1.0 : std::sin(pi * m) / (pi * m);
            const double hann = 0.5 * (1.0 - std::cos(2.0 * pi * j / (deliveryMeterDesignTaps - 1)));
            const int oldestFirst = deliveryMeterKernelLength - 1 - k;
            deliveryMeterTaps[static_cast<size_t>((p - 1) * deliveryMeterKernelLength + oldestFirst)] = static_cast<float>(sinc * hann);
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

    smoothsGain = factor == 4;
    lfOn = settings.lfAttack > 0.005f;
    if (lfOn)
    {
        const double cutoff = std::min(0.45 * sampleRate, 25.0 + 95.0 * settings.lfAttack);
        setCoefficients(lfFilters, designLowPass(cutoff, sampleRate));
    }

    dynamicOn = settings.dynamicRelease > 0.005f;
    averageRise = onePoleCoefficient(0.1, sampleRate);
    averageFall = onePoleCoefficient(0.3 + 2.7 * settings.dynamicRelease, sampleRate);

    outputGain = dbToGain(settings.outputDb);
    ceilingGain = dbToGain(settings.ceiling);
    kneeGain = safeClipKneeShare * ceilingGain;
    thresholdTotalDb = settings.threshold + settings.vernier;
    // With the safe clip on, the peaks the limiter holds sit at its knee,
    // where the clip leaves them alone (0.04 dB below the ceiling).
    const bool aimAtKnee = settings.safeClip && kneeGain + 1e-9f < ceilingGain;
    detectorCeilingDb = settings.ceiling - settings.outputDb
                        + (aimAtKnee ? static_cast<float>(20.0 * std::log10(safeClipKneeShare)) : 0.0f);
    ceilingAboveThresholdDb = std::max(0.0f, detectorCeilingDb - thresholdTotalDb);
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

    // The kernelLength history samples before this stretch, oldest first;
    // the mirror past the end of each ring keeps them contiguous.
    int start = historyIndex - (kernelLength - 1);
    if (start < 0)
        start += historyLength;
    float* const window = scratch.data() + static_cast<size_t>(windowRow * chunkLength);
    const Interpolators interpolators { taps.data(), factor, deliveryMeterTaps.data(), deliveryMeterFactor - 1,
                                        deliveryMeterKernelLength };
    const int kept = std::min(n, historyLength); // older frames would be overwritten within the stretch
    const int firstKept = n - kept;
    for (int c = 0; c < channels; ++c)
    {
        auto& ring = history[static_cast<size_t>(c)];
        // With oversampling, the crests between the samples 12 and 11 behind
        // each frame: its window is the kernelLength samples ending with it,
        // and the one before.
        if (factor >= 2)
        {
            std::copy_n(ring.data() + start, kernelLength, window);
            std::copy_n(z[c], n, window + kernelLength);
            raiseToInterpolatedPeaks(window, n, interpolators, peak);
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

// The window maximum at frame i holds the needs of the frames from i - L to
// i: of the sample leaving the delay and the L after it, and of the crests
// the detector reads up to D = 12 samples late. Averaged over the last
// G = L + 1 - D - 4 frames, every term holds the needs of the crests from D
// samples before the leaving sample to 4 after it, and so does the mean:
// the reduction reaches the ceiling's need in a ramp of G samples whatever
// the attack and the LF attack, and stays with it while such a crest is
// near. Only the ceiling's part of the need is guarded: a slow attack may
// still let a peak over the threshold.
void Limiter::guardCeiling(const float* windowMax, float* guard, int n) noexcept
{
    const float offset = ceilingAboveThresholdDb;
    for (int i = 0; i < n; ++i)
        guard[i] = ceilingGuard.push(std::max(windowMax[i] - offset, 0.0f));
}

// The gain loop: the reduction climbs toward the window maximum at the attack
// rate and falls toward it at the release rate. Beside it run the programme
// level of the dynamic release and the smoothed LF share: three recurrences
// in one loop, so the processor overlaps them instead of waiting on each in
// turn.
template <bool Dynamic, bool Lf>
void Limiter::followReduction(const float* peakDb, const float* windowMax, const float* lfRatio, float* wanted,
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
    // What the limiter lets through reads density 0 at 9 dB under the
    // threshold and 1 at it, where a programme held at the threshold sits:
    // the slowest release.
    constexpr float denseSpanDb = 9.0f;
    constexpr float perDenseDb = 1.0f / denseSpanDb;
    const float denseFrom = thr - denseSpanDb;
    const float slowestRelease = release / (1.0f + dynamicScale);

    for (int i = 0; i < n; ++i)
    {
        // Dynamic release: the closer the programme stays to the threshold
        // once the reduction has taken its share, the denser it is and the
        // slower the release. Read after the reduction, the density is that
        // of the material: driving it harder does not make it read denser,
        // and a slower release, which lowers what it reads, cannot run away
        // into a deeper reduction. (Read before it, and slowed further by a
        // deep reduction, louder input slowed the release and made the master
        // quieter.) The density a frame releases at is the one read up to the
        // frame before: the reduction does not wait on the level it has just
        // changed, so the two recurrences overlap.
        float density = 0.0f;
        if (Dynamic)
        {
            density = clampValue((level - denseFrom) * perDenseDb, 0.0f, 1.0f);
            const float passed = peakDb[i] - r;
            level += (passed - level) * levelCoefficient[passed > level];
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
                    step = release / (1.0f + dynamicScale * density);
            }
            r = std::max(r - step, target);
        }
        smoothed += (r - smoothed) * smoothing;

        // LF attack: the more of the overshoot lies in the bass, the more the
        // applied reduction follows the slower smoothed curve.
        float reductionWanted = r;
        if (Lf)
        {
            lf += (lfRatio[i] - lf) * shareSmoothing;
            reductionWanted = r + (smoothed - r) * clampValue(lf, 0.0f, 1.0f);
        }
        wanted[i] = reductionWanted;
    }

    reduction = r;
    smoothedReduction = smoothed;
    if (Dynamic)
        averageLevel = level;
    if (Lf)
        lfShare = lf;
}

// In 4x mode the reduction wanted passes a moving average of
// gainSmoothingFrames frames first. At a fast attack it climbs by up to
// several dB in a frame when a louder crest enters the window, and such a
// gain step beside a crest already held makes an inter-sample peak of its
// own, which the detector, reading the signal before the gain, cannot see:
// on real mixes at the shortest attack up to 0.09 dB over the ceiling on a
// true-peak meter. Spread over four frames (a tenth of a millisecond) the
// step leaves the crests under the ceiling. The guard, taken after the
// average, still holds the ceiling's need. The last wanted values are kept
// in every mode, so that switching to 4x starts from them.
void Limiter::holdCeiling(float* reductionDb, const float* guard, int n) noexcept
{
    static_assert(gainSmoothingFrames == 4, "the average below adds four frames");
    float* const recent = recentWanted;
    if (smoothsGain)
    {
        float oldest = recent[0], older = recent[1], previous = recent[2];
        for (int i = 0; i < n; ++i)
        {
            const float newest = reductionDb[i];
            reductionDb[i] = ((oldest + older) + (previous + newest)) * 0.25f;
            oldest = older;
            older = previous;
            previous = newest;
        }
        recent[0] = oldest;
        recent[1] = older;
        recent[2] = previous;
    }
    else
    {
        // The last three of this stretch, and of the ones before it where
        // the stretch is shorter.
        const int kept = std::min(n, gainSmoothingFrames - 1);
        std::copy(recent + kept, recent + gainSmoothingFrames - 1, recent);
        std::copy(reductionDb + n - kept, reductionDb + n, recent + gainSmoothingFrames - 1 - kept);
    }
    for (int i = 0; i < n; ++i)
        reductionDb[i] = std::max(reductionDb[i], guard[i]);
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
    float* const guard = row(guardRow);
    guardCeiling(windowMax, guard, n);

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
    holdCeiling(applied, guard, n);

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
