#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldra::render
{

struct OutputFormat
{
    int sndfileFormat = 0;    // major | subtype
    std::string container;    // "WAV", "AIFF", ..., "MP3"
    std::string sampleFormat; // "float32", "pcm24", "pcm16", or the codec of a lossy container
    bool dither = false;      // TPDF dither before 16-bit quantisation
    bool lossy = false;       // an encoder's output: what a player decodes differs from the samples written
};

// The --format values, lossless containers first.
std::vector<std::string> containerOptionNames();

// The extension of an output named after `inputPath`: the input's own where
// the tool writes that container losslessly, else ".wav". A lossy output is
// never chosen for the user: re-encoding a lossy input would lose more.
std::string outputExtensionFor(const std::string& inputPath);

// The output name when -o is absent: beside the input, "<stem>-keldra" plus
// outputExtensionFor(inputPath).
std::string defaultOutputPath(const std::string& inputPath);

// What the file to write holds.
struct OutputRequest
{
    std::string path;
    std::string container;   // an option value; empty: from the extension, else the input's
    std::optional<int> bits; // unset: 32, or 24 where float is impossible
    bool dither = true;
    int inputContainer = 0;  // libsndfile major format of the input, 0 for none
    int channels = 0;
    double sampleRate = 0.0;
    std::int64_t frames = 0;
};

// Container from the request's option, else from the output's extension, else
// (for a name without one) the input's; samples from `bits`. Throws
// RenderError (usage) for an extension of a container the tool does not
// write, a combination that this machine's libsndfile cannot write or a file
// too long for its header.
OutputFormat chooseOutputFormat(const OutputRequest& request);

} // namespace keldra::render
