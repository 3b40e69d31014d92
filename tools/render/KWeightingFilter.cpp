#include "KWeightingFilter.h"
#include "VectorLanes.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace keldra::render
{
namespace
{
// Frames filtered at a time: their padded copy stays in the first-level cache.
constexpr size_t stretchFrames = 256;
// Vectors of channels run side by side: enough independent recursions to
// keep the processor busy, few enough that their delays stay in registers.
constexpr size_t batchGroups = 4;
constexpr size_t delays = 4; // v1 to v4 of the direct form

// libebur128's design, written as the library writes it, operation for
// operation, so that every coefficient is the same double.
KWeightingFilter::Coefficients designFor(unsigned long sampleRate)
{
    double f0 = 1681.974450955533;
    const double G = 3.999843853973347;
    double Q = 0.7071752369554196;

    double K = std::tan(vmkd::pi * f0 / static_cast<double>(sampleRate));
    const double Vh = std::pow(10.0, G / 20.0);
    const double Vb = std::pow(Vh, 0.4996667741545416);

    double pb[3] = { 0.0, 0.0, 0.0 };
    double pa[3] = { 1.0, 0.0, 0.0 };
    const double rb[3] = { 1.0, -2.0, 1.0 };
    double ra[3] = { 1.0, 0.0, 0.0 };

    const double a0 = 1.0 + K / Q + K * K;
    pb[0] = (Vh + Vb * K / Q + K * K) / a0;
    pb[1] = 2.0 * (K * K - Vh) / a0;
    pb[2] = (Vh - Vb * K / Q + K * K) / a0;
    pa[1] = 2.0 * (K * K - 1.0) / a0;
    pa[2] = (1.0 - K / Q + K * K) / a0;

    f0 = 38.13547087602444;
    Q = 0.5003270373238773;
    K = std::tan(vmkd::pi * f0 / static_cast<double>(sampleRate));
    ra[1] = 2.0 * (K * K - 1.0) / (1.0 + K / Q + K * K);
    ra[2] = (1.0 - K / Q + K * K) / (1.0 + K / Q + K * K);

    KWeightingFilter::Coefficients c {};
    c.b[0] = pb[0] * rb[0];
    c.b[1] = pb[0] * rb[1] + pb[1] * rb[0];
    c.b[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
    c.b[3] = pb[1] * rb[2] + pb[2] * rb[1];
    c.b[4] = pb[2] * rb[2];
    c.a[0] = pa[0] * ra[0];
    c.a[1] = pa[0] * ra[1] + pa[1] * ra[0];
    c.a[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
    c.a[3] = pa[1] * ra[2] + pa[2] * ra[1];
    c.a[4] = pa[2] * ra[2];
    return c;
}

// `Groups` vectors of channels through every frame of a stretch, their delays,
// sums and peaks held in registers throughout.
template <size_t Groups>
[[gnu::always_inline]] inline void filterBatch(const KWeightingFilter::Coefficients& k, double* state,
                                               const float* padded, size_t stride, size_t frames, double* sums,
                                               double* peaks)
{
    const DoubleLanes none {};
    const DoubleLanes b0 = none + k.b[0], b1 = none + k.b[1], b2 = none + k.b[2], b3 = none + k.b[3],
                      b4 = none + k.b[4];
    const DoubleLanes a1 = none + k.a[1], a2 = none + k.a[2], a3 = none + k.a[3], a4 = none + k.a[4];
    DoubleLanes v1[Groups], v2[Groups], v3[Groups], v4[Groups], sum[Groups], peak[Groups];
    for (size_t g = 0; g < Groups; ++g)
    {
        const double* delay = state + g * delays * lanes;
        std::memcpy(&v1[g], delay, sizeof(DoubleLanes));
        std::memcpy(&v2[g], delay + lanes, sizeof(DoubleLanes));
        std::memcpy(&v3[g], delay + 2 * lanes, sizeof(DoubleLanes));
        std::memcpy(&v4[g], delay + 3 * lanes, sizeof(DoubleLanes));
        std::memcpy(&peak[g], peaks + g * lanes, sizeof(DoubleLanes));
        std::memcpy(&sum[g], sums + g * lanes, sizeof(DoubleLanes));
    }
    for (size_t i = 0; i < frames; ++i)
        for (size_t g = 0; g < Groups; ++g)
        {
            FloatLanes input;
            std::memcpy(&input, padded + i * stride + g * lanes, sizeof input);
            const DoubleLanes x = __builtin_convertvector(input, DoubleLanes);
            // The library's expressions, evaluated left to right as it evaluates them.
            const DoubleLanes v0 = x - a1 * v1[g] - a2 * v2[g] - a3 * v3[g] - a4 * v4[g];
            const DoubleLanes y = b0 * v0 + b1 * v1[g] + b2 * v2[g] + b3 * v3[g] + b4 * v4[g];
            v4[g] = v3[g];
            v3[g] = v2[g];
            v2[g] = v1[g];
            v1[g] = v0;
            sum[g] += y * y;
            // `>` keeps a NaN out of the peak, as the library's comparison does.
            const DoubleLanes magnitude = x < 0.0 ? -x : x;
            peak[g] = magnitude > peak[g] ? magnitude : peak[g];
        }
    for (size_t g = 0; g < Groups; ++g)
    {
        double* delay = state + g * delays * lanes;
        std::memcpy(delay, &v1[g], sizeof(DoubleLanes));
        std::memcpy(delay + lanes, &v2[g], sizeof(DoubleLanes));
        std::memcpy(delay + 2 * lanes, &v3[g], sizeof(DoubleLanes));
        std::memcpy(delay + 3 * lanes, &v4[g], sizeof(DoubleLanes));
        std::memcpy(peaks + g * lanes, &peak[g], sizeof(DoubleLanes));
        std::memcpy(sums + g * lanes, &sum[g], sizeof(DoubleLanes));
    }
}

[[gnu::always_inline]] inline void filterGroups(const KWeightingFilter::Coefficients& k, double* state,
                                                const float* padded, size_t groups, size_t frames, double* sums,
                                                double* peaks)
{
    const size_t stride = groups * lanes;
    for (size_t first = 0; first < groups; first += batchGroups)
    {
        double* batchState = state + first * delays * lanes;
        const float* batchInput = padded + first * lanes;
        double* batchSums = sums + first * lanes;
        double* batchPeaks = peaks + first * lanes;
        switch (std::min(batchGroups, groups - first))
        {
            case 1: filterBatch<1>(k, batchState, batchInput, stride, frames, batchSums, batchPeaks); break;
            case 2: filterBatch<2>(k, batchState, batchInput, stride, frames, batchSums, batchPeaks); break;
            case 3: filterBatch<3>(k, batchState, batchInput, stride, frames, batchSums, batchPeaks); break;
            default: filterBatch<4>(k, batchState, batchInput, stride, frames, batchSums, batchPeaks); break;
        }
    }
}

// The library filters with results below the smallest normal double flushed
// to zero: the same filtered samples, and no slow arithmetic on the tails that
// die away into silence.
class FlushingToZero
{
public:
#if defined(__SSE2__)
    FlushingToZero() : saved(_mm_getcsr()) { _mm_setcsr(saved | _MM_FLUSH_ZERO_ON); }
    ~FlushingToZero() { _mm_setcsr(saved); }

private:
    unsigned saved;
#else
    // Where the flag cannot be set, the library flushes the delays after each
    // call, and so does this.
    explicit FlushingToZero(std::vector<double>& delaysToFlush) : flushed(delaysToFlush) {}
    ~FlushingToZero()
    {
        for (auto& v : flushed)
            v = std::fabs(v) < DBL_MIN ? 0.0 : v;
    }

private:
    std::vector<double>& flushed;
#endif
};
} // namespace

KWeightingFilter::KWeightingFilter(unsigned channelCount, unsigned long sampleRate)
    : channels(channelCount),
      groups((channelCount + lanes - 1) / lanes),
      coefficients(designFor(sampleRate)),
      state(groups * delays * lanes, 0.0),
      padded(stretchFrames * groups * lanes, 0.0f),
      laneSums(groups * lanes, 0.0),
      lanePeaks(groups * lanes, 0.0),
      kernel(KernelBuilds<filterGroups>::fastest())
{
}

void KWeightingFilter::add(const float* interleaved, size_t frames)
{
#if defined(__SSE2__)
    const FlushingToZero flushing;
#else
    const FlushingToZero flushing(state);
#endif
    const size_t stride = groups * lanes;
    while (frames > 0)
    {
        const size_t piece = std::min(frames, stretchFrames);
        // The padding lanes stay zero: their filters rest, and nothing reads them.
        for (size_t i = 0; i < piece; ++i)
            std::copy_n(interleaved + i * channels, channels, padded.data() + i * stride);
        kernel(coefficients, state.data(), padded.data(), groups, piece, laneSums.data(), lanePeaks.data());
        interleaved += piece * channels;
        frames -= piece;
    }
}

void KWeightingFilter::restartSums() { std::fill(laneSums.begin(), laneSums.end(), 0.0); }

} // namespace keldra::render
