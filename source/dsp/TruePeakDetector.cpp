#include "dsp/TruePeakDetector.h"

#include "dsp/DspMath.h"
#include "dsp/FrameLanes.h"

#include <algorithm>
#include <cmath>

namespace vmkd
{
namespace
{

constexpr int kernelLength = TruePeakDetector::kernelLength;
constexpr int maxFactor = TruePeakDetector::maxFactor;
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
// Without prepare() the histories only need to cover one kernel.
constexpr int fallbackHistoryLength = kernelLength + 8;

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
#if VMKD_SSE2
    FourTaps w[kernelLength / 4], k[kernelLength / 4];
    for (int q = 0; q < kernelLength / 4; ++q)
    {
        load(w[q], window + 4 * q);
        load(k[q], kernel + 4 * q);
    }
    FourTaps low = w[0] * k[0] + w[2] * k[2];  // partial sums 0..3
    FourTaps high = w[1] * k[1] + w[3] * k[3]; // partial sums 4..7
    for (int q = 4; q < kernelLength / 4; q += 2)
    {
        low = low + w[q] * k[q];
        high = high + w[q + 1] * k[q + 1];
    }
    const FourTaps pairs = low + high;               // sum j + 4 into sum j
    return (pairs[0] + pairs[2]) + (pairs[1] + pairs[3]);
#else
    float y;
    dotKernelLanes(kernel, window, y);
    return y;
#endif
}
#if VMKD_SSE2
VMKD_INLINE void dotKernel(const float* kernel, const float* window, FrameLanes& out) noexcept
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
#if VMKD_SSE2
    FourTaps w, k;
    load(w, window);
    load(k, kernel);
    FourTaps sums = w * k;
    for (int g = 4; g < Length; g += 4)
    {
        load(w, window + g);
        load(k, kernel + g);
        sums = sums + w * k;
    }
    out = (sums[0] + sums[2]) + (sums[1] + sums[3]);
#else
    dotMeterKernelLanes<Length>(kernel, window, out);
#endif
}
#if VMKD_SSE2
template <int Length>
VMKD_INLINE void dotMeterKernel(const float* kernel, const float* window, FrameLanes& out) noexcept
{
    dotMeterKernelLanes<Length>(kernel, window, out);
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
// The same operations in the same order for a float and for FrameLanes, so that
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

// What the detector reads a stretch with: the grid's kernels, the rows its
// points are written to, and the delivery meter's kernels (meterCount
// kernels of meterLength taps, or none).
struct Interpolators
{
    const float* kernels;
    int factor;
    float* points;
    int pointStride;
    const float* meterKernels;
    int meterCount;
    int meterLength;
};

// row[k] = the kernel against the kernelLength samples from window[k], for k
// in 0..count-1: the same sums for a frame whether it falls in a group of
// lanes or in the tail.
VMKD_INLINE void interpolateRow(const float* kernel, const float* window, int count, float* row) noexcept
{
    int k = 0;
#if VMKD_SSE2
    for (; k + frameLaneCount <= count; k += frameLaneCount)
    {
        FrameLanes y;
        dotKernel(kernel, window + k, y);
        store(row + k, y);
    }
#endif
    for (; k < count; ++k)
        dotKernel(kernel, window + k, row[k]);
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

// The crests of frames i.. and the delivery meter's points: grid[g] + i is
// point g of frame i's grid, earliest first, and the crest is taken at each
// of the points 1..factor.
template <int MeterLength, typename V, typename Mask>
VMKD_INLINE void raiseFrames(const float* const* grid, int factor, const float* window, int i,
                             const Interpolators& with, float* peak) noexcept
{
    V largest, early, middle, late;
    load(largest, peak + i);
    load(early, grid[0] + i);
    load(middle, grid[1] + i);
    for (int g = 1; g <= factor; ++g)
    {
        load(late, grid[g + 1] + i);
        raiseToCrest<V, Mask>(largest, early, middle, late);
        early = middle;
        middle = late;
    }
    if (MeterLength > 0)
        raiseToMeterPoints<MeterLength>(window, i, with.meterKernels, with.meterCount, largest);
    store(peak + i, largest);
}

// peak[i] = max(peak[i], every crest the grid finds for frame i). Frame i's
// kernelLength samples start at window[i + 1], the newest last; kernels
// holds factor - 1 kernels, the q-th for the point q / factor of a sample
// after the sample 12 behind the newest. Each frame reads the grid from
// 12 + 1/factor samples behind its newest to 11 behind (the first point is
// the last kernel's point of the frame before) and takes the crest at each
// of the factor points from 12 to 11 + 1/factor behind, so every point of
// the grid is a middle once. The points are interpolated first, a row per
// kernel over the stretch, so that each is computed once (the last kernel's
// point of a frame is also the first of the next) and the crest fits then
// run over the rows frame group after frame group, free of the dot
// products' chains. Factor 0: the factor read at run time. MeterLength 0: no
// delivery-meter points.
template <int Factor, int MeterLength>
VMKD_INLINE void raiseAllFrames(const float* window, int n, const Interpolators& with, float* peak) noexcept
{
    const int factor = Factor > 0 ? Factor : with.factor;
    // Row q holds kernel q against window + k for k = 0..n: frame i's point
    // q is row q at i + 1, and its first point the last row at i.
    for (int q = 0; q < factor - 1; ++q)
        interpolateRow(with.kernels + q * kernelLength, window, n + 1,
                       with.points + static_cast<size_t>(q) * static_cast<size_t>(with.pointStride));
    const float* grid[maxFactor + 2];
    grid[0] = with.points + static_cast<size_t>(factor - 2) * static_cast<size_t>(with.pointStride);
    grid[1] = window + kernelLength / 2;
    for (int g = 2; g <= factor; ++g)
        grid[g] = with.points + static_cast<size_t>(g - 2) * static_cast<size_t>(with.pointStride) + 1;
    grid[factor + 1] = window + kernelLength / 2 + 1;

    int i = 0;
#if VMKD_SSE2
    for (; i + frameLaneCount <= n; i += frameLaneCount)
        raiseFrames<MeterLength, FrameLanes, FrameLaneBits>(grid, factor, window, i, with, peak);
#endif
    for (; i < n; ++i)
        raiseFrames<MeterLength, float, bool>(grid, factor, window, i, with, peak);
}

VMKD_AVX2_CLONE
void raiseToInterpolatedPeaks(const float* window, int n, const Interpolators& with, float* peak) noexcept
{
    if (with.factor == 2)
        raiseAllFrames<2, 0>(window, n, with, peak);
    else if (with.factor == 4 && with.meterLength == 12)
        raiseAllFrames<4, 12>(window, n, with, peak);
    else if (with.factor == 4 && with.meterLength == 24)
        raiseAllFrames<4, 24>(window, n, with, peak);
    else
    {
        switch (with.meterLength)
        {
            case 12: raiseAllFrames<0, 12>(window, n, with, peak); break;
            case 24: raiseAllFrames<0, 24>(window, n, with, peak); break;
            default: raiseAllFrames<0, 0>(window, n, with, peak); break;
        }
    }
}
} // namespace

int TruePeakDetector::deliveryMeterFactorFor(double fs) noexcept
{
    return fs < deliveryMeterFourfoldBelowHz ? 4 : (fs < deliveryMeterTwofoldBelowHz ? 2 : 1);
}

void TruePeakDetector::prepare(double fs, int channels, int maxFrames)
{
    sampleRate = fs;
    numChannels = channels;
    tapsPerPhase = kernelLength;
    historyLength = preparedHistoryLength;
    history.assign(static_cast<size_t>(channels),
                   std::vector<float>(static_cast<size_t>(historyLength + tapsPerPhase), 0.0f));
    window.assign(static_cast<size_t>(kernelLength + maxFrames), 0.0f);
    pointStride = maxFrames + 1;
    points.assign(static_cast<size_t>((maxFactor - 1) * pointStride), 0.0f);
    taps.reserve(reservedTaps);
    deliveryMeterTaps.reserve(deliveryMeterReservedTaps);
}

void TruePeakDetector::clear() noexcept
{
    for (auto& ring : history)
        std::fill(ring.begin(), ring.end(), 0.0f);
    historyIndex = 0;
}

void TruePeakDetector::buildInterpolator(int newFactor)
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
            const double kaiser = besselI0(kaiserBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / windowNorm;
            shape[k] = sinc * kaiser;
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

void TruePeakDetector::detect(const float* const* z, int channels, int n, float* peak) noexcept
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
    const Interpolators interpolators { taps.data(), factor, points.data(), pointStride, deliveryMeterTaps.data(),
                                        deliveryMeterFactor - 1, deliveryMeterKernelLength };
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
            std::copy_n(ring.data() + start, kernelLength, window.data());
            std::copy_n(z[c], n, window.data() + kernelLength);
            raiseToInterpolatedPeaks(window.data(), n, interpolators, peak);
        }

        int position = advancedInRing(historyIndex, 1 + firstKept, historyLength);
        for (int i = firstKept; i < n; ++i)
        {
            ring[static_cast<size_t>(position)] = z[c][i];
            if (position < tapsPerPhase)
                ring[static_cast<size_t>(position + historyLength)] = z[c][i];
            position = position + 1 == historyLength ? 0 : position + 1;
        }
    }
    historyIndex = advancedInRing(historyIndex, n, historyLength);
}

} // namespace vmkd
