// keldra-render: the processor on a machine without a host. Reads an audio
// file (or makes the demo programme), runs it through VelmoraKeldraProcessor
// in host-sized blocks, writes the latency-compensated result and reports the
// loudness and true peak of both sides and what the stages did; optionally a
// per-block trace of the published meters.

#include "AudioFiles.h"
#include "DemoProgramme.h"
#include "LoudnessReport.h"
#include "MeterTrace.h"
#include "ParameterSettings.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "Renderer.h"

#include "processor/PluginProcessor.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace
{
using namespace keldra::render;

constexpr int maximumChannels = 12;
constexpr const char* demoOutputName = "keldra-demo.wav";
// Shorter renders finish before a bar would be worth drawing.
constexpr double progressMinimumSeconds = 10.0;

void warn(const std::string& message) { std::cerr << "keldra-render: warning: " << message << '\n'; }

bool samePath(const std::string& a, const std::string& b)
{
    std::error_code error;
    return std::filesystem::exists(b, error) && std::filesystem::equivalent(a, b, error);
}

// Also for paths of files that do not exist yet.
bool samePlace(const std::string& a, const std::string& b)
{
    std::error_code error;
    // Absolute first: a relative path with no existing part is left as it is.
    const auto first = std::filesystem::weakly_canonical(std::filesystem::absolute(a), error);
    const auto second = std::filesystem::weakly_canonical(std::filesystem::absolute(b), error);
    return ! error && first == second;
}

int run(const RenderOptions& options)
{
    // Everything the command line alone decides is checked before any file is touched.
    std::vector<std::string> warnings;
    std::vector<ParameterSetting> settings;
    for (const auto& assignment : options.settings)
        settings.push_back(parseParameterSetting(assignment, warnings));
    std::optional<int> preset;
    if (! options.presetName.empty())
        preset = findFactoryPreset(options.presetName);
    for (const auto& w : warnings)
        warn(w);

    std::optional<juce::MemoryBlock> state;
    if (! options.statePath.empty())
        state = loadStateDocument(options.statePath);

    const bool demo = options.inputPath.empty();
    std::unique_ptr<AudioSource> source;
    if (demo)
    {
        auto programme = makeDemoProgramme();
        source = std::make_unique<BufferSource>(std::move(programme.interleaved), DemoProgramme::channels,
                                                DemoProgramme::sampleRate);
    }
    else
    {
        source = std::make_unique<SoundFileSource>(options.inputPath);
    }
    const int channels = source->channels();
    const double sampleRate = source->sampleRate();
    if (channels > maximumChannels)
        throw RenderError { exitRuntimeError, "\"" + options.inputPath + "\" has " + std::to_string(channels)
                                                  + " channels; the processor takes 1 to "
                                                  + std::to_string(maximumChannels) };

    const std::string outputPath = ! options.outputPath.empty() ? options.outputPath
                                   : demo                       ? std::string(demoOutputName)
                                                                : defaultOutputPath(options.inputPath);
    if (! demo && samePath(options.inputPath, outputPath))
        throw RenderError { exitUsageError, "the output \"" + outputPath + "\" is the input file" };
    const bool traced = ! options.metersPath.empty();
    if (traced && ! demo && samePath(options.inputPath, options.metersPath))
        throw RenderError { exitUsageError, "the meter trace \"" + options.metersPath + "\" is the input file" };
    if (traced && samePlace(outputPath, options.metersPath))
        throw RenderError { exitUsageError, "the meter trace \"" + options.metersPath + "\" is the output file" };
    const auto format = chooseOutputFormat(outputPath, options.container, options.bits, options.dither,
                                           source->containerFormat(), channels, sampleRate, source->frames());

    // The processor's timer and asynchronous updater need a message manager; it
    // must outlive the processor, hence declared first.
    juce::ScopedJuceInitialiser_GUI framework;
    const auto layout = layoutForChannels(channels);
    auto processor = createProcessor(layout, sampleRate, options.blockSize, state ? &*state : nullptr, preset,
                                     settings);

    LoudnessMeasurement inputMeasurement(layout, sampleRate), outputMeasurement(layout, sampleRate);
    // Both files are opened before any audio runs, so a path that cannot be
    // written fails the render at once; a failure later removes both.
    std::optional<PartialTextFile> traceFile;
    if (traced)
        traceFile.emplace(options.metersPath);
    PartialOutputFile output(outputPath, format, channels, sampleRate, source->channelMap());
    MeterTrace trace(channels, sampleRate, std::max(0, processor->getLatencySamples()),
                     traceFile ? &*traceFile : nullptr);
    const bool showProgress =
        ! options.quiet
        && (options.progress
            || (::isatty(STDERR_FILENO) != 0
                && static_cast<double>(source->frames()) / sampleRate > progressMinimumSeconds));
    ProgressBar progress(source->frames(), sampleRate, showProgress);

    RenderReport report;
    report.frames = renderStream(*processor, *source, output, options.blockSize, inputMeasurement,
                                 outputMeasurement, progress, [&](const BlockPosition& block) {
                                     trace.addBlock(*processor, block.streamStart, block.frames, block.flush);
                                 });
    progress.finish();
    // Errors of either file surface when it closes; only then is anything renamed.
    if (traceFile)
        traceFile->finish();
    output.commit();
    if (traceFile)
        traceFile->commit();

    report.input = { demo ? std::string() : options.inputPath, inputMeasurement.integratedLufs(),
                     inputMeasurement.truePeakDbtp() };
    report.output = { outputPath, outputMeasurement.integratedLufs(), outputMeasurement.truePeakDbtp() };
    report.container = format.container;
    report.sampleFormat = format.sampleFormat;
    report.channels = channels;
    report.layout = layout.getDescription().toStdString();
    report.sampleRate = sampleRate;
    report.latencySamples = processor->getLatencySamples();
    report.blockSize = options.blockSize;
    report.stages = trace.summary();
    if (traced)
        report.metersFile = options.metersPath;
    if (preset)
        report.preset = factoryPresetName(*preset);
    if (state)
        report.stateFile = options.statePath;
    for (const auto& setting : settings)
    {
        const RenderReport::Parameter entry { setting.id, currentPlainValue(*processor, setting.id),
                                              currentValueText(*processor, setting.id) };
        // A parameter set twice is reported once, as it ended up.
        auto existing = std::find_if(report.parameters.begin(), report.parameters.end(),
                                     [&](const auto& p) { return p.id == entry.id; });
        if (existing != report.parameters.end())
            *existing = entry;
        else
            report.parameters.push_back(entry);
    }
    processor->releaseResources();

    if (options.json)
        std::cout << jsonReport(report) << std::endl;
    else if (! options.quiet)
        printTextReport(std::cout, report);
    return exitSuccess;
}
} // namespace

int main(int argc, char** argv)
{
    const auto commandLine = parseCommandLine(argc, argv);
    if (commandLine.finishedWithExitCode)
        return *commandLine.finishedWithExitCode;

    try
    {
        return run(commandLine.options);
    }
    catch (const RenderError& e)
    {
        std::cerr << "keldra-render: error: " << e.message << '\n';
        return e.exitCode;
    }
    catch (const std::exception& e)
    {
        std::cerr << "keldra-render: error: " << e.what() << '\n';
        return exitRuntimeError;
    }
}
