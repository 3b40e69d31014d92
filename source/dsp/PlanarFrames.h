#pragma once

#include "dsp/DspMath.h"

namespace vmkd
{

// Feeds planar channels[0..nCh-1] through a stage's per-frame entry point,
// one frame at a time, in place: the block entry point of a stage whose loop
// has not been written in block form.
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
