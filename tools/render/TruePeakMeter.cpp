#include "TruePeakMeter.h"
#include "VectorLanes.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace keldra::render
{
namespace
{
// libebur128's filter: its length, and the size below which it drops a
// coefficient (the sinc's zeros, the window's ends).
constexpr unsigned filterTaps = 49;
constexpr double negligibleCoefficient = 0.000001;

// Samples measured at a time: one phase's sums and the samples they read stay
// in the first-level cache.
constexpr size_t chunkFrames = 256;

unsigned oversamplingFactor(unsigned long sampleRate)
{
    if (sampleRate < 96000)
        return 4;
    if (sampleRate < 192000)
        return 2;
    return 1;
}

// Written as the library writes it, operation for operation, so that every
// coefficient is the same double.
double windowedSinc(unsigned tap, unsigned factor)
{
    const double m = static_cast<double>(tap) - static_cast<double>(filterTaps - 1) / 2.0;
    double c = 1.0;
    if (std::fabs(m) > negligibleCoefficient)
        c = std::sin(m * vmkd::pi / factor) / (m * vmkd::pi / factor);
    c *= 0.5 * (1 - std::cos(2 * vmkd::pi * tap / (filterTaps - 1)));
    return c;
}

// The largest magnitude among one phase's outputs for a chunk, each rounded to
// float as the library rounds it.
[[gnu::always_inline]] inline double largestPhaseOutput(const double* coefficients, const size_t* delays, size_t taps,
                                                         const double* chunk, size_t frames)
{
    const auto largerOf = [](double v, double peak) { return v > peak ? v : peak; };

    // Eight outputs at a time, their sums held in registers through every
    // tap. `>` keeps a NaN out of the peak as the library's comparison does.
    constexpr size_t vectors = 2, group = vectors * lanes;
    DoubleLanes peak[vectors] = {};
    const size_t grouped = frames - frames % group;
    for (size_t start = 0; start < grouped; start += group)
    {
        DoubleLanes sum[vectors] = {};
        for (size_t t = 0; t < taps; ++t)
        {
            const DoubleLanes coefficient = DoubleLanes {} + coefficients[t];
            const double* delayed = chunk + start - delays[t];
            for (size_t v = 0; v < vectors; ++v)
            {
                DoubleLanes samples;
                std::memcpy(&samples, delayed + v * lanes, sizeof samples);
                sum[v] += samples * coefficient;
            }
        }
        for (size_t v = 0; v < vectors; ++v)
        {
            auto rounded = __builtin_convertvector(__builtin_convertvector(sum[v], FloatLanes), DoubleLanes);
            rounded = rounded < 0.0 ? -rounded : rounded;
            peak[v] = rounded > peak[v] ? rounded : peak[v];
        }
    }
    double largest = 0.0;
    for (const auto& vector : peak)
        for (size_t lane = 0; lane < lanes; ++lane)
            largest = largerOf(vector[lane], largest);
    for (size_t i = grouped; i < frames; ++i)
    {
        double sum = 0.0;
        for (size_t t = 0; t < taps; ++t)
            sum += chunk[i - delays[t]] * coefficients[t];
        largest = largerOf(std::fabs(static_cast<double>(static_cast<float>(sum))), largest);
    }
    return largest;
}

} // namespace

TruePeakMeter::TruePeakMeter(unsigned channelCount, unsigned long sampleRate)
    : channels(channelCount), peaks(channelCount, 0.0), largestOutput(KernelBuilds<largestPhaseOutput>::fastest())
{
    const unsigned factor = oversamplingFactor(sampleRate);
    if (factor == 1)
        return;
    phases.resize(factor);
    for (unsigned tap = 0; tap < filterTaps; ++tap)
    {
        const double c = windowedSinc(tap, factor);
        if (std::fabs(c) <= negligibleCoefficient)
            continue;
        auto& phase = phases[tap % factor];
        phase.coefficients.push_back(c);
        phase.delays.push_back(tap / factor);
        history = std::max(history, phase.delays.back());
    }
    // A phase that is a single tap of exactly 1 passes the input samples
    // through, delayed: its peak is the sample peak, which a true peak takes
    // anyway.
    phases.erase(std::remove_if(phases.begin(), phases.end(),
                                [](const Phase& p) { return p.coefficients.size() == 1 && p.coefficients[0] == 1.0; }),
                 phases.end());
    samples.assign(channels, std::vector<double>(history + chunkFrames, 0.0));
}

double TruePeakMeter::interpolatedPeak(unsigned channel) const
{
    // The library rounds its sums to float with denormals flushed to zero.
    return peaks[channel] < FLT_MIN ? 0.0 : peaks[channel];
}

void TruePeakMeter::add(const float* interleaved, size_t frames)
{
    if (phases.empty())
        return;
    while (frames > 0)
    {
        const size_t piece = std::min(frames, chunkFrames);
        measureChunk(interleaved, piece);
        interleaved += piece * channels;
        frames -= piece;
    }
}

double TruePeakMeter::phasePeak(const Phase& phase, const double* chunk, size_t frames) const
{
    return largestOutput(phase.coefficients.data(), phase.delays.data(), phase.coefficients.size(), chunk, frames);
}

void TruePeakMeter::measureChunk(const float* interleaved, size_t frames)
{
    for (unsigned c = 0; c < channels; ++c)
    {
        double* channel = samples[c].data();
        double* chunk = channel + history;
        for (size_t i = 0; i < frames; ++i)
            chunk[i] = static_cast<double>(interleaved[i * channels + c]);

        double peak = peaks[c];
        for (const auto& phase : phases)
            peak = std::max(peak, phasePeak(phase, chunk, frames));
        peaks[c] = peak;
        // The newest samples become the history of the next chunk.
        std::copy(channel + frames, channel + frames + history, channel);
    }
}

} // namespace keldra::render
