#include "dsp/MasteringChain.h"

#include "dsp/StageSettings.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vmkd
{
namespace
{
// The samples each follower slot takes: channel 0 in slot 0, channel 1 in
// slot 1 (channel 0 again when there is no second channel), channels 2 and up
// in their own slots. Two slots at least; returns how many.
int followerSources(const float* const* channels, int count, bool stereo,
                    std::array<const float*, maxChannels>& sources) noexcept
{
    sources[0] = channels[0];
    sources[1] = stereo ? channels[1] : channels[0];
    for (int c = 2; c < count; ++c)
        sources[static_cast<size_t>(c)] = channels[c];
    return std::max(count, 2);
}

#if VMKD_SSE2
// |x| for a finite x, 0 for a non-finite one: finiteOrZero, then abs.
inline __m128 finiteMagnitude(__m128 x) noexcept
{
    const __m128 magnitude = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    // NaN compares false and infinity is above the largest float.
    return _mm_and_ps(magnitude, _mm_cmple_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::max())));
}

// Four followers in the lanes of a vector, each lane doing exactly what
// PeakFollower::take does, branch-free: on programme material the louder
// sample is a coin toss that a branch would mispredict.
struct FollowerLanes
{
    __m128 peak, blockPeak, decay;

    void take(__m128 x) noexcept
    {
        const __m128 a = finiteMagnitude(x);
        const __m128 louder = _mm_cmpgt_ps(a, peak);
        peak = _mm_or_ps(_mm_and_ps(louder, a), _mm_andnot_ps(louder, _mm_mul_ps(peak, decay)));
        blockPeak = _mm_max_ps(peak, blockPeak); // std::max(blockPeak, peak): no NaN gets here
    }
};

// V vectors of four followers over frames 0..n-1, followers[g] taking
// sources[g]. sources holds 4 * V pointers; the lanes past `slots` follow a
// copy whose result is dropped.
template <int V>
void followVectors(PeakFollower* const* followers, const float* const* sources, int slots, int n) noexcept
{
    alignas(16) float peak[4 * V] = {}, blockPeak[4 * V] = {}, decay[4 * V] = {};
    for (int g = 0; g < slots; ++g)
    {
        peak[g] = followers[g]->peak;
        blockPeak[g] = followers[g]->blockPeak;
        decay[g] = followers[g]->decay;
    }
    FollowerLanes lanes[V];
    for (int v = 0; v < V; ++v)
        lanes[v] = { _mm_load_ps(peak + 4 * v), _mm_load_ps(blockPeak + 4 * v), _mm_load_ps(decay + 4 * v) };

    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int v = 0; v < V; ++v)
        {
            const float* const* s = sources + 4 * v;
            __m128 f0 = _mm_loadu_ps(s[0] + i), f1 = _mm_loadu_ps(s[1] + i);
            __m128 f2 = _mm_loadu_ps(s[2] + i), f3 = _mm_loadu_ps(s[3] + i);
            _MM_TRANSPOSE4_PS(f0, f1, f2, f3); // now one frame per vector
            lanes[v].take(f0);
            lanes[v].take(f1);
            lanes[v].take(f2);
            lanes[v].take(f3);
        }
    for (; i < n; ++i)
        for (int v = 0; v < V; ++v)
        {
            const float* const* s = sources + 4 * v;
            lanes[v].take(_mm_setr_ps(s[0][i], s[1][i], s[2][i], s[3][i]));
        }

    for (int v = 0; v < V; ++v)
    {
        _mm_store_ps(peak + 4 * v, lanes[v].peak);
        _mm_store_ps(blockPeak + 4 * v, lanes[v].blockPeak);
    }
    for (int g = 0; g < slots; ++g)
    {
        followers[g]->peak = peak[g];
        followers[g]->blockPeak = blockPeak[g];
    }
}
#else
// G followers over frames 0..n-1, working on local copies so that their
// peaks stay in registers; G independent followers side by side also keep the
// processor busy while each waits on its own sample-to-sample dependency.
template <int G>
void followGroup(PeakFollower* followers, const float* const* sources, int n) noexcept
{
    PeakFollower local[G];
    for (int g = 0; g < G; ++g)
        local[g] = followers[g];
    for (int i = 0; i < n; ++i)
        for (int g = 0; g < G; ++g)
            local[g].take(finiteOrZero(sources[g][i]));
    for (int g = 0; g < G; ++g)
        followers[g] = local[g];
}
#endif

