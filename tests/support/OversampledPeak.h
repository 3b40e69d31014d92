#pragma once

#include <vector>

namespace keldra::test
{

// The largest magnitude of the band-limited signal through interleaved
// samples, in dB: the samples and 7 points between each pair (8x),
// reconstructed by a Kaiser-windowed sinc of 32 taps a side. An inter-sample peak reference
// written here, independent of the limiter's detector and of libebur128's.
double oversampledPeakDb(const std::vector<float>& interleaved, int channels);

} // namespace keldra::test
