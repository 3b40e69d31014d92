#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

class VelmoraKeldraProcessor;

namespace keldra::render
{

class PartialTextFile;

// The largest gain changes of the stages over a render, as the processor
// published them after each block (so a peak inside a block counts only as far
// as it shows at the block's end). All in dB; 0 when a stage did nothing.
struct StageSummary
{
    float deqLargestCutDb = 0.0f;        // a positive number: how far the band went below 0 dB
    float deqLargestBoostDb = 0.0f;
    float autoLevelLargestGainDb = 0.0f; // the applied gain farthest from 0 dB, with its sign
    float compLargestReductionDb = 0.0f;
    float limLargestReductionDb = 0.0f;
    float safeClipLargestDb = 0.0f;
    bool handoffActive = false;          // "autoHandoff" was on in the last block
    std::array<float, 3> handoffOffsetsDb {}; // dynamic EQ, compressor, limiter, after the last block
    std::int64_t blocks = 0;
};

// Reads the processor's published meters after every block: keeps the stage
// summary and, given a file, writes one JSON object per block to it (JSON Lines).
class MeterTrace
{
public:
    // `latencySamples` places each block on the output timeline: the block fed
    // from stream position s writes output frame s - latency onwards.
    MeterTrace(int channels, double sampleRate, int latencySamples, PartialTextFile* file);

    // After each processBlock: `streamStart` counts every frame fed before this
    // block, flush silence included; `flush` marks a block holding silence fed
    // after the input's end.
    void addBlock(const VelmoraKeldraProcessor& processor, std::int64_t streamStart, int frames, bool flush);

    const StageSummary& summary() const noexcept { return stages; }

private:
    int channels;
    double sampleRate;
    int latency;
    PartialTextFile* file;
    StageSummary stages;
    std::string line;
};

// The double nearest to the shortest decimal that reads back as `value`, so
// that a float prints as "0.1" rather than as its exact binary expansion, and
// the trace and the report agree digit for digit. `value` must be finite.
double shortestDecimal(float value);

// A meter value for JSON: null when it is not finite.
template <typename Json>
Json meterNumber(float value)
{
    return std::isfinite(value) ? Json(shortestDecimal(value)) : Json(nullptr);
}

} // namespace keldra::render