// Feeds frames 0..n-1 of the first `count` channels to their followers (see
// followerSources), a non-finite sample as silence.
void followBlock(PeakFollowers& followers, const float* const* channels, int n, int count, bool stereo) noexcept
{
    std::array<const float*, maxChannels> sources {};
    const int slots = followerSources(channels, count, stereo, sources);
#if VMKD_SSE2
    std::array<PeakFollower*, maxChannels> slotFollowers {};
    for (int g = 0; g < slots; ++g)
        slotFollowers[static_cast<size_t>(g)] = &followers[static_cast<size_t>(g)];
    for (int g = slots; g < maxChannels; ++g)
        sources[static_cast<size_t>(g)] = sources[0];
    // All of them in one loop, so that the vectors' dependency chains overlap.
    if (slots <= 4)
        followVectors<1>(slotFollowers.data(), sources.data(), slots, n);
    else if (slots <= 8)
        followVectors<2>(slotFollowers.data(), sources.data(), slots, n);
    else
        followVectors<3>(slotFollowers.data(), sources.data(), slots, n);
#else
    int slot = 0;
    for (; slot + 4 <= slots; slot += 4)
        followGroup<4>(&followers[static_cast<size_t>(slot)], &sources[static_cast<size_t>(slot)], n);
    switch (slots - slot)
    {
        case 3: followGroup<3>(&followers[static_cast<size_t>(slot)], &sources[static_cast<size_t>(slot)], n); break;
        case 2: followGroup<2>(&followers[static_cast<size_t>(slot)], &sources[static_cast<size_t>(slot)], n); break;
        case 1: followGroup<1>(&followers[static_cast<size_t>(slot)], &sources[static_cast<size_t>(slot)], n); break;
        default: break;
    }
#endif
}

// The followers of slots 0 and 1 on both sides, in and out, over frames
// 0..n-1 of the two pairs of channels (each pair as followerSources gives
// it): as followBlock() on each side, but the four in the lanes of one
// vector, where each side alone would leave two lanes idle.
void followBothSides(PeakFollowers& in, const float* const* inPair, PeakFollowers& out, const float* const* outPair,
                     int n) noexcept
{
#if VMKD_SSE2
    PeakFollower* const followers[4] = { &in[0], &in[1], &out[0], &out[1] };
    const float* const sources[4] = { inPair[0], inPair[1], outPair[0], outPair[1] };
    followVectors<1>(followers, sources, 4, n);
#else
    followBlock(in, inPair, n, 2, true);
    followBlock(out, outPair, n, 2, true);
#endif
}

// out[i] = finiteOrZero(in[i]) for i < n; returns the largest |out[i]|, or
// peak if that is larger. All values compared are finite and not negative, so
// the largest one is the same in whichever order they are compared.
float copyFinite(const float* in, float* out, int n, float peak) noexcept
{
    int i = 0;
#if VMKD_SSE2
    const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    __m128 peaks = _mm_set1_ps(peak);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps(in + i);
        const __m128 magnitude = _mm_and_ps(x, magnitudeMask);
        // NaN compares false and infinity is above the largest float: both become 0.
        const __m128 finite = _mm_cmple_ps(magnitude, largest);
        _mm_storeu_ps(out + i, _mm_and_ps(x, finite));
        peaks = _mm_max_ps(peaks, _mm_and_ps(magnitude, finite));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peaks);
    peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
    for (; i < n; ++i)
    {
        out[i] = finiteOrZero(in[i]);
        peak = std::max(peak, std::abs(out[i]));
    }
    return peak;
}

// The slot of the loudest of the first `count` peaks, and its level; the
// first of equal channels wins, and nothing at or below the floor counts.
void findLoudest(const std::array<float, maxChannels>& peaksDb, int count, float& loudestDb, int& channel) noexcept
{
    loudestDb = MeterSnapshot::silentDb;
    channel = -1;
    for (int c = 0; c < count; ++c)
        if (peaksDb[static_cast<size_t>(c)] > loudestDb)
        {
            loudestDb = peaksDb[static_cast<size_t>(c)];
            channel = c;
        }
}
} // namespace

MasteringChain::MasteringChain()
{
    prepare(48000.0, 2);
}

