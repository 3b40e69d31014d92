#pragma once

#include <vector>

namespace keldra::test
{

// A stereo master at any sample rate, the same samples on every run, with the
// sections that move the block-rate control work each its own way:
//   0 - 2 s      dense and loud, peaks over full scale: compressor, limiter and
//                auto-handoff all work, the crest is low;
//   2 - 3 s      the same music 30 dB down: little reduction, the handoff holds;
//   3 - 4.2 s    digital silence: the crest reading lapses, the level match holds;
//   4.2 - 6 s    sparse and peaky: a high crest shifts the handoff's shares.
// Short, because tests render it many times over.
struct SectionedProgramme
{
    static constexpr double seconds = 6.0;
    std::vector<float> left, right;
};

SectionedProgramme makeSectionedProgramme(double sampleRate);

} // namespace keldra::test
