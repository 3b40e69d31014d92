/*
 * Follows a render block by block from the meters the processor publishes. After each block
 * addBlock folds the current values into a running summary and, if a file was given, writes the
 * same meters as one JSON line. Both ways of output turn floats into JSON through shortestDecimal,
 * by way of meterNumber, so their digits match. The calls must come in stream order, since some
 * summary fields simply keep the last block's state.
 */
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

// The overloads keep a meter's kind in the trace: without the bool one, a switch would be promoted
// to int and print as 0 or 1.
Record traceValue(float value) { return meterNumber<Record>(value); }
Record traceValue(bool value) { return value; }
Record traceValue(int value) { return value; }

// count must not exceed the array's size, as the slots are read unchecked; the constructor clamps
// the channel count for this.
template <typename Value, size_t size>
Record firstSlots(const std::array<std::atomic<Value>, size>& values, int count)
{
    Record list = Record::array();
    for (int i = 0; i < count; ++i)
        list.push_back(traceValue(values[static_cast<size_t>(i)].load()));
    return list;
}

// Skips NaN and infinities, which would otherwise spoil the maximum for the rest of the render. As
// the fields start at 0, negative values never register.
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
    // Without a precision, to_chars writes the fewest digits that read back as the same float.
    // Parsing them as a double gives 0.1 for 0.1f, where a plain cast would print as
    // 0.10000000149011612.
    const auto written = std::to_chars(text, text + sizeof(text), value);
    double result = static_cast<double>(value);
    std::from_chars(text, written.ptr, result);
    return result;
}

MeterTrace::MeterTrace(int channelCount, double rate, int latencySamples, PartialTextFile* traceFile)
    : channels(std::clamp(channelCount, 0, vmkd::maxChannels)), sampleRate(rate), latency(latencySamples), file(traceFile)
{
}

void MeterTrace::addBlock(const VelmoraKeldraProcessor& processor, std::int64_t streamStart, int frames, bool flush)
{
    const auto& m = processor.getPublishedMeters();

    // Loaded once so that cut and boost judge the same value: -3.2 dB counts as a cut of 3.2 and
    // leaves the boost alone.
    const float deqGain = m.deqGainDb.load();
    keepLargest(stages.deqLargestCutDb, -deqGain);
    keepLargest(stages.deqLargestBoostDb, deqGain);
    const float autoLevelGain = m.autoLevelGainDb.load();
    // Compared by size but stored with its sign, so -4 dB replaces +3 dB.
    if (std::isfinite(autoLevelGain) && std::abs(autoLevelGain) > std::abs(stages.autoLevelLargestGainDb))
        stages.autoLevelLargestGainDb = autoLevelGain;
    keepLargest(stages.compLargestReductionDb, m.compGainReductionDb.load());
    keepLargest(stages.limLargestReductionDb, m.limGainReductionDb.load());
    keepLargest(stages.safeClipLargestDb, m.safeClipDb.load());
    stages.handoffActive = m.handoffActive.load();
    for (size_t stage = 0; stage < stages.handoffOffsetsDb.size(); ++stage)
        stages.handoffOffsetsDb[stage] = m.handoffOffsetsDb[stage].load();
    ++stages.blocks;

    if (file == nullptr)
        return;

    // Negative while the latency is still running out: with 512 samples at 48000 Hz the first
    // block starts at -512, which gives t = -0.0106667.
    const std::int64_t outputStart = streamStart - latency;
    const double seconds = static_cast<double>(outputStart) / sampleRate;
    Record record;
    // Dividing the whole number of steps rounds once, to the double nearest the short decimal.
    record["t"] = std::round(seconds * timeStepsPerSecond) / timeStepsPerSecond;
    record["start"] = outputStart;
    record["length"] = frames;
    record["flush"] = flush;
// VMKD_METER_FIELDS applies one of these macros to each meter, with the field's name as the JSON
// key, so a meter added to that list reaches the trace without a change here.
#define KELDRA_TRACE_VALUE(type, name, start, traced)                                                                \
    if (traced)                                                                                                        \
        record[#name] = traceValue(m.name.load());
#define KELDRA_TRACE_PER_CHANNEL(type, name, start) record[#name] = firstSlots(m.name, channels);
#define KELDRA_TRACE_PER_STAGE(type, name, start) record[#name] = firstSlots(m.name, vmkd::handoffStageCount);
    VMKD_METER_FIELDS(KELDRA_TRACE_VALUE, KELDRA_TRACE_PER_CHANNEL, KELDRA_TRACE_PER_STAGE)
#undef KELDRA_TRACE_VALUE
#undef KELDRA_TRACE_PER_CHANNEL
#undef KELDRA_TRACE_PER_STAGE

    line = record.dump();
    // dump without an indent puts no line breaks inside the object, so this one ends the record.
    line += '\n';
    file->write(line);
}

} // namespace keldra::render