void MasteringChain::prepare(double fs, int channels)
{
    sampleRate = fs;
    numChannels = clampValue(channels, 1, maxChannels);
    controlPeriod = controlPeriodFor(fs);

    deClipper.prepare(numChannels);
    dynamicEq.prepare(fs, numChannels);
    autoLevel.prepare(fs, numChannels);
    compressor.prepare(fs, numChannels);
    limiter.prepare(fs, numChannels);

    dryLength = limiter.lookaheadFrames() + declipperDelay;
    dryDelay.assign(static_cast<size_t>(dryLength * numChannels), 0.0f);
    dryIndex = 0;

    const float decay = peakDecay(peakReleaseSeconds, fs);
    for (auto* followers : { &inputFollowers, &outputFollowers })
        for (auto& f : *followers)
            f = { 0.0f, decay };

    inputMeter.prepare(fs);
    outputMeter.prepare(fs);
    processedMeter.prepare(fs);
    crest.prepare(fs);
    // Each channel of the stretch starts on a cache line of its own.
    stageStride = (controlPeriod + 15) / 16 * 16;
    stageFrames.assign(static_cast<size_t>(stageStride * numChannels), 0.0f);
    stageChannels = {};
    for (int c = 0; c < numChannels; ++c)
        stageChannels[static_cast<size_t>(c)] = stageFrames.data() + static_cast<size_t>(c * stageStride);
    inputLeft.assign(static_cast<size_t>(controlPeriod), 0.0f);
    inputRight.assign(static_cast<size_t>(controlPeriod), 0.0f);
    outputLeft.assign(static_cast<size_t>(controlPeriod), 0.0f);
    outputRight.assign(static_cast<size_t>(controlPeriod), 0.0f);

    reset();
    publishStageParameters();
}

void MasteringChain::reset() noexcept
{
    deClipper.reset();
    dynamicEq.reset();
    autoLevel.reset();
    compressor.reset();
    limiter.reset();

    std::fill(dryDelay.begin(), dryDelay.end(), 0.0f);
    dryIndex = 0;
    for (auto* followers : { &inputFollowers, &outputFollowers })
        for (auto& f : *followers)
            f.peak = f.blockPeak = 0.0f;

    inputMeter.reset();
    outputMeter.reset();
    processedMeter.reset();
    outputMeterFollows = true;
    crest.reset();

    meters = MeterSnapshot {};
    clearClipLatches();

    handoffOffsets = {};
    handoffShares = handoffSharesAtRest;
    requiredReduction = 0.0f;
    blockInputPeakDb = amplitudeToDb(0.0f);
    resting = true;
    controlPosition = 0;
    periodInputPeak = 0.0f;
    levelMatchGain = 1.0f;
    integratedResetRequest.store(false);
    // The stages' thresholds lose the hand-off offsets cleared above.
    publishStageParameters();
}

int MasteringChain::controlPeriodFor(double fs) noexcept
{
    return std::max(1, static_cast<int>(std::lround(controlPeriodAt48k * fs / 48000.0)));
}

void MasteringChain::applySettings(const ChainSettings& snapshot) noexcept
{
    if (snapshot.autoHandoff != settings.autoHandoff)
        handoffOffsets = {};
    // Hosts hand over the same settings block after block; what the stages
    // derive from them (filter designs, time constants, gains) then stands.
    // Compared bit for bit, so that a setting that compares equal but is not
    // the same value (-0 against +0) still goes through.
    const bool unchanged = sameFieldBits(snapshot, settings);
    settings = snapshot;
    if (! unchanged)
        publishStageParameters();
}

void MasteringChain::publishStageParameters() noexcept
{
    const auto& s = settings;
    float deqThreshold = s.deqThreshold, compThreshold = s.compThreshold, limThreshold = s.limThreshold;
    if (s.autoHandoff)
    {
        deqThreshold += handoffOffsets[dynamicEqStage];
        compThreshold += handoffOffsets[compressorStage];
        limThreshold += handoffOffsets[limiterStage];
    }

    deClipper.configure(deClipperSettings(s));
    dynamicEq.configure(dynamicEqSettings(s, deqThreshold));
    autoLevel.configure(autoLevelSettings(s));
    compressor.configure(compressorSettings(s, compThreshold));
    limiter.configure(limiterSettings(s, limThreshold));
    lfeCeilingGain = dbToGain(s.limCeiling);
}

