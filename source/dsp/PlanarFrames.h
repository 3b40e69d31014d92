#pragma once

#include "dsp/DspMath.h"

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

// Feeds planar channels[0..nCh-1] through a stage's per-frame entry point,
// one frame at a time, in place: for what a block loop hands back to the
// per-frame form (a call without channels, which still advances the stage).
template <typename Stage>
void processFramesOneByOne(Stage& stage, float* const* channels, int nCh, int numFrames) noexcept
{
    float frame[maxChannels] = {};
    for (int i = 0; i < numFrames; ++i)
    {
        for (int c = 0; c < nCh; ++c)
            frame[c] = channels[c][i];
        stage.process(frame, nCh);
        for (int c = 0; c < nCh; ++c)
            channels[c][i] = frame[c];
    }
}

} // namespace vmkd
