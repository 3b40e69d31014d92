#include "FileRender.h"

#include "AudioFiles.h"
#include "DemoProgramme.h"
#include "MeterTrace.h"
#include "ProgressBar.h"
#include "Renderer.h"
#include "RunPlot.h"
#include "TargetSearch.h"

#include "dsp/DspMath.h"
#include "processor/PluginProcessor.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>

namespace keldra::render
{
namespace
{
constexpr const char* demoOutputName = "keldra-demo.wav";
// Shorter renders finish before a bar would be worth drawing.
constexpr double progressMinimumSeconds = 10.0;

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

std::unique_ptr<AudioSource> openSource(const std::string& inputPath)
{
    if (! inputPath.empty())
        return std::make_unique<SoundFileSource>(inputPath);
    auto programme = makeDemoProgramme();
    return std::make_unique<BufferSource>(std::move(programme.interleaved), DemoProgramme::channels,
                                          DemoProgramme::sampleRate);
}

// Parameters that leave the limiter's output trim without effect on the output.
struct TrimBlocker
{
    const char* id;
    bool blocksWhenOn;
    const char* reason;
};
constexpr TrimBlocker trimBlockers[] = {
    { "limOn", false, "the limiter is off (limOn)" },
    { "bypass", true, "the internal bypass is on" },
    { "deltaListen", true, "delta listen is on" },
};

// One full render, its outputs written under temporary names: committed when
// it is the render to keep, removed with it otherwise.
struct Attempt
{
    std::unique_ptr<VelmoraKeldraProcessor> processor;
    std::unique_ptr<LoudnessMeasurement> input, output;
    std::optional<PartialTextFile> traceFile, plotFile;
    std::unique_ptr<PartialOutputFile> audio;
    std::unique_ptr<MeterTrace> trace;
    std::unique_ptr<RunRecorder> recorder;
    std::int64_t frames = 0;

