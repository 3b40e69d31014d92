#pragma once

#include "DeliveryVerdict.h"
#include "LoudnessMeasurement.h"
#include "MeterTrace.h"
#include "TargetSearch.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace keldra::render
{

// One pass of a delivery: the target search at one limiter ceiling, and the
// largest true peak of what it wrote.
struct DeliveryRound
{
    double ceilingDb = 0.0;
    double truePeakDbtp = 0.0;
    size_t renders = 0;
};

// How a --deliver render met its profile.
struct DeliveryReport
{
    DeliveryVerdict verdict;
    std::vector<DeliveryRound> rounds; // the last one made the file
    double ceilingDb = 0.0;            // the limiter's ceiling of the file
    size_t renders = 0;                // over all rounds
};

struct RenderReport
{
    SignalFigures input, output;
    // The output file read back after it was written (decoded, for a lossy
    // container): measured with a delivery profile or a lossy container.
    std::optional<SignalFigures> written;
    bool writtenDecoded = false;
    std::string container;    // "WAV", "AIFF", ...
    std::string sampleFormat; // "float32", "pcm24", "pcm16"
    int channels = 0;
    std::string layout;       // the channel set the processor ran on
    double sampleRate = 0.0;       // the processor's and the output's
    double sourceSampleRate = 0.0; // the input's, before --rate resampled it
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
    std::optional<TargetOutcome> target;   // the trim search of --target (its last round, for --deliver)
    std::optional<DeliveryReport> delivery;
};

void printTextReport(std::ostream& out, const RenderReport& report);

// Parts of the report that the album's report shares.
void printFiguresTable(std::ostream& out, const RenderReport& report);
void printDelivery(std::ostream& out, const DeliveryReport& delivery);

// "target -14.0 LUFS: output trim +3.4 dB, found in 3 renders"
std::string targetText(const TargetOutcome& outcome);

// One JSON object; unmeasurable figures (silence) are null.
std::string jsonReport(const RenderReport& report);

} // namespace keldra::render
