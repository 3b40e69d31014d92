#pragma once

#include "ExitStatus.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldra::render
{

struct RenderOptions
{
    std::vector<std::string> inputPaths; // none: the built-in demo programme; several: a batch
    std::string outputPath; // empty: derived from the input (or the demo's own name); a folder for a batch
    int blockSize = 512;
    std::vector<std::string> settings; // "ID=VALUE", in command-line order
    std::string presetName;
    std::string statePath;
    std::string metersPath; // empty: no per-block meter trace
    std::optional<double> targetLufs; // master to this integrated loudness with the limiter's output trim
    std::string profileName;          // --deliver: a delivery profile's target, ceiling and checks
    std::optional<int> sampleRate;    // --rate: resample the input to this rate before the processor
    bool album = false;               // one trim for all inputs, judged as one programme
    bool check = false;               // measure the inputs as they are; render nothing
    std::string plotPath;   // empty: no picture of the run
    int plotWidth = 1280, plotHeight = 720;
    std::string container;       // "", or a --format value: "wav", "flac", ..., "mp3", "ogg", "opus"
    std::optional<int> bits;     // 16, 24 (PCM) or 32 (float); unset: 32, or 24 where float is impossible
    bool dither = true;          // TPDF dither when writing 16-bit PCM
    bool json = false;
    bool quiet = false;
    bool progress = false;       // force the progress bar even when stderr is no terminal
};

// What the command line asked for: a render, or an answer printed already.
struct CommandLine
{
    RenderOptions options;
    std::optional<int> finishedWithExitCode; // --help, --version, --list-*, or a usage error
};

CommandLine parseCommandLine(int argc, char** argv);

// "WIDTHxHEIGHT" for --plot-size, inside the limits below; nullopt otherwise.
inline constexpr int minimumPlotWidth = 480, minimumPlotHeight = 320, maximumPlotSide = 8192;
std::optional<std::pair<int, int>> parsePlotSize(const std::string& text);

} // namespace keldra::render
