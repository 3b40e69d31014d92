/*
 * Renders one input through the processor, measures the result and puts the finished files in
 * place. The constructor opens the input once to settle channels, rates, output name and format,
 * and refuses clashing paths before audio runs. render() then builds an Attempt with its own
 * processor, meters and partial files; it can be called again with other settings or another
 * attenuation, and the job shares the input's measurement between those calls. finish() takes the
 * Attempt to keep, fills the report, draws the plot and commits the files, so nothing is committed
 * for an Attempt that is not passed to it.
 */
#include "RenderJob.h"

#include "DemoProgramme.h"
#include "ProgressBar.h"
#include "Renderer.h"
#include "ResampledSource.h"
#include "Workers.h"

#include "dsp/DspMath.h"
#include "processor/PluginProcessor.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace keldra::render
{
namespace
{
constexpr const char* demoOutputName = "keldra-demo.wav";
// Shorter renders finish before a bar would be worth drawing.
constexpr double progressMinimumSeconds = 10.0;
constexpr std::int64_t readBackBlockFrames = 8192;

// Compares the files themselves, not their names, so a link to the input or another spelling of
// its path is caught as well. An output that does not exist yet cannot be the input.
bool samePath(const std::string& a, const std::string& b)
{
    std::error_code error;
    return std::filesystem::exists(b, error) && std::filesystem::equivalent(a, b, error);
}

// Also for paths of files that do not exist yet.
bool samePlace(const std::string& a, const std::string& b)
{
    // Links are resolved in the part of a path that exists and the rest is normalised as text, so
    // "./a.wav" and "a.wav" match before either file is there.
    std::error_code error;
    // Absolute first: a relative path with no existing part is left as it is.
    const auto first = std::filesystem::weakly_canonical(std::filesystem::absolute(a), error);
    const auto second = std::filesystem::weakly_canonical(std::filesystem::absolute(b), error);
    return ! error && first == second;
}

// An empty path stands for the demo programme, the same sign the rest of the job tests. The
// samples are moved into the source, which then owns them.
std::unique_ptr<AudioSource> openFileOrDemo(const std::string& inputPath)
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
// blocksWhenOn is the switch position that stops the trim: the limiter blocks when off, the other
// two when on. The first match in this order supplies the reason shown.
constexpr TrimBlocker trimBlockers[] = {
    { "limOn", false, "the limiter is off (limOn)" },
    { "bypass", true, "the internal bypass is on" },
    { "deltaListen", true, "delta listen is on" },
};

// Refuses outputs that would overwrite the input or one another.
void checkOutputPaths(const FileTask& task, const std::string& outputPath)
{
    // The demo has no input file to protect, so its outputs are compared with one another alone.
    const bool demo = task.inputPath.empty();
    if (! demo && samePath(task.inputPath, outputPath))
        throw RenderError { exitUsageError, "the output \"" + outputPath + "\" is the input file" };
    const bool traced = ! task.metersPath.empty();
    if (traced && ! demo && samePath(task.inputPath, task.metersPath))
        throw RenderError { exitUsageError, "the meter trace \"" + task.metersPath + "\" is the input file" };
    // Outputs are compared by place, since neither may exist yet; a comparison of existing files
    // would miss two equal new names.
    if (traced && samePlace(outputPath, task.metersPath))
        throw RenderError { exitUsageError, "the meter trace \"" + task.metersPath + "\" is the output file" };
    const bool plotted = ! task.plotPath.empty();
    if (plotted && ! demo && samePath(task.inputPath, task.plotPath))
        throw RenderError { exitUsageError, "the plot \"" + task.plotPath + "\" is the input file" };
    if (plotted && (samePlace(outputPath, task.plotPath) || (traced && samePlace(task.metersPath, task.plotPath))))
        throw RenderError { exitUsageError, "the plot \"" + task.plotPath + "\" is another output of the render" };
}

// Every --set as it ended up; a parameter set twice is reported once.
std::vector<RenderReport::Parameter> parametersAsSet(VelmoraKeldraProcessor& processor,
                                                     const std::vector<ParameterSetting>& settings)
{
    // The values are read back from the processor, not copied from the settings, so the report
    // shows what a later setting or the parameter's own range made of them.
    std::vector<RenderReport::Parameter> parameters;
    for (const auto& setting : settings)
    {
        const RenderReport::Parameter entry { setting.id, currentPlainValue(processor, setting.id),
                                              currentValueText(processor, setting.id) };
        // A repeated ID reads the same final value both times, so limOn=1 followed by limOn=0
        // yields one entry, off, at the place of its first mention.
        auto existing = std::find_if(parameters.begin(), parameters.end(),
                                     [&](const auto& p) { return p.id == entry.id; });
        if (existing != parameters.end())
            *existing = entry;
        else
            parameters.push_back(entry);
    }
    return parameters;
}

// The written file as a player reads it: decoded, for a lossy container.
std::unique_ptr<LoudnessMeasurement> measureWrittenFile(const std::string& path, const std::string& shownName,
                                                        bool measureBeside)
{
    // The path may be a temporary one, so messages use shownName, the name the user knows.
    // Channels and rate come from the file itself, not from the job.
    SoundFileSource file(path);
    const auto layout = layoutForChannels(file.channels());
    auto measurement = std::make_unique<LoudnessMeasurement>(layout, file.sampleRate());
    const auto analysis = analysisInto(*measurement, file.channels(), measureBeside);
    std::vector<float> block(static_cast<size_t>(readBackBlockFrames * file.channels()));
    // Ends at a read of zero frames. The last block is usually short, so the count returned is
    // passed on, not the buffer's size.
    while (const auto got = file.read(block.data(), readBackBlockFrames))
        analysis->add(block.data(), static_cast<size_t>(got));
    // The analysis feeds the measurement, so it has to be finished before the measurement is
    // handed out.
    analysis->finish();
    // Without this test a truncated file would yield plausible figures for just a part of the
    // audio.
    if (file.endedEarly())
        throw RenderError { exitRuntimeError, "\"" + shownName + "\" reads back shorter than it was written" };
    return measurement;
}
} // namespace

Attempt::~Attempt() = default;

// Trace and plot are finished before the first commit, so an error while completing either of them
// leaves the audio uncommitted too. Both are optional; the audio is opened by each render().
void Attempt::commitFiles()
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

RenderJob::RenderJob(const RenderOptions& renderOptions, const RenderPlan& renderPlan, const FileTask& task)
    : options(renderOptions), plan(renderPlan), fileTask(task)
{
    // Opened for its description alone and closed when the constructor ends; render() opens a
    // source of its own.
    const auto source = openFileOrDemo(task.inputPath);
    channels = source->channels();
    sourceRate = source->sampleRate();
    sampleRate = options.sampleRate ? static_cast<double>(*options.sampleRate) : sourceRate;
    sourceCutShort = source->cutShort();
    // The length in frames at the output rate: 44100 frames at 44.1 kHz become 48000 at 48 kHz.
    // With equal rates the count is taken over without arithmetic.
    announcedFrames = sampleRate == sourceRate ? source->frames()
                                               : std::llround(static_cast<double>(source->frames()) * sampleRate / sourceRate);
    if (channels > vmkd::maxChannels)
        throw RenderError { exitRuntimeError, "\"" + task.inputPath + "\" has " + std::to_string(channels)
                                                  + " channels; the processor takes 1 to "
                                                  + std::to_string(vmkd::maxChannels) };
    const bool demo = task.inputPath.empty();
    output = ! task.outputPath.empty() ? task.outputPath
             : demo                    ? std::string(demoOutputName)
                                       : defaultOutputPath(task.inputPath);
    checkOutputPaths(task, output);
    // Needs the channels, rate and length settled above, so that a combination the container
    // cannot hold is refused before time is spent on rendering.
    format = chooseOutputFormat({ output, options.container, options.bits, options.dither, source->containerFormat(),
                                  channels, sampleRate, announcedFrames });
    channelMap = source->channelMap();
    layout = layoutForChannels(channels);
}

// Each render reads from a newly opened source and so starts at the first frame. Equal rates
// bypass the resampler.
std::unique_ptr<AudioSource> RenderJob::openSource() const
{
    auto source = openFileOrDemo(fileTask.inputPath);
    if (sampleRate == sourceRate)
        return source;
    return std::make_unique<ResampledSource>(std::move(source), sampleRate);
}

// Builds a new processor from the plan's state and preset plus the given settings, so nothing that
// one render leaves in a processor reaches the next. A null state pointer stands for a plan
// without one.
std::unique_ptr<VelmoraKeldraProcessor> RenderJob::probe(const std::vector<ParameterSetting>& settings) const
{
    return createProcessor(layout, sampleRate, options.blockSize, plan.state ? &*plan.state : nullptr, plan.preset,
                           settings);
}

// The switches are read from a processor set up as for the render, not from the settings list,
// because a state or a preset can turn the limiter off as well.
void RenderJob::checkTrimCanAct(const std::vector<ParameterSetting>& settings) const
{
    const std::string refusal = std::string(plan.profile != nullptr ? "--deliver" : "--target")
                                + " works through the limiter's output trim, which cannot act: ";
    if (channels < 2)
        throw RenderError { exitUsageError, refusal + "a mono file passes the processor untouched" };
    const auto processor = probe(settings);
    // A value above one half counts as on. limOn at 0 compares false with false and refuses; at 1
    // it compares true with false and passes.
    for (const auto& blocker : trimBlockers)
        if ((currentPlainValue(*processor, blocker.id) > 0.5f) == blocker.blocksWhenOn)
            throw RenderError { exitUsageError, refusal + blocker.reason };
}

// The task's permission and --quiet come first. An explicit progress option then shows the bar
// unconditionally; otherwise stderr must be a terminal and the audio longer than the minimum, at
// 48 kHz more than 480000 frames.
bool RenderJob::showsProgress(const AudioSource& source) const
{
    return fileTask.progressAllowed && ! options.quiet
           && (options.progress
               || (::isatty(STDERR_FILENO) != 0
                   && static_cast<double>(source.frames()) / sampleRate > progressMinimumSeconds));
}

std::unique_ptr<Attempt> RenderJob::render(const std::vector<ParameterSetting>& settings, double attenuationDb) const
{
    auto a = std::make_unique<Attempt>();
    auto source = openSource();
    a->processor = probe(settings);
    // A search renders the same input again and again: its figures come from
    // the first render, the later ones measure only what they make.
    auto inputToMeasure = measuredInput ? nullptr : std::make_unique<LoudnessMeasurement>(layout, sampleRate);
    a->output = std::make_unique<LoudnessMeasurement>(layout, sampleRate);
    // Every file is opened before any audio runs, so a path that cannot be
    // written fails the render at once; a failure later removes them all.
    if (! fileTask.metersPath.empty())
        a->traceFile.emplace(fileTask.metersPath);
    if (! fileTask.plotPath.empty())
        a->plotFile.emplace(fileTask.plotPath);
    a->audio = std::make_unique<PartialOutputFile>(output, format, channels, sampleRate, channelMap);
    // Read after the settings are in the processor, since its latency may depend on them. Trace
    // and recorder get the same figure, so both place a block at the same time.
    const int latency = std::max(0, a->processor->getLatencySamples());
    // The trace runs even when no file was asked for, because finish() takes the stage summary
    // from it; the null pointer just leaves out the writing.
    a->trace = std::make_unique<MeterTrace>(channels, sampleRate, latency, a->traceFile ? &*a->traceFile : nullptr);
    a->recorder = std::make_unique<RunRecorder>(sampleRate, latency, -attenuationDb,
                                                plotColumns(options.plotWidth, options.plotHeight),
                                                static_cast<double>(source->frames()) / sampleRate);
    ProgressBar progress(source->frames(), sampleRate, showsProgress(*source));
    auto& processor = *a->processor;
    const bool plotted = a->plotFile.has_value();
    const bool measureBeside = measuresBesideProcessing(fileTask.rendersAtOnce);
    // The attenuation goes in as a linear factor: 6 dB gives 10^(-6/20), about 0.501, and 0 dB
    // gives 1. The recorder was given the same figure in decibels. The callback reads the meters
    // block by block, while the processor still holds the values of that block.
    a->frames = renderStream(processor, *source, *a->audio, options.blockSize, inputToMeasure.get(), *a->output, progress,
                             [&](const BlockPosition& block) {
                                 a->trace->addBlock(processor, block.streamStart, block.frames, block.flush);
                                 if (plotted)
                                     a->recorder->addBlock(processor, block.streamStart, block.frames);
                             },
                             static_cast<float>(std::pow(10.0, -attenuationDb / 20.0)),
                             measureBeside);
    progress.finish();
    // Stored once the stream has run to its end, so a render that throws leaves no half-filled
    // measurement for the next one. render() is const yet writes this shared member, so calls on
    // one job have to follow one another.
    if (inputToMeasure)
        measuredInput = std::move(inputToMeasure);
    a->input = measuredInput;
    a->inputEndedEarly = source->endedEarly();
    if (plan.profile != nullptr || format.lossy)
    {
        // The file must be complete before it is read back, and it still has its temporary name
        // because nothing is committed yet.
        a->audio->finish();
        a->written = measureWrittenFile(a->audio->temporaryPath(), output, measureBeside);
    }
    return a;
}

// The caption prefers the figures of the file read back over those of the samples sent to it, and
// the time axis uses the frames actually rendered, not the announced ones.
void RenderJob::drawPlot(Attempt& kept, const RenderReport& report) const
{
    const bool demo = fileTask.inputPath.empty();
    const auto& shown = report.written ? *report.written : report.output;
    const PlotCaption caption { demo ? std::string("keldra demo programme")
                                     : std::filesystem::path(fileTask.inputPath).filename().string(),
                                channels,
                                report.input.integratedLufs,
                                report.input.truePeakDbtp,
                                shown.integratedLufs,
                                shown.truePeakDbtp,
                                shown.loudnessRangeLu };
    const auto image = drawRunPlot(kept.recorder->series(), caption, plan.targetLufs,
                                   static_cast<double>(kept.frames) / sampleRate, options.plotWidth, options.plotHeight);
    kept.plotFile->write(pngBytes(image));
}

// The order matters: figures first, then the plot that quotes them, then the commit. The settings
// are read from the kept processor before its resources are released.
RenderReport RenderJob::finish(Attempt& kept) const
{
    const bool demo = fileTask.inputPath.empty();
    RenderReport report;
    report.frames = kept.frames;
    // Either the header's promise was seen to be broken at the opening, or
    // the reading stopped before the frames it announced.
    report.inputCutShort = sourceCutShort || kept.inputEndedEarly;
    report.input = signalFigures(demo ? std::string() : fileTask.inputPath, *kept.input);
    report.output = signalFigures(output, *kept.output);
    if (kept.written)
    {
        report.written = signalFigures(output, *kept.written);
        // A lossless file read back for a delivery profile has figures here too, but leaves this
        // flag false.
        report.writtenDecoded = format.lossy;
    }
    // Has to come before commitFiles(), which finishes the plot file.
    if (kept.plotFile)
        drawPlot(kept, report);
    kept.commitFiles();
    // Follows the commit, so the message that the frames were rendered does not appear for files
    // that failed to get into place.
    if (report.inputCutShort)
        warn("\"" + fileTask.inputPath + "\" ends before its header says (cut short); rendered the "
             + std::to_string(kept.frames) + " frames it holds");

    auto& processor = *kept.processor;
    report.container = format.container;
    report.sampleFormat = format.sampleFormat;
    report.channels = channels;
    report.layout = layout.getDescription().toStdString();
    report.sampleRate = sampleRate;
    report.sourceSampleRate = sourceRate;
    report.latencySamples = processor.getLatencySamples();
    report.blockSize = options.blockSize;
    report.stages = kept.trace->summary();
    if (! fileTask.metersPath.empty())
        report.metersFile = fileTask.metersPath;
    if (kept.plotFile)
        report.plotFile = fileTask.plotPath;
    if (plan.preset)
        report.preset = factoryPresetName(*plan.preset);
    if (plan.state)
        report.stateFile = options.statePath;
    report.parameters = parametersAsSet(processor, plan.settings);
    processor.releaseResources();
    return report;
}

} // namespace keldra::render
