#pragma once

#include <vector>

namespace keldra::render
{

// A short synthetic master for trying the processor without a file: four bars
// at 120 BPM of kick, snare and hats made from noise and decaying sines, a bass
// line and a pad, mixed to a master level with peaks at -1 dBFS and the crest
// of real drums. The same samples on every run.
struct DemoProgramme
{
    static constexpr int channels = 2;
    static constexpr double sampleRate = 48000.0;
    static constexpr double seconds = 8.0;
    std::vector<float> interleaved;
};

DemoProgramme makeDemoProgramme();

} // namespace keldra::render
