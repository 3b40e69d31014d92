#include "dsp/TruePeakDetector.h"

#include "dsp/DspMath.h"
#include "dsp/FrameLanes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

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

// What the detector reads a stretch with: the grid's kernels, the rows its
// points are written to, and the delivery meter's kernels (one fewer than
// its factor, of meterLength taps, or none).
struct Interpolators
{
    const float* kernels;
    int factor;
    float* points;
    int pointStride;
    const float* meterKernels;
    int meterLength;
};

// The interpolation is built twice from one source: eight lanes for every
// x86-64 (with an AVX2 copy chosen at load time) or the scalar forms, and
// sixteen lanes for processors with AVX-512F, which detect() takes where
// prepare() found one. A frame's sums are the same in each.
namespace baseline
{
#if VMKD_SSE2
using Widest = FrameLanes;
#endif
#include "dsp/TruePeakDetectorLanes.h"
} // namespace baseline

VMKD_AVX2_CLONE
void raiseToInterpolatedPeaks(const float* window, int n, const Interpolators& with, float* peak) noexcept
{
    baseline::raiseToInterpolatedPeaks(window, n, with, peak);
}

#if VMKD_WIDE_LANES
VMKD_WIDE_LANES_BEGIN
namespace wide
{
using Widest = WideFrameLanes;
#include "dsp/TruePeakDetectorLanes.h"
} // namespace wide

void raiseToInterpolatedPeaksWide(const float* window, int n, const Interpolators& with, float* peak) noexcept
{
    wide::raiseToInterpolatedPeaks(window, n, with, peak);
}
VMKD_WIDE_LANES_END
#endif

bool processorHasWideLanes() noexcept
{
#if VMKD_WIDE_LANES
    return hasWideLanes();
#else
    return false;
#endif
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
    windows.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(kernelLength + maxFrames), 0.0f));
    pointStride = maxFrames + 1;
    points.assign(static_cast<size_t>((maxFactor - 1) * pointStride), 0.0f);
    taps.reserve(reservedTaps);
    wideLanes = processorHasWideLanes();
    deliveryMeterTaps.reserve(deliveryMeterReservedTaps);
}

void TruePeakDetector::clear() noexcept
{
    for (auto& w : windows)
        std::fill(w.begin(), w.end(), 0.0f);
}

void TruePeakDetector::buildInterpolator(int newFactor)
{
    factor = clampValue(newFactor, 1, maxFactor);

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

    // Without prepare() the windows only need to hold the history.
    const auto channels = static_cast<size_t>(std::max(1, numChannels));
    if (windows.size() < channels)
        windows.assign(channels, std::vector<float>(static_cast<size_t>(kernelLength), 0.0f));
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

    const Interpolators interpolators { taps.data(), factor, points.data(), pointStride, deliveryMeterTaps.data(),
                                        deliveryMeterKernelLength };
    for (int c = 0; c < channels; ++c)
    {
        float* const w = windows[static_cast<size_t>(c)].data();
        const float* const x = z[c];
        // With oversampling, the crests between the samples 12 and 11 behind
        // each frame: its window is the kernelLength samples ending with it,
        // and the one before.
        if (factor >= 2)
        {
            std::copy_n(x, n, w + kernelLength);
#if VMKD_WIDE_LANES
            if (wideLanes)
                raiseToInterpolatedPeaksWide(w, n, interpolators, peak);
            else
#endif
                raiseToInterpolatedPeaks(w, n, interpolators, peak);
        }

        // The newest kernelLength samples, for the next stretch.
        if (n >= kernelLength)
            std::copy_n(x + n - kernelLength, kernelLength, w);
        else
        {
            std::copy(w + n, w + kernelLength, w);
            std::copy_n(x, n, w + kernelLength - n);
        }
    }
}

} // namespace vmkd
