#pragma once

#include "dsp/AutoLevel.h"
#include "dsp/ChainSettings.h"
#include "dsp/Compressor.h"
#include "dsp/CrestMeasurement.h"
#include "dsp/DeClipper.h"
#include "dsp/DspMath.h"
#include "dsp/DynamicEq.h"
#include "dsp/Limiter.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/MeterSnapshot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <vector>

namespace vmkd
{

// Instant attack, exponential release. blockPeak keeps the largest value of
// the current block, so that a clip lamp sees an over wherever in the block it
// fell, not only what is left of it after the release at the block's end.
struct PeakFollower
{
    float peak = 0.0f;
    float decay = 0.0f;
    float blockPeak = 0.0f;

    void take(float s) noexcept
    {
        const float a = std::abs(s);
        peak = a > peak ? a : peak * decay;
        blockPeak = std::max(blockPeak, peak);
    }
};

// One follower per channel slot.
using PeakFollowers = std::array<PeakFollower, maxChannels>;

// What a block writes to the host's buffer.
enum class OutputMode
{
    processed, // the chain's output
    dry,       // the input delayed by the chain's latency, times a gain
    delta      // dry minus processed: what the chain takes away or adds
};

// Per-block facts the host side works out and the chain needs.
struct BlockLayout
{
    int processedChannels = 2; // nCh: 1..12, never above the prepared count
    int meteredChannels = 2;   // n: min(host outputs, prepared count), unclamped
    int lfeChannel = -1;       // position of the LFE, or -1
    OutputMode mode = OutputMode::processed;
    bool levelMatched = false; // the dry output plays at the processed loudness
};

// All signal processing of one plug-in instance: the stages in their fixed
// order, a dry delay line that keeps the unprocessed signal aligned with the
// processed one, peak followers, the loudness meters, the crest measurement
// and the auto-handoff.
class MasteringChain
{
public:
    static constexpr int declipperDelay = DeClipper::delaySamples;
    static constexpr float peakReleaseSeconds = 0.35f;
    // The block-rate control work (auto-handoff, crest smoothing, level match)
    // runs on a period of the chain's own rather than on the host's blocks, so
    // that no host, buffer size or offline bounce changes what comes out. 512
    // samples at 48 kHz, the most common host block, which the per-period
    // constants were tuned for; scaled with the rate to stay about 10.7 ms.
    static constexpr int controlPeriodAt48k = 512;

    enum Stage { dynamicEqStage = 0, compressorStage = 1, limiterStage = 2 };

    ChainSettings settings;

    DeClipper deClipper;
    DynamicEq dynamicEq;
    AutoLevel autoLevel;
    Compressor compressor;
    Limiter limiter;

    PeakFollowers inputFollowers {};  // the channels as they enter
    PeakFollowers outputFollowers {}; // the channels as they leave

    LoudnessMeter inputMeter;     // before processing
    LoudnessMeter outputMeter;    // what the plug-in outputs
    LoudnessMeter processedMeter; // the chain's output before bypass/delta selection

    CrestMeasurement crest;
    MeterSnapshot meters;
    std::array<std::atomic<bool>, maxChannels> clipLatchIn {};
    std::array<std::atomic<bool>, maxChannels> clipLatchOut {};

    double sampleRate = 48000.0;
    int numChannels = 2;
    int controlPeriod = controlPeriodAt48k; // samples

    std::array<float, handoffStageCount> handoffOffsets {};
    std::array<float, handoffStageCount> handoffShares = handoffSharesAtRest;
    float requiredReduction = 0.0f;

    std::atomic<bool> integratedResetRequest { false };

    MasteringChain();

    void prepare(double fs, int channels);
    void reset() noexcept;

    // The per-block settings hand-over: a change of the auto-handoff flag
    // starts from the plain thresholds; then every stage gets its fields.
    void applySettings(const ChainSettings& snapshot) noexcept;
    void publishStageParameters() noexcept;

    int latencySamples() const noexcept { return dryLength; }
    static int controlPeriodFor(double sampleRate) noexcept;

    // Takes a pending integrated-loudness reset from the editor.
    void takeIntegratedResetRequest() noexcept;
    // What the auto-handoff reads at the start of a control period.
    struct HandoffReading
    {
        std::array<float, handoffStageCount> appliedDb {}; // what each stage takes away, in dB
        float inputPeakDb = -240.0f; // the loudest input of the last control period
        float smoothedCrestDb = 0.0f;
    };
    HandoffReading handoffReading() const noexcept;
    // Moves the auto-handoff offsets once, for a step of the given length, from
    // what the stages are doing now; process() calls it at the start of every
    // control period. The second form takes the reading from its caller.
    void updateHandoff(double stepSeconds) noexcept;
    void updateHandoff(double stepSeconds, const HandoffReading& reading) noexcept;

    // Runs numSamples frames in place on channels[0..layout.processedChannels-1],
    // doing the control work at the control period's boundaries wherever they
    // fall in the host's block.
    void process(float* const* channels, int numSamples, const BlockLayout& layout) noexcept;

