#pragma once

// Feeds a stage the same planar audio either in whole host blocks through its
// block entry point or one frame at a time through process(), with the same
// settings hand-over before each host block, so that the two can be compared
// bit for bit.
#include "dsp/DspMath.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace keldra::test
{

using Planar = std::vector<std::vector<float>>;

// Host block lengths between 1 and `longest`, `frames` in all.
inline std::vector<int> randomBlockLengths(int frames, int longest, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(1, longest);
    std::vector<int> lengths;
    for (int done = 0; done < frames;)
    {
        const int n = std::min(length(random), frames - done);
        lengths.push_back(n);
        done += n;
    }
    return lengths;
}

enum class Feeding
{
    wholeBlocks,
    frameByFrame
};

// Runs `audio` (one vector per channel) in place through `stage` in the host
// blocks `lengths`; atBlock(stage, blockNumber) comes before each block and
// afterBlock(stage) after it.
template <typename Stage, typename AtBlock, typename AfterBlock>
void feedInBlocks(Stage& stage, Planar& audio, const std::vector<int>& lengths, Feeding feeding, AtBlock atBlock,
                  AfterBlock afterBlock)
{
    const int channels = static_cast<int>(audio.size());
    int start = 0;
    for (size_t b = 0; b < lengths.size(); ++b)
    {
        atBlock(stage, b);
        const int n = lengths[b];
        if (feeding == Feeding::wholeBlocks)
        {
            float* pointers[vmkd::maxChannels] = {};
            for (int c = 0; c < channels; ++c)
                pointers[c] = audio[static_cast<size_t>(c)].data() + start;
            stage.processBlock(pointers, channels, n);
        }
        else
        {
            for (int i = start; i < start + n; ++i)
            {
                std::array<float, vmkd::maxChannels> frame {};
                for (int c = 0; c < channels; ++c)
                    frame[static_cast<size_t>(c)] = audio[static_cast<size_t>(c)][static_cast<size_t>(i)];
                stage.process(frame.data(), channels);
                for (int c = 0; c < channels; ++c)
                    audio[static_cast<size_t>(c)][static_cast<size_t>(i)] = frame[static_cast<size_t>(c)];
            }
        }
        afterBlock(stage);
        start += n;
    }
}

// The first sample whose bits differ, as channel * length + index, or -1.
inline long firstBitDifference(const Planar& a, const Planar& b)
{
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
        {
            std::uint32_t x = 0, y = 0;
            std::memcpy(&x, &a[c][i], sizeof x);
            std::memcpy(&y, &b[c][i], sizeof y);
            if (x != y)
                return static_cast<long>(c * a[c].size() + i);
        }
    return -1;
}

} // namespace keldra::test