void MasteringChain::takeIntegratedResetRequest() noexcept
{
    if (integratedResetRequest.exchange(false))
    {
        inputMeter.resetIntegrated();
        outputMeter.resetIntegrated();
    }
}

// What the stages are doing at the end of the last control period, and the
// loudest input they heard: the followers of channels 0 and 1 now, and every
// processed channel over that period.
MasteringChain::HandoffReading MasteringChain::handoffReading() const noexcept
{
    HandoffReading reading;
    reading.appliedDb = { std::abs(dynamicEq.state().currentGainDb), std::max(compressor.state().reductionMeter, 0.0f),
                          std::max(limiter.state().reductionOut, 0.0f) };
    reading.inputPeakDb = std::max(
        { amplitudeToDb(inputFollowers[0].peak), amplitudeToDb(inputFollowers[1].peak), blockInputPeakDb });
    reading.smoothedCrestDb = meters.smoothedCrest;
    return reading;
}

void MasteringChain::updateHandoff(double stepSeconds) noexcept
{
    updateHandoff(stepSeconds, settings.autoHandoff ? handoffReading() : HandoffReading {});
}

void MasteringChain::updateHandoff(double stepSeconds, const HandoffReading& reading) noexcept
{
    if (! settings.autoHandoff)
    {
        handoffOffsets = {};
        return;
    }

    // Dense, low-crest material leans on the compressor; peaky material on the limiter.
    const float x = clampValue((std::min(reading.smoothedCrestDb, 30.0f) - 4.0f) / 14.0f, 0.0f, 1.0f);
    handoffShares[dynamicEqStage] = handoffSharesAtRest[dynamicEqStage] - 0.05f * x;
    handoffShares[compressorStage] = handoffSharesAtRest[compressorStage] - 0.25f * x;
    handoffShares[limiterStage] = 1.0f - handoffShares[dynamicEqStage] - handoffShares[compressorStage];

    const auto& applied = reading.appliedDb;
    const float totalApplied = applied[0] + applied[1] + applied[2];
    const float over = reading.inputPeakDb - settings.limCeiling;
    requiredReduction = clampValue(std::max(over, totalApplied), 0.0f, 12.0f);

    if (requiredReduction < 0.5f)
        return;

    // 0.5 dB per second for every dB a stage is away from its share.
    const float rate = static_cast<float>(0.5 * stepSeconds);
    bool changed = false;
    for (size_t stage = 0; stage < handoffStageCount; ++stage)
    {
        const float old = handoffOffsets[stage];
        const float wanted = handoffShares[stage] * requiredReduction;
        const float next = clampValue(old - (wanted - applied[stage]) * rate, -24.0f, 24.0f);
        if (std::abs(next - old) > 0.002f)
        {
            handoffOffsets[stage] = next;
            changed = true;
        }
    }

    if (changed)
        publishStageParameters();
}

MasteringChain::FrameRoles MasteringChain::rolesFor(const BlockLayout& layout) const noexcept
{
    FrameRoles roles {};
    roles.processed = clampValue(std::min(layout.processedChannels, numChannels), 1, maxChannels);
    roles.metered = std::min({ layout.meteredChannels, roles.processed, maxChannels });
    roles.lfe = layout.lfeChannel >= 0 && layout.lfeChannel < roles.processed ? layout.lfeChannel : -1;
    roles.stereoMeters = layout.meteredChannels >= 2 && roles.processed >= 2;
    roles.mode = layout.mode;
    roles.dryGain = 1.0f;
    return roles;
}

int MasteringChain::passRestingSilence(float* const* channels, int count, int numSamples) noexcept
{
    if (! resting || numSamples <= 0)
        return 0;
    int silent = numSamples;
    for (int c = 0; c < count; ++c)
        silent = static_cast<int>(std::find_if(channels[c], channels[c] + silent, [](float s) { return s != 0.0f; })
                                  - channels[c]);
    // Every delay line holds zeros, every stage's gain is applied to zeros:
    // processed, dry and delta alike put out +0.
    for (int c = 0; c < count; ++c)
        std::fill_n(channels[c], silent, 0.0f);
    resting = silent == numSamples;
    return silent;
}

