#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace keldra::render
{

// The K-weighting of BS.1770 on every channel of interleaved frames, as
// libebur128 computes it: the library's design for the rate (a high shelf and
// a high pass, folded into one fourth-order direct form II) run in double
// precision, operation for operation in the library's order, with results
// below the smallest normal double flushed to zero as it flushes them. Every
// filtered sample is the library's own. What is faster is the layout: four
// channels share a vector and up to four vectors run side by side, where the
// library walks one channel at a time through a recursion that leaves the
// processor waiting on every sample.
//
// A NaN spoils its channel's filter from then on, as it spoils the library's;
// the sample peak passes over it, as the library's comparison does.
class KWeightingFilter
{
public:
    KWeightingFilter(unsigned channels, unsigned long sampleRate);

    void add(const float* interleaved, size_t frames);

    // The sum of a channel's squared filtered samples since the sums were last
    // restarted, added up sample by sample whatever the blocks handed in.
    double squareSum(unsigned channel) const { return laneSums[channel]; }
    void restartSums();
    // The largest magnitude of a channel's input so far, linear.
    double samplePeak(unsigned channel) const { return lanePeaks[channel]; }

    struct Coefficients
    {
        std::array<double, 5> b, a; // a[0] is 1
    };

    // A stretch of frames through every group of four channels: `state` holds
    // each group's four delays of four lanes, `sums` and `peaks` four lanes a
    // group. In the widest vectors the processor has, chosen once at run time.
    using Kernel = void (*)(const Coefficients& coefficients, double* state, const float* padded, size_t groups,
                            size_t frames, double* sums, double* peaks);

private:
    unsigned channels;
    size_t groups;
    Coefficients coefficients;
    std::vector<double> state;
    std::vector<float> padded; // a stretch of frames, each padded to whole groups of channels
    std::vector<double> laneSums, lanePeaks; // per channel, then the padding lanes
    Kernel kernel;
};

} // namespace keldra::render
