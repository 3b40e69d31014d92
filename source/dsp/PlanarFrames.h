#pragma once

#include "dsp/DspMath.h"

#include <algorithm>

namespace vmkd
{

// One interleaved frame seen as a block of one frame: a pointer to each of
// its n (at most maxChannels) samples, for a per-frame entry point that
// hands the frame to its stage's block loop.
struct FrameAsBlock
{
    float* channels[maxChannels];

    FrameAsBlock(float* frame, int n) noexcept
    {
        for (int c = 0; c < n; ++c)
            channels[c] = frame + c;
    }
};

// A stage's per-frame entry point: one interleaved frame of n channels handed
// to its block loop as a block of one frame. A count outside 1..maxChannels
// is held to it; the stage holds it to its own channel count.
template <typename Stage>
void processFrame(Stage& stage, float* frame, int n) noexcept
{
    n = clampValue(n, 1, maxChannels);
    stage.processBlock(FrameAsBlock(frame, n).channels, n, 1);
}

// A block of no channels still advances a stage, as one silent channel 0
// whose output goes nowhere: its block loop on chunks of zeros.
template <typename Stage>
void processSilence(Stage& stage, int numFrames) noexcept
{
    constexpr int chunk = 128;
    float silence[chunk];
    float* const channels[] = { silence };
    for (int start = 0; start < numFrames; start += chunk)
    {
        const int m = std::min(chunk, numFrames - start);
        std::fill_n(silence, m, 0.0f);
        stage.processBlock(channels, 1, m);
    }
}

} // namespace vmkd