// A period begins when its first sample arrives, so that it sees the
// settings of the host block that sample belongs to.
template <typename BeginPeriod, typename Stretch>
void MasteringChain::byControlPeriods(int start, int numSamples, BeginPeriod&& beginPeriod, Stretch&& stretch) noexcept
{
    while (start < numSamples)
    {
        if (controlPosition == 0)
            beginPeriod();
        const int n = std::min(numSamples - start, controlPeriod - controlPosition);
        stretch(start, n);
        controlPosition += n;
        start += n;
        if (controlPosition == controlPeriod)
        {
            endControlPeriod();
            controlPosition = 0;
        }
    }
}

void MasteringChain::process(float* const* channels, int numSamples, const BlockLayout& layout) noexcept
{
    auto roles = rolesFor(layout);
    const int start = passRestingSilence(channels, roles.processed, numSamples);
    byControlPeriods(start, numSamples, [this] { beginControlPeriod(); }, [&](int from, int n) {
        roles.dryGain = layout.levelMatched ? levelMatchGain : 1.0f;
        float* stretch[maxChannels] = {};
        for (int c = 0; c < roles.processed; ++c)
            stretch[c] = channels[c] + from;
        processStretch(stretch, n, roles);
    });
}

void MasteringChain::beginControlPeriod() noexcept
{
    updateHandoff(controlPeriod / sampleRate);
    levelMatchGain = dbToGain(meters.levelMatchOffset);
    periodInputPeak = 0.0f;
}

// The smoothing factors 0.2 and 0.05 are per period: time constants of about
// 50 ms for the crest reading and 210 ms for the level match.
void MasteringChain::endControlPeriod() noexcept
{
    blockInputPeakDb = amplitudeToDb(periodInputPeak);

    auto& m = meters;
    if (crest.signalPresent())
        m.smoothedCrest += (crest.windowCrestDb() - m.smoothedCrest) * 0.2f;

    const float momentaryIn = inputMeter.momentary();
    const float momentaryProcessed = processedMeter.momentary();
    if (! settings.deltaListen && momentaryIn > -99.0f && momentaryProcessed > -99.0f)
        m.levelMatchOffset += (momentaryProcessed - momentaryIn - m.levelMatchOffset) * 0.05f;
}

void MasteringChain::processStretch(float* const* channels, int n, const FrameRoles& roles) noexcept
{
    const int nCh = roles.processed;
    gatherInput(channels, n, roles);
    meterInput(n, roles);

    float* const* frames = stageChannels.data();
    if (roles.lfe >= 0)
        std::fill_n(frames[roles.lfe], n, 0.0f); // the LFE neither drives nor is shaped by any stage
    deClipper.processBlock(frames, nCh, n);
    dynamicEq.processBlock(frames, nCh, n);
    autoLevel.processBlock(frames, nCh, n);
    compressor.processBlock(frames, nCh, n);
    limiter.processBlock(frames, nCh, n);

    // The real input, LFE included, goes into the dry line; the host's
    // channels now hold the dry signal, aligned with the stages' output.
    swapWithDryLine(channels, n, nCh);
    if (roles.lfe >= 0)
    {
        const float* dry = channels[roles.lfe];
        float* lfe = frames[roles.lfe];
        for (int i = 0; i < n; ++i)
            lfe[i] = clampValue(finiteOrZero(dry[i]), -lfeCeilingGain, lfeCeilingGain);
    }

    selectOutput(channels, n, roles);
    meterOutput(channels, n, roles);
}

void MasteringChain::gatherInput(float* const* channels, int n, const FrameRoles& roles) noexcept
{
    float peak = periodInputPeak;
    for (int c = 0; c < roles.processed; ++c)
        peak = copyFinite(channels[c], stageChannels[static_cast<size_t>(c)], n, peak);
    periodInputPeak = peak;
}

// Loudness and crest: channels 0 and 1 only, for stereo and beds alike, read
// from the gathered input before the LFE is taken out of it. The loudness
// meter takes its copy later, in one pass with the processed signal's.
void MasteringChain::meterInput(int n, const FrameRoles& roles) noexcept
{
    const float* const* input = stageChannels.data();
    // Two slots at most: their followers take the copies below later, with the output's.
    if (roles.metered > 2)
        followBlock(inputFollowers, input, n, roles.metered, roles.stereoMeters);
    const float* right = roles.stereoMeters ? input[1] : input[0];
    crest.processBlock(input[0], right, n);
    std::copy_n(input[0], n, inputLeft.begin());
    std::copy_n(right, n, inputRight.begin());
}

