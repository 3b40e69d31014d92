#include "support/TruePeakReference.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace keldra::test
{
namespace
{
constexpr int oversampling = 16;
constexpr int tapsPerPhase = 64;
constexpr int halfSpan = tapsPerPhase / 2; // samples on either side of a point
constexpr double kaiserBeta = 9.0;
// A crest of the reconstruction (band-limited to 0.55 of the rate, where the
// kernel stops) lies at most an eighth of a sample from a 4x point, and by
// Bernstein's bound on the curvature no more than 0.85 dB above it.
constexpr double screenMarginDb = 1.0;

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

// kernels[p][j]: the weight of sample k - halfSpan + 1 + j for the point
// p / 16 of a sample after sample k. Phase 0 is the sample itself; every
// phase sums to exactly 1, so a constant reads the same at every point.
struct Kernels
{
    std::array<std::array<double, tapsPerPhase>, oversampling> phase {};

    Kernels()
    {
        const double pi = 3.14159265358979323846;
        const double norm = besselI0(kaiserBeta);
        for (int p = 0; p < oversampling; ++p)
        {
            auto& h = phase[static_cast<size_t>(p)];
            double sum = 0.0;
            for (int j = 0; j < tapsPerPhase; ++j)
            {
                // Distance from the point to the sample, in samples.
                const double x = static_cast<double>(j - halfSpan + 1) - static_cast<double>(p) / oversampling;
                const double u = x / halfSpan;
                const double window = std::abs(u) >= 1.0 ? 0.0 : besselI0(kaiserBeta * std::sqrt(1.0 - u * u)) / norm;
                const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(pi * x) / (pi * x);
                h[static_cast<size_t>(j)] = sinc * window;
                sum += h[static_cast<size_t>(j)];
            }
            for (auto& tap : h)
                tap /= sum;
        }
    }
};

const Kernels& kernels()
{
    static const Kernels k;
    return k;
}
} // namespace

double truePeak16x(const float* samples, size_t count)
{
    return truePeak16x(samples, count, 0, count);
}

double truePeak16x(const float* samples, size_t count, size_t from, size_t to)
{
    to = std::min(to, count);
    if (count == 0 || from >= to)
        return 0.0;
    // Sample s sits at padded[s + lead]; the reconstruction is read from
    // halfSpan samples before the first to halfSpan after the last, where
    // the kernel still reaches the signal.
    constexpr size_t lead = 2 * halfSpan;
    std::vector<double> padded(count + 2 * lead + 1, 0.0);
    for (size_t i = 0; i < count; ++i)
        padded[i + lead] = samples[i];
    // Gap g runs from sample g - halfSpan to the next; the whole signal is
    // read for gaps [firstGap, gaps), to its end for the last sample asked for.
    const bool toTheEnd = to == count;
    const size_t firstGap = from == 0 ? 0 : from + halfSpan;
    const size_t gaps = toTheEnd ? count + 2 * halfSpan : to + halfSpan;
    const auto pointAt = [&](size_t g, int p) {
        const auto& h = kernels().phase[static_cast<size_t>(p)];
        // From sample (g - halfSpan) - halfSpan + 1, at padded[g + 1].
        const double* x = padded.data() + g + 1;
        // Four running sums, so that the additions overlap.
        double sum[4] = {};
        for (int j = 0; j < tapsPerPhase; j += 4)
            for (int k = 0; k < 4; ++k)
                sum[k] += h[static_cast<size_t>(j + k)] * x[j + k];
        return (sum[0] + sum[1]) + (sum[2] + sum[3]);
    };

    // The 4x grid: the samples and the points a quarter, half and three
    // quarters after each.
    constexpr int step = oversampling / 4;
    std::vector<double> coarse(gaps, 0.0); // largest 4x magnitude in each gap, its ends included
    double best = 0.0;
    for (size_t g = firstGap; g < gaps; ++g)
    {
        const double* ends = padded.data() + g + halfSpan; // sample g - halfSpan
        double largest = std::max(std::abs(ends[0]), std::abs(ends[1]));
        for (int p = step; p < oversampling; p += step)
            largest = std::max(largest, std::abs(pointAt(g, p)));
        coarse[g] = largest;
        best = std::max(best, largest);
    }

    // Every point of a gap whose 4x points come near the largest, and the
    // crest between the points: the vertex of the parabola through the
    // largest point and its two neighbours (at 1/16 of a sample apart, its
    // error is below 1e-5 dB up to 0.45 of the rate, where the grid alone
    // could miss a crest by 0.03 dB).
    const double screen = best * std::pow(10.0, -screenMarginDb / 20.0);
    for (size_t g = firstGap; g < gaps; ++g)
    {
        const bool near = coarse[g] >= screen || (g > firstGap && coarse[g - 1] >= screen)
                          || (g + 1 < gaps && coarse[g + 1] >= screen);
        if (! near)
            continue;
        // points[j] is the point (j - 1) / 16 after the gap's first sample.
        std::array<double, oversampling + 2> points {};
        const double* ends = padded.data() + g + halfSpan; // sample g - halfSpan
        points[0] = g > 0 ? std::abs(pointAt(g - 1, oversampling - 1)) : 0.0;
        points[1] = std::abs(ends[0]);
        for (int p = 1; p < oversampling; ++p)
            points[static_cast<size_t>(p + 1)] = std::abs(pointAt(g, p));
        points[oversampling + 1] = std::abs(ends[1]);
        for (size_t j = 1; j + 1 < points.size(); ++j)
        {
            const double a = points[j - 1], c = points[j], b = points[j + 1];
            best = std::max(best, c);
            const double curvature = 2.0 * c - a - b;
            if (c >= a && c >= b && curvature > 0.0)
                best = std::max(best, c + (b - a) * (b - a) / (8.0 * curvature));
        }
    }
    return best;
}

double truePeak16xDb(const std::vector<std::vector<float>>& channels)
{
    double peak = 0.0;
    for (const auto& channel : channels)
        peak = std::max(peak, truePeak16x(channel.data(), channel.size()));
    return 20.0 * std::log10(std::max(peak, 1e-12));
}

double truePeak16xDb(const std::vector<float>& interleaved, int numChannels)
{
    std::vector<std::vector<float>> channels(static_cast<size_t>(std::max(1, numChannels)));
    const size_t frames = interleaved.size() / channels.size();
    for (size_t c = 0; c < channels.size(); ++c)
    {
        channels[c].resize(frames);
        for (size_t i = 0; i < frames; ++i)
            channels[c][i] = interleaved[i * channels.size() + c];
    }
    return truePeak16xDb(channels);
}

} // namespace keldra::test
