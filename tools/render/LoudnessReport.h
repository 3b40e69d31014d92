#pragma once

#include "MeterTrace.h"
#include "TargetSearch.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace keldra::render
{

// Integrated loudness, loudness range and true peak of a stream of interleaved
// frames, by libebur128. Channels are weighted by their place in the layout (LFE left out,
// side surrounds +1.5 dB), as the measurement standard asks.
class LoudnessMeasurement
{
public:
    LoudnessMeasurement(const juce::AudioChannelSet& layout, double sampleRate);
    ~LoudnessMeasurement();
    LoudnessMeasurement(const LoudnessMeasurement&) = delete;
    LoudnessMeasurement& operator=(const LoudnessMeasurement&) = delete;

    void add(const float* interleaved, size_t frames);

    // -inf for silence or for too little audio to measure.
    double integratedLufs() const;
    double truePeakDbtp() const;
    // EBU Tech 3342: the spread of the gated short-term loudness, 10th to 95th
    // percentile. 0 for a steady programme; -inf when nothing was measured.
    double loudnessRangeLu() const;

private:
    ebur128_state* state = nullptr;
    unsigned channels = 0;
};

struct SignalFigures
{
    std::string file; // empty for the demo programme
    double integratedLufs = 0.0;
    double truePeakDbtp = 0.0;
    double loudnessRangeLu = 0.0;
};

// True peak minus integrated loudness (dB): how much headroom the peaks take
// above the programme's loudness. Not finite when either figure is not.
double peakToLoudnessRatioDb(const SignalFigures& figures);

// The figures a measurement gives, under the file's name.
SignalFigures signalFigures(const std::string& file, const LoudnessMeasurement& measurement);

struct RenderReport
{
    SignalFigures input, output;
    std::string container;    // "WAV", "AIFF", ...
    std::string sampleFormat; // "float32", "pcm24", "pcm16"
    int channels = 0;
    std::string layout;       // the channel set the processor ran on
    double sampleRate = 0.0;
    std::int64_t frames = 0;
    bool inputCutShort = false; // the input held less than its header promised; frames counts what it held
    int latencySamples = 0;
    int blockSize = 0;
    std::optional<std::string> preset;
    std::optional<std::string> stateFile;
    // Every parameter a --set touched, as it stands after all settings:
    // ID, value in its own units, and the text a host shows.
    struct Parameter
    {
        std::string id;
        float value;
        std::string text;
    };
    std::vector<Parameter> parameters;
    StageSummary stages;
    std::optional<std::string> metersFile; // the trace written, if any
    std::optional<std::string> plotFile;   // the picture drawn, if any
    std::optional<TargetOutcome> target;   // the trim search of --target
};

void printTextReport(std::ostream& out, const RenderReport& report);

// "target -14.0 LUFS: output trim +3.4 dB, found in 3 renders"
std::string targetText(const TargetOutcome& outcome);

// One JSON object; unmeasurable figures (silence) are null.
std::string jsonReport(const RenderReport& report);

} // namespace keldra::render
