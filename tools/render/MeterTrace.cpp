#include "MeterTrace.h"

#include "AudioFiles.h"

#include "processor/PluginProcessor.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace keldra::render
{
namespace
{
using Record = nlohmann::ordered_json; // fields in the order a reader expects them

// Block times to 0.1 us: distinct for blocks of one sample up to several MHz,
// and short to print.
constexpr double timeStepsPerSecond = 1e7;

template <typename Value, size_t size>
Record firstChannels(const std::array<std::atomic<Value>, size>& values, int channels)
{
    Record list = Record::array();
    for (int c = 0; c < channels; ++c)
    {
        const auto v = values[static_cast<size_t>(c)].load();
        if constexpr (std::is_same_v<Value, float>)
            list.push_back(meterNumber<Record>(v));
        else
            list.push_back(v);
    }
    return list;
}

void keepLargest(float& largest, float value)
{
    if (std::isfinite(value))
        largest = std::max(largest, value);
}
} // namespace

double shortestDecimal(float value)
{
    value += 0.0f; // -0 prints as 0
    char text[32];
    const auto written = std::to_chars(text, text + sizeof(text), value);
    double result = static_cast<double>(value);
    std::from_chars(text, written.ptr, result);
    return result;
}

MeterTrace::MeterTrace(int channelCount, double rate, int latencySamples, PartialTextFile* traceFile)
    : channels(std::clamp(channelCount, 0, 12)), sampleRate(rate), latency(latencySamples), file(traceFile)
{
}

void MeterTrace::addBlock(const VelmoraKeldraProcessor& processor, std::int64_t streamStart, int frames, bool flush)
{
    const auto& m = processor.getPublishedMeters();
    const auto& offsets = processor.getChain().handoffOffsets;

    const float deqGain = m.deqGainDb.load();
    keepLargest(stages.deqLargestCutDb, -deqGain);
    keepLargest(stages.deqLargestBoostDb, deqGain);
    const float autoLevelGain = m.autoLevelGainDb.load();
    if (std::isfinite(autoLevelGain) && std::abs(autoLevelGain) > std::abs(stages.autoLevelLargestGainDb))
        stages.autoLevelLargestGainDb = autoLevelGain;
    keepLargest(stages.compLargestReductionDb, m.compGainReductionDb.load());
    keepLargest(stages.limLargestReductionDb, m.limGainReductionDb.load());
    keepLargest(stages.safeClipLargestDb, m.safeClipDb.load());
    stages.handoffActive = m.handoffActive.load();
    stages.handoffOffsetsDb = offsets;
    ++stages.blocks;

    if (file == nullptr)
        return;

    const std::int64_t outputStart = streamStart - latency;
    const double seconds = static_cast<double>(outputStart) / sampleRate;
    Record record;
    // Dividing the whole number of steps rounds once, to the double nearest the short decimal.
    record["t"] = std::round(seconds * timeStepsPerSecond) / timeStepsPerSecond;
    record["start"] = outputStart;
    record["length"] = frames;
    record["flush"] = flush;
    record["momentaryIn"] = meterNumber<Record>(m.momentaryIn.load());
    record["shortTermIn"] = meterNumber<Record>(m.shortTermIn.load());
    record["integratedIn"] = meterNumber<Record>(m.integratedIn.load());
    record["momentaryOut"] = meterNumber<Record>(m.momentaryOut.load());
    record["shortTermOut"] = meterNumber<Record>(m.shortTermOut.load());
    record["integratedOut"] = meterNumber<Record>(m.integratedOut.load());
    record["peakInDb"] = firstChannels(m.peakInDb, channels);
    record["peakOutDb"] = firstChannels(m.peakOutDb, channels);
    record["clipIn"] = firstChannels(m.clipIn, channels);
    record["clipOut"] = firstChannels(m.clipOut, channels);
    record["deqGainDb"] = meterNumber<Record>(deqGain);
    record["deqDetectorDb"] = meterNumber<Record>(m.deqDetectorDb.load());
    record["deqFrequency"] = meterNumber<Record>(m.deqFrequency.load());
    record["autoLevelGainDb"] = meterNumber<Record>(autoLevelGain);
    record["autoLevelHolding"] = m.autoLevelHolding.load();
    record["compGainReductionDb"] = meterNumber<Record>(m.compGainReductionDb.load());
    record["limGainReductionDb"] = meterNumber<Record>(m.limGainReductionDb.load());
    record["safeClipDb"] = meterNumber<Record>(m.safeClipDb.load());
    record["crestDb"] = meterNumber<Record>(m.crestDb.load());
    record["crestValid"] = m.crestValid.load();
    record["handoffActive"] = stages.handoffActive;
    record["handoffShare"] = firstChannels(m.handoffShare, 3);
    Record offsetList = Record::array();
    for (const float offset : offsets)
        offsetList.push_back(meterNumber<Record>(offset));
    record["handoffOffsetsDb"] = std::move(offsetList);
    record["deClipActive"] = m.deClipActive.load();

    line = record.dump();
    line += '\n';
    file->write(line);
}

} // namespace keldra::render