// channels hold the dry signal on entry.
void MasteringChain::selectOutput(float* const* channels, int n, const FrameRoles& roles) noexcept
{
    for (int c = 0; c < roles.processed; ++c)
    {
        float* out = channels[c];
        const float* processed = stageChannels[static_cast<size_t>(c)];
        switch (roles.mode)
        {
            case OutputMode::processed: std::copy_n(processed, n, out); break;
            case OutputMode::dry:
            {
                const float gain = roles.dryGain;
                for (int i = 0; i < n; ++i)
                    out[i] = out[i] * gain;
                break;
            }
            case OutputMode::delta:
                for (int i = 0; i < n; ++i)
                    out[i] = out[i] - processed[i];
                break;
        }
    }
}

// What the plug-in outputs, and the chain's own output before the selection.
void MasteringChain::meterOutput(float* const* channels, int n, const FrameRoles& roles) noexcept
{
    const float* right = roles.stereoMeters ? channels[1] : channels[0];
    for (int i = 0; i < n; ++i)
    {
        outputLeft[static_cast<size_t>(i)] = finiteOrZero(channels[0][i]);
        outputRight[static_cast<size_t>(i)] = finiteOrZero(right[i]);
    }
    if (roles.metered > 2)
    {
        followBlock(outputFollowers, channels, n, roles.metered, roles.stereoMeters);
    }
    else
    {
        // The same frames as the follower slots take them, a non-finite sample as silence either way.
        const float* const inPair[2] = { inputLeft.data(), inputRight.data() };
        const float* const outPair[2] = { outputLeft.data(), outputRight.data() };
        followBothSides(inputFollowers, inPair, outputFollowers, outPair, n);
    }
    const float* processedLeft = stageChannels[0];
    const float* processedRight = roles.stereoMeters ? stageChannels[1] : stageChannels[0];
    const auto sameFrames = [n](const float* a, const float* b) {
        return std::memcmp(a, b, static_cast<size_t>(n) * sizeof(float)) == 0;
    };
    if (outputMeterFollows
        && ! (roles.mode == OutputMode::processed && sameFrames(outputLeft.data(), processedLeft)
              && sameFrames(outputRight.data(), processedRight)))
        stopOutputMeterFollowing();

    LoudnessMeter::processBlockPair(inputMeter, inputLeft.data(), inputRight.data(), processedMeter, processedLeft,
                                    processedRight, n, outputMeterFollows ? &outputMeter : nullptr);
    if (! outputMeterFollows)
        outputMeter.processBlock(outputLeft.data(), outputRight.data(), n);
}

void MasteringChain::stopOutputMeterFollowing() noexcept
{
    if (! outputMeterFollows)
        return;
    outputMeter.takeWindowOf(processedMeter);
    outputMeterFollows = false;
}

// Each sample trades places with the one written D samples earlier, in runs
// that stop where the ring wraps; a run may read back what an earlier run of
// the same block wrote, when the block is longer than the line.
void MasteringChain::swapWithDryLine(float* const* channels, int n, int count) noexcept
{
    int index = dryIndex;
    for (int done = 0; done < n;)
    {
        const int run = std::min(n - done, dryLength - index);
        for (int c = 0; c < count; ++c)
        {
            float* line = dryDelay.data() + static_cast<size_t>(c * dryLength + index);
            std::swap_ranges(line, line + run, channels[c] + done);
        }
        done += run;
        index += run;
        if (index == dryLength)
            index = 0;
    }
    dryIndex = index;
}

void MasteringChain::processDry(float* const* channels, int numSamples, int channelCount, bool meterInput) noexcept
{
    const int count = clampValue(std::min(channelCount, numChannels), 1, maxChannels);
    const int start = passRestingSilence(channels, count, numSamples);
    const int n = numSamples - start;
    if (n <= 0)
        return;
    float* from[maxChannels] = {};
    for (int c = 0; c < count; ++c)
        from[c] = channels[c] + start;
    if (meterInput)
        followBlock(inputFollowers, from, n, count, count >= 2);
    swapWithDryLine(from, n, count);
    followBlock(outputFollowers, from, n, count, count >= 2);
}

