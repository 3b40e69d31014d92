#pragma once

// Programmes the renderer's tests give it: the demo at other levels, shaped
// and generated fixtures, and real mixes written as files.

#include "tools/render/RenderToolFixture.h"

#include <string>

namespace keldra::test
{

// The renderer's demo programme (48 kHz stereo, 8 s), `gainDb` louder.
Audio scaledDemo(double gainDb);

// A quiet verse, a short break of digital silence and a loud chorus: a wide
// loudness range, with the integrated loudness set by the chorus.
Audio dynamicProgramme();

// `seconds` of a real mix from `startSeconds`, at `sampleRate` (0: its own),
// `gainDb` louder; no channels when the mix cannot be read.
Audio realMixAudio(const std::string& path, double startSeconds, double seconds, double gainDb = 0.0,
                   double sampleRate = 0.0);

// The largest sample magnitude.
float samplePeak(const Audio& audio);

} // namespace keldra::test