    // The input delayed by exactly D samples, bit for bit, through the same
    // delay line; only the peak followers are fed (input side when asked).
    // The control period stands still: nothing its work follows is fed. A
    // chain at rest stays at rest over silence here too (negative zeros
    // before the first signal leave as +0).
    void processDry(float* const* channels, int numSamples, int channelCount, bool meterInput) noexcept;

    // A mono instance: its channel comes out as processDry gives it, bit for
    // bit D samples later, and is metered as a programme of its own (peaks,
    // crest, loudness in and out, the one channel counted once). No stage
    // runs, so neither the auto-handoff nor the level match moves; the crest
    // reading is smoothed on the control period as in process().
    void processMono(float* channel, int numSamples) noexcept;

    void updateMeters() noexcept;

    // The editor's clip-lamp reset.
    void clearClipLatches() noexcept;

private:
    // The unprocessed input, delayed by the latency: the limiter's look-ahead
    // plus the de-clipper's delay. One ring per channel, all sharing dryIndex:
    // dryDelay[c * dryLength + index].
    std::vector<float> dryDelay;
    int dryIndex = 0;
    int dryLength = 0; // the latency, in samples
    float blockInputPeakDb = -240.0f; // over the last control period

    // The running stretch of frames as the stages work on it: one planar
    // channel per processed channel, one control period long, channel c at
    // stageFrames[c * stageStride]. Channels 0 and 1 of the gathered input
    // and of what the plug-in outputs, as the loudness meters take them, live
    // beside it.
    std::vector<float> stageFrames;
    int stageStride = 0;
    std::array<float*, maxChannels> stageChannels {};
    std::vector<float> inputLeft, inputRight;
    std::vector<float> outputLeft, outputRight;

    // Since the last reset, the output meter has taken exactly the frames the
    // processed meter took (what the chain puts out unchanged, with neither
    // bypass nor delta), so it follows that meter's pass instead of making
    // one of its own, until the first frames in which the two differ.
    bool outputMeterFollows = true;

    // Nothing but digital silence has come in since the last reset. While it
    // lasts the chain stands still, as if the host had not called it yet:
    // otherwise its slow levels would head for their silence floors, a static
    // bell for its gain, and its counters (the control period, the auto
    // level's and the meters' 100 ms blocks, the crest window) would run on,
    // so that how long a host idles before an export changed the bounce.
    bool resting = true;
    int controlPosition = 0;     // samples into the running control period
    float periodInputPeak = 0.0f;
    float levelMatchGain = 1.0f; // from levelMatchOffset, fixed for a control period
    float lfeCeilingGain = 1.0f; // the LFE's hard clamp, from the limiter ceiling

    // The block's channel roles, worked out once per block.
    struct FrameRoles
    {
        int processed;     // nCh
        int metered;       // follower slots in use, at most 12
        int lfe;           // -1 when there is none in range
        bool stereoMeters; // channel 1 exists for the meters
        OutputMode mode;
        float dryGain;     // the running control period's level-match gain, or 1
    };

    FrameRoles rolesFor(const BlockLayout& layout) const noexcept;
    // Runs stretch(from, n) over frames start..numSamples-1 in pieces that end
    // at the control period's boundaries: beginPeriod() before the first
    // frame of each period, endControlPeriod() after its last.
    template <typename BeginPeriod, typename Stretch>
    void byControlPeriods(int start, int numSamples, BeginPeriod&& beginPeriod, Stretch&& stretch) noexcept;
    // While the chain rests: the block's leading frames that are silent in
    // all of the first `count` channels leave as the silence a chain at rest
    // puts out, and nothing moves; returns how many there were. The first
    // frame with a sample that is not zero ends the rest.
    int passRestingSilence(float* const* channels, int count, int numSamples) noexcept;
    // One stretch of at most one control period, channels[c] pointing at its
    // first frame, in passes over the whole stretch: the input gathered, the
    // input side metered, each stage in turn, the dry line, the LFE, the
    // output selection, the output side metered. Each stage, follower and
    // meter keeps its own state and reads no other, and the settings stay put
    // within a stretch, so every value is the one the per-sample order gives.
    void processStretch(float* const* channels, int n, const FrameRoles& roles) noexcept;
    void gatherInput(float* const* channels, int n, const FrameRoles& roles) noexcept;
    void meterInput(int n, const FrameRoles& roles) noexcept;
    void selectOutput(float* const* channels, int n, const FrameRoles& roles) noexcept;
    void meterOutput(float* const* channels, int n, const FrameRoles& roles) noexcept;
    // The output meter goes its own way from here on.
    void stopOutputMeterFollowing() noexcept;
    // Frames 0..n-1 of channels 0..count-1 swap places with the dry line:
    // each sample goes in, the one from D samples earlier comes out.
    void swapWithDryLine(float* const* channels, int n, int count) noexcept;
    void updatePeakMeters() noexcept;
    void updateClipLatches() noexcept;
    void beginControlPeriod() noexcept;
    void endControlPeriod() noexcept;
};

} // namespace vmkd
