#pragma once

#include "AudioFiles.h"
#include "FileRender.h"
#include "LoudnessMeasurement.h"
#include "MeterTrace.h"
#include "RunPlot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VelmoraKeldraProcessor;

namespace keldra::render
{

// One full render of a file, its outputs written under temporary names:
// committed when it is the render to keep, removed with it otherwise.
struct Attempt
{
    std::unique_ptr<VelmoraKeldraProcessor> processor;
    // The input's is the same for every attempt of a job: measured once.
    std::shared_ptr<const LoudnessMeasurement> input;
    std::unique_ptr<LoudnessMeasurement> output;
    // The written file read back (decoded, for a lossy container), when the
    // delivery is judged on it; otherwise the output as it was written.
    std::unique_ptr<LoudnessMeasurement> written;
    std::optional<PartialTextFile> traceFile, plotFile;
    std::unique_ptr<PartialOutputFile> audio;
    std::unique_ptr<MeterTrace> trace;
    std::unique_ptr<RunRecorder> recorder;
    std::int64_t frames = 0;
    bool inputEndedEarly = false;

    ~Attempt();
    // What a receiver of the file measures.
    const LoudnessMeasurement& delivered() const { return written ? *written : *output; }
    // Errors of any file surface when it closes; only then is anything renamed.
    void commitFiles();
};

// One input made ready to render: where it comes from, at which rate the
// processor runs, where its outputs go and in which format. Making it checks
// everything that can be checked before any audio runs.
class RenderJob
{
public:
    RenderJob(const RenderOptions& options, const RenderPlan& plan, const FileTask& task);

    // A processor with these settings, for reading what they amount to.
    std::unique_ptr<VelmoraKeldraProcessor> probe(const std::vector<ParameterSetting>& settings) const;

    // Refuses a loudness target that the limiter's output trim cannot reach
    // under these settings (limiter off, bypass, delta listen, a mono file).
    void checkTrimCanAct(const std::vector<ParameterSetting>& settings) const;

    // Renders the file once; `attenuationDb` is applied after the processor.
    // The input is measured by the first render that completes; the renders
    // of one job run one at a time.
    std::unique_ptr<Attempt> render(const std::vector<ParameterSetting>& settings, double attenuationDb) const;

    // Draws the plot of the attempt kept, commits its files and reports it.
    RenderReport finish(Attempt& kept) const;

    const FileTask& task() const noexcept { return fileTask; }
    const std::string& outputPath() const noexcept { return output; }

private:
    std::unique_ptr<AudioSource> openSource() const;
    bool showsProgress(const AudioSource& source) const;
    void drawPlot(Attempt& kept, const RenderReport& report) const;

    const RenderOptions& options;
    const RenderPlan& plan;
    FileTask fileTask;
    std::string output;
    int channels = 0;
    double sourceRate = 0.0, sampleRate = 0.0;
    bool sourceCutShort = false;
    std::int64_t announcedFrames = 0;
    OutputFormat format;
    std::vector<int> channelMap;
    juce::AudioChannelSet layout;
    mutable std::shared_ptr<const LoudnessMeasurement> measuredInput;
};

} // namespace keldra::render
