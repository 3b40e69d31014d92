#pragma once

#include <string>
#include <vector>

namespace keldra::test
{

// A file's channels as floats, read with libsndfile; empty when it does not read.
std::vector<std::vector<float>> readAudioFile(const std::string& path);

// Writes the channels as a 32-bit float WAV file; false when that fails.
bool writeFloatWav(const std::string& path, const std::vector<std::vector<float>>& channels, double sampleRate);

} // namespace keldra::test
