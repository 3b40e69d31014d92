#pragma once

#include <cstddef>
#include <vector>

namespace keldra::test
{

// The reference the limiter's true-peak figures are judged by: the largest
// magnitude of the band-limited reconstruction of a channel, read on a grid of
// 16 points per sample with the crest between two points found by a
// parabola. The reconstruction is a Kaiser-windowed sinc of 64 taps per phase
// (beta 9, cut off at half the rate), computed in double; a sine up to 0.45
// of the rate reads its amplitude within 3e-4 dB. Samples before the first
// and after the last count as silence, as they do for a file. Far finer than
// any 4x meter, so it shows what a coarser meter misses.
//
// A 4x pass on the same kernel finds the largest points first, and only the
// sample gaps whose 4x points come within 1 dB of them are read at 16x: the
// reconstruction cannot peak more than 0.85 dB above the nearest point an
// eighth of a sample away.
double truePeak16x(const float* samples, size_t count);

// The same over the stretch from sample `from` up to sample `to` (its last
// gap is the one after sample to - 1), the signal around it read as context:
// a steady part of a longer signal without the edges of a cut. A stretch that
// ends with the signal runs on into the silence after it, one that starts
// with it begins in the silence before.
double truePeak16x(const float* samples, size_t count, size_t from, size_t to);

// The largest over all channels, in dB (20 log10, floor -240).
double truePeak16xDb(const std::vector<std::vector<float>>& channels);

// The same for interleaved frames.
double truePeak16xDb(const std::vector<float>& interleaved, int numChannels);

} // namespace keldra::test