    // Errors of any file surface when it closes; only then is anything renamed.
    void commitFiles()
    {
        if (traceFile)
            traceFile->finish();
        if (plotFile)
            plotFile->finish();
        audio->commit();
        if (traceFile)
            traceFile->commit();
        if (plotFile)
            plotFile->commit();
    }
};

// Refuses outputs that would overwrite the input or one another.
void checkOutputPaths(const FileTask& task, const std::string& outputPath)
{
    const bool demo = task.inputPath.empty();
    if (! demo && samePath(task.inputPath, outputPath))
        throw RenderError { exitUsageError, "the output \"" + outputPath + "\" is the input file" };
    const bool traced = ! task.metersPath.empty();
    if (traced && ! demo && samePath(task.inputPath, task.metersPath))
        throw RenderError { exitUsageError, "the meter trace \"" + task.metersPath + "\" is the input file" };
    if (traced && samePlace(outputPath, task.metersPath))
        throw RenderError { exitUsageError, "the meter trace \"" + task.metersPath + "\" is the output file" };
    const bool plotted = ! task.plotPath.empty();
    if (plotted && ! demo && samePath(task.inputPath, task.plotPath))
        throw RenderError { exitUsageError, "the plot \"" + task.plotPath + "\" is the input file" };
    if (plotted && (samePlace(outputPath, task.plotPath) || (traced && samePlace(task.metersPath, task.plotPath))))
        throw RenderError { exitUsageError, "the plot \"" + task.plotPath + "\" is another output of the render" };
}

// Refuses a target the output trim cannot reach under the settings of `probe`.
void checkTrimCanAct(VelmoraKeldraProcessor& probe)
{
    for (const auto& blocker : trimBlockers)
        if ((currentPlainValue(probe, blocker.id) > 0.5f) == blocker.blocksWhenOn)
            throw RenderError { exitUsageError, std::string("--target works through the limiter's output trim, "
                                                            "which cannot act: ")
                                                    + blocker.reason };
}

// Every --set as it ended up; a parameter set twice is reported once.
std::vector<RenderReport::Parameter> parametersAsSet(VelmoraKeldraProcessor& processor,
                                                     const std::vector<ParameterSetting>& settings)
{
    std::vector<RenderReport::Parameter> parameters;
    for (const auto& setting : settings)
    {
        const RenderReport::Parameter entry { setting.id, currentPlainValue(processor, setting.id),
                                              currentValueText(processor, setting.id) };
        auto existing = std::find_if(parameters.begin(), parameters.end(),
                                     [&](const auto& p) { return p.id == entry.id; });
        if (existing != parameters.end())
            *existing = entry;
        else
            parameters.push_back(entry);
    }
    return parameters;
}
} // namespace

// One write, so that the lines of a batch's files do not interleave.
void warn(const std::string& message) { std::cerr << "keldra-render: warning: " + message + "\n" << std::flush; }

RenderPlan planRender(const RenderOptions& options)
{
    // Everything the command line alone decides is checked before any file is touched.
    RenderPlan plan;
    std::vector<std::string> warnings;
    for (const auto& assignment : options.settings)
        plan.settings.push_back(parseParameterSetting(assignment, warnings));
    if (! options.presetName.empty())
        plan.preset = findFactoryPreset(options.presetName);
    for (const auto& w : warnings)
        warn(w);
    if (! options.statePath.empty())
        plan.state = loadStateDocument(options.statePath);
    return plan;
}

RenderReport renderFile(const RenderOptions& options, const RenderPlan& plan, const FileTask& task)
{
    const bool demo = task.inputPath.empty();
    const auto probeSource = openSource(task.inputPath);
    const int channels = probeSource->channels();
    const double sampleRate = probeSource->sampleRate();
    const std::int64_t announcedFrames = probeSource->frames();
    if (channels > vmkd::maxChannels)
        throw RenderError { exitRuntimeError, "\"" + task.inputPath + "\" has " + std::to_string(channels)
                                                  + " channels; the processor takes 1 to "
                                                  + std::to_string(vmkd::maxChannels) };

    const std::string outputPath = ! task.outputPath.empty() ? task.outputPath
                                   : demo                    ? std::string(demoOutputName)
                                                             : defaultOutputPath(task.inputPath);
    checkOutputPaths(task, outputPath);
    const bool traced = ! task.metersPath.empty();
    const bool plotted = ! task.plotPath.empty();
    const auto format = chooseOutputFormat(outputPath, options.container, options.bits, options.dither,
                                           probeSource->containerFormat(), channels, sampleRate, announcedFrames);
    const auto channelMap = probeSource->channelMap();
    const auto layout = layoutForChannels(channels);
    const juce::MemoryBlock* state = plan.state ? &*plan.state : nullptr;
    const bool showProgress =
        task.progressAllowed && ! options.quiet
        && (options.progress
            || (::isatty(STDERR_FILENO) != 0
                && static_cast<double>(announcedFrames) / sampleRate > progressMinimumSeconds));

    const auto render = [&](const std::vector<ParameterSetting>& settings, double attenuationDb) {
        auto a = std::make_unique<Attempt>();
        auto source = openSource(task.inputPath);
        a->processor = createProcessor(layout, sampleRate, options.blockSize, state, plan.preset, settings);
        a->input = std::make_unique<LoudnessMeasurement>(layout, sampleRate);
        a->output = std::make_unique<LoudnessMeasurement>(layout, sampleRate);
        // Every file is opened before any audio runs, so a path that cannot be
        // written fails the render at once; a failure later removes them all.
        if (traced)
            a->traceFile.emplace(task.metersPath);
        if (plotted)
            a->plotFile.emplace(task.plotPath);
        a->audio = std::make_unique<PartialOutputFile>(outputPath, format, channels, sampleRate, channelMap);
        const int latency = std::max(0, a->processor->getLatencySamples());
        a->trace = std::make_unique<MeterTrace>(channels, sampleRate, latency, a->traceFile ? &*a->traceFile : nullptr);
        a->recorder = std::make_unique<RunRecorder>(sampleRate, latency, -attenuationDb,
                                                    plotColumns(options.plotWidth, options.plotHeight),
                                                    static_cast<double>(source->frames()) / sampleRate);
        ProgressBar progress(source->frames(), sampleRate, showProgress);
        auto& processor = *a->processor;
        a->frames = renderStream(processor, *source, *a->audio, options.blockSize, *a->input, *a->output, progress,
                                 [&](const BlockPosition& block) {
                                     a->trace->addBlock(processor, block.streamStart, block.frames, block.flush);
                                     if (plotted)
                                         a->recorder->addBlock(processor, block.streamStart, block.frames);
                                 },
                                 static_cast<float>(std::pow(10.0, -attenuationDb / 20.0)));
        progress.finish();
        return a;
    };

    std::unique_ptr<Attempt> kept;
    std::optional<TargetOutcome> target;
    if (! options.targetLufs)
    {
        kept = render(plan.settings, 0.0);
    }
    else
    {
        if (channels < 2)
            throw RenderError { exitUsageError, "--target works through the limiter's output trim, which cannot act: "
                                                "a mono file passes the processor untouched" };
        auto probe = createProcessor(layout, sampleRate, options.blockSize, state, plan.preset, plan.settings);
        checkTrimCanAct(*probe);
        const double startTrim = currentPlainValue(*probe, "limOutput");
        probe.reset();

        auto settings = plan.settings;
        settings.push_back({ "limOutput", 0.0f });
        target = searchOutputGain(*options.targetLufs, startTrim, [&](double gainDb) {
            // The previous render's temporary files go before the next one's,
            // which have the same names.
            kept.reset();
            const auto gain = splitOutputGain(gainDb);
            settings.back().value = static_cast<float>(gain.trimDb);
            kept = render(settings, gain.attenuationDb);
            return kept->output->integratedLufs();
        });
        if (! target->reached)
            throw RenderError { exitTargetUnreachable, unreachedTargetMessage(*target) };
    }

    RenderReport report;
    report.frames = kept->frames;
    // Either the header's promise was seen to be broken at the opening, or
    // the reading stopped before the frames it announced.
    report.inputCutShort = probeSource->cutShort() || kept->frames < announcedFrames;
    report.input = signalFigures(demo ? std::string() : task.inputPath, *kept->input);
    report.output = signalFigures(outputPath, *kept->output);
    std::string plotPng;
    if (plotted)
    {
        const PlotCaption caption { demo ? std::string("keldra demo programme")
                                         : std::filesystem::path(task.inputPath).filename().string(),
                                    channels,
                                    report.input.integratedLufs,
                                    report.input.truePeakDbtp,
                                    report.output.integratedLufs,
                                    report.output.truePeakDbtp,
                                    report.output.loudnessRangeLu };
        const auto image = drawRunPlot(kept->recorder->series(), caption, options.targetLufs,
                                       static_cast<double>(kept->frames) / sampleRate, options.plotWidth,
                                       options.plotHeight);
        kept->plotFile->write(pngBytes(image));
    }
    kept->commitFiles();
    if (report.inputCutShort)
        warn("\"" + task.inputPath + "\" ends before its header says (cut short); rendered the "
             + std::to_string(kept->frames) + " frames it holds");

    auto& processor = *kept->processor;
    report.container = format.container;
    report.sampleFormat = format.sampleFormat;
    report.channels = channels;
    report.layout = layout.getDescription().toStdString();
    report.sampleRate = sampleRate;
    report.latencySamples = processor.getLatencySamples();
    report.blockSize = options.blockSize;
    report.stages = kept->trace->summary();
    if (traced)
        report.metersFile = task.metersPath;
    if (plotted)
        report.plotFile = task.plotPath;
    report.target = target;
    if (plan.preset)
        report.preset = factoryPresetName(*plan.preset);
    if (plan.state)
        report.stateFile = options.statePath;
    report.parameters = parametersAsSet(processor, plan.settings);
    processor.releaseResources();
    return report;
}

} // namespace keldra::render