void MasteringChain::processMono(float* channel, int numSamples) noexcept
{
    float* input = stageChannels[0];
    float* output = outputLeft.data();
    const int start = passRestingSilence(&channel, 1, numSamples);
    if (start < numSamples)
        stopOutputMeterFollowing(); // it takes the mono output alone
    byControlPeriods(start, numSamples, [this] { periodInputPeak = 0.0f; }, [&](int from, int n) {
        float* frames = channel + from;
        periodInputPeak = copyFinite(frames, input, n, periodInputPeak);
        followBlock(inputFollowers, &input, n, 1, false);
        crest.processBlock(input, input, n);
        inputMeter.processMonoBlock(input, n);

        swapWithDryLine(&frames, n, 1);
        copyFinite(frames, output, n, 0.0f);
        followBlock(outputFollowers, &output, n, 1, false);
        outputMeter.processMonoBlock(output, n);
    });
}

void MasteringChain::updateMeters() noexcept
{
    updatePeakMeters();
    updateClipLatches();

    auto& m = meters;
    m.momentaryIn = inputMeter.momentary();
    m.shortTermIn = inputMeter.shortTerm();
    m.integratedIn = inputMeter.integrated();
    m.momentaryOut = outputMeter.momentary();
    m.shortTermOut = outputMeter.shortTerm();
    m.integratedOut = outputMeter.integrated();

    m.deqGainDb = dynamicEq.state().currentGainDb;
    m.deqDetectorDb = dynamicEq.state().detectorLevel;
    m.deqFrequency = dynamicEq.centreFrequency();
    m.measured = true; // from the reset until here, the values were the starting ones
    m.autoLevelGainDb = amplitudeToDb(autoLevel.state().smoothedGain);
    m.autoLevelHolding = autoLevel.state().holding;
    m.compGainReductionDb = compressor.state().reductionMeter;
    m.limGainReductionDb = limiter.state().reductionOut;
    m.safeClipDb = limiter.state().safeClipDb;

    m.deClipActive = settings.deClip;
    m.handoffActive = settings.autoHandoff;

    // Smoothed on the control period, shown as it stands.
    m.crestDb = m.smoothedCrest;
    m.crestValid = crest.signalPresent();
    m.handoffShare = handoffShares;
    m.handoffOffsetsDb = handoffOffsets;
}

void MasteringChain::updatePeakMeters() noexcept
{
    auto& m = meters;
    const int metered = clampValue(numChannels, 1, maxChannels);
    for (size_t c = 0; c < static_cast<size_t>(maxChannels); ++c)
    {
        const bool live = static_cast<int>(c) < metered;
        m.peakInDb[c] = live ? amplitudeToDb(inputFollowers[c].peak) : MeterSnapshot::silentDb;
        m.peakOutDb[c] = live ? amplitudeToDb(outputFollowers[c].peak) : MeterSnapshot::silentDb;
    }
    findLoudest(m.peakInDb, metered, m.maxInDb, m.maxInChannel);
    findLoudest(m.peakOutDb, metered, m.maxOutDb, m.maxOutChannel);
}

// A lamp lights above -0.05 dBFS anywhere in the block and stays lit until
// the editor clears it; the lamps of slots no channel uses are kept dark.
void MasteringChain::updateClipLatches() noexcept
{
    constexpr float clipLevelDb = -0.05f;
    for (size_t c = 0; c < static_cast<size_t>(maxChannels); ++c)
    {
        auto& in = clipLatchIn[c];
        auto& out = clipLatchOut[c];
        auto& inFollower = inputFollowers[c];
        auto& outFollower = outputFollowers[c];
        if (static_cast<int>(c) < numChannels)
        {
            if (amplitudeToDb(inFollower.blockPeak) > clipLevelDb)
                in.store(true, std::memory_order_relaxed);
            if (amplitudeToDb(outFollower.blockPeak) > clipLevelDb)
                out.store(true, std::memory_order_relaxed);
        }
        else
        {
            in.store(false, std::memory_order_relaxed);
            out.store(false, std::memory_order_relaxed);
        }
        inFollower.blockPeak = outFollower.blockPeak = 0.0f;
        meters.clipIn[c] = in.load(std::memory_order_relaxed);
        meters.clipOut[c] = out.load(std::memory_order_relaxed);
    }
}

void MasteringChain::clearClipLatches() noexcept
{
    for (auto& latch : clipLatchIn)
        latch.store(false, std::memory_order_relaxed);
    for (auto& latch : clipLatchOut)
        latch.store(false, std::memory_order_relaxed);
}

} // namespace vmkd
