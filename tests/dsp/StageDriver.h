#pragma once

#include "dsp/DspMath.h"

#include <array>

namespace keldra::test
{

using Frame = std::array<float, vmkd::maxChannels>;

// Runs `samples` frames from source(i, c) through a stage that processes a
// 12-float frame in place; observe(i, in, out) sees every frame.
template <typename Stage, typename Source, typename Observe>
void drive(Stage& stage, int channels, int samples, Source source, Observe observe)
{
    for (int i = 0; i < samples; ++i)
    {
        Frame in {};
        for (int c = 0; c < channels; ++c)
            in[static_cast<size_t>(c)] = source(i, c);
        Frame out = in;
        stage.process(out.data(), channels);
        observe(i, in, out);
    }
}

template <typename Stage, typename Source>
void drive(Stage& stage, int channels, int samples, Source source)
{
    drive(stage, channels, samples, source, [](int, const Frame&, const Frame&) {});
}

} // namespace keldra::test
