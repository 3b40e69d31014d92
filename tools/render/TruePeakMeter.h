#pragma once

#include <cstddef>
#include <vector>

namespace keldra::render
{

// The largest oversampled sample of each channel, as libebur128 finds it and
// bit for bit the same, for a fraction of its cost. The oversampling filter is
// the library's: a 49-tap Hann-windowed sinc in polyphase form, 4x below
// 96 kHz, 2x below 192 kHz and none above, each output summed in double
// precision tap by tap in the library's order and rounded to float as it rounds
// it. What is faster is the loop: a stretch of samples runs through one tap at
// a time, so that the compiler vectorises across time, where the library walks
// every tap of every sample through a ring index.
//
// The peak read here leaves out the input samples themselves (a phase that
// only delays them); a true peak is the larger of it and the sample peak, as
// libebur128 reports it.
class TruePeakMeter
{
public:
    TruePeakMeter(unsigned channels, unsigned long sampleRate);

    void add(const float* interleaved, size_t frames);

    // Linear; 0 before any audio, and at rates where nothing is oversampled.
    double interpolatedPeak(unsigned channel) const;

    // One phase's largest output over a chunk, in the widest vectors the
    // processor has (chosen once, at run time).
    using PhaseKernel = double (*)(const double* coefficients, const size_t* delays, size_t taps,
                                   const double* chunk, size_t frames);

private:
    // One output phase: its taps, each a coefficient and the delay (in input
    // samples) of the sample it weighs, in the order they are summed.
    struct Phase
    {
        std::vector<double> coefficients;
        std::vector<size_t> delays;
    };

    void measureChunk(const float* interleaved, size_t frames);
    double phasePeak(const Phase& phase, const double* chunk, size_t frames) const;

    unsigned channels;
    std::vector<Phase> phases;
    size_t history = 0; // the longest delay: samples kept from the previous chunk
    // Per channel: the last `history` samples, then the chunk being measured.
    std::vector<std::vector<double>> samples;
    std::vector<double> peaks;
    PhaseKernel largestOutput;
};

} // namespace keldra::render
