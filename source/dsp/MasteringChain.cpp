#include "dsp/MasteringChain.h"

#include <algorithm>
#include <cmath>

namespace vmkd
{
namespace
{
// Channels 0 and 1 of one frame for the loudness meters and the crest
// measurement; channel 0 twice when there is no second channel.
struct MeteredPair
{
    float left, right;
};

// Feeds sample i of the first `count` channels to their followers.
MeteredPair followFrame(PeakFollowers& followers, const float* const* channels, int i, int count,
                        bool stereo) noexcept
{
    const float left = finiteOrZero(channels[0][i]);
    const float right = stereo ? finiteOrZero(channels[1][i]) : left;
    followers[0].take(left);
    followers[1].take(right);
    for (int c = 2; c < count; ++c)
        followers[static_cast<size_t>(c)].take(finiteOrZero(channels[c][i]));
    return { left, right };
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

    dryLength = limiter.lookahead + declipperDelay;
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
    for (auto* pair : { &meteredLeft, &meteredRight, &processedLeft, &processedRight })
        pair->assign(static_cast<size_t>(controlPeriod), 0.0f);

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
    crest.reset();

    meters = MeterSnapshot {};
    for (auto& latch : clipLatchIn)
        latch.store(false, std::memory_order_relaxed);
    for (auto& latch : clipLatchOut)
        latch.store(false, std::memory_order_relaxed);

    handoffOffsets = {};
    handoffShares = handoffSharesAtRest;
    requiredReduction = 0.0f;
    blockInputPeakDb = amplitudeToDb(0.0f);
    controlPosition = 0;
    periodInputPeak = 0.0f;
    levelMatchGain = 1.0f;
    integratedResetRequest.store(false);
}

int MasteringChain::controlPeriodFor(double fs) noexcept
{
    return std::max(1, static_cast<int>(std::lround(controlPeriodAt48k * fs / 48000.0)));
}

void MasteringChain::applySettings(const ChainSettings& snapshot) noexcept
{
    if (snapshot.autoHandoff != settings.autoHandoff)
        handoffOffsets = {};
    settings = snapshot;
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

    deClipper.configure({ s.deClip, s.clipThreshold, s.flatTolerance, s.maxRepairRun });
    dynamicEq.configure({ s.deqOn, s.deqFreq, s.deqRange, s.deqQ, s.deqGain, s.deqMode, s.deqTune, s.deqPost,
                          s.deqCrest, deqThreshold, s.deqKnee, s.deqAttack, s.deqRelease, s.deqAutoRelease,
                          s.deqDbMax });
    autoLevel.configure({ s.alOn, s.alTarget, s.alRange, s.alGate, s.alWindow });
    compressor.configure({ s.compOn, compThreshold, s.compRatio, s.compKnee, s.compCrest, s.compAttack,
                           s.compRelease, s.compLtInt, s.compEnv, s.compScHpfHz, s.compFill, s.compAutogain,
                           s.compGain, s.compStereoLink });
    limiter.configure({ s.limOn, limThreshold, s.limVernier, s.limCeiling, s.limAttack, s.limLfAttack,
                        s.limRelease, s.limDynRelease, s.limOutput, s.limTruePeak, s.limSafeClip });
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

void MasteringChain::updateHandoff(double stepSeconds) noexcept
{
    if (! settings.autoHandoff)
    {
        handoffOffsets = {};
        return;
    }

    // Dense, low-crest material leans on the compressor; peaky material on the limiter.
    const float x = clampValue((std::min(meters.smoothedCrest, 30.0f) - 4.0f) / 14.0f, 0.0f, 1.0f);
    handoffShares[dynamicEqStage] = handoffSharesAtRest[dynamicEqStage] - 0.05f * x;
    handoffShares[compressorStage] = handoffSharesAtRest[compressorStage] - 0.25f * x;
    handoffShares[limiterStage] = 1.0f - handoffShares[dynamicEqStage] - handoffShares[compressorStage];

    // What the stages are doing at the end of the last control period, and
    // the loudest input they heard: the followers of channels 0 and 1 now, and
    // every processed channel over that period.
    const std::array<float, 3> applied { std::abs(dynamicEq.currentGainDb),
                                         std::max(compressor.reductionMeter, 0.0f),
                                         std::max(limiter.reductionOut, 0.0f) };
    const float totalApplied = applied[0] + applied[1] + applied[2];
    const float inputPeakDb = std::max(
        { amplitudeToDb(inputFollowers[0].peak), amplitudeToDb(inputFollowers[1].peak), blockInputPeakDb });
    const float over = inputPeakDb - settings.limCeiling;
    requiredReduction = clampValue(std::max(over, totalApplied), 0.0f, 12.0f);

    if (requiredReduction < 0.5f)
        return;

    // 0.5 dB per second for every dB a stage is away from its share.
    const float rate = static_cast<float>(0.5 * stepSeconds);
    bool changed = false;
    for (int stage = 0; stage < 3; ++stage)
    {
        const float old = handoffOffsets[static_cast<size_t>(stage)];
        const float wanted = handoffShares[static_cast<size_t>(stage)] * requiredReduction;
        const float next = clampValue(old - (wanted - applied[static_cast<size_t>(stage)]) * rate, -24.0f, 24.0f);
        if (std::abs(next - old) > 0.002f)
        {
            handoffOffsets[static_cast<size_t>(stage)] = next;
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

void MasteringChain::process(float* const* channels, int numSamples, const BlockLayout& layout) noexcept
{
    auto roles = rolesFor(layout);
    for (int start = 0; start < numSamples;)
    {
        // A period begins when its first sample arrives, so that it sees the
        // settings of the host block that sample belongs to.
        if (controlPosition == 0)
            beginControlPeriod();
        roles.dryGain = layout.levelMatched ? levelMatchGain : 1.0f;

        const int end = start + std::min(numSamples - start, controlPeriod - controlPosition);
        meterInput(channels, start, end, roles);
        for (int i = start; i < end; ++i)
            processFrame(channels, i, i - start, roles);
        meterOutput(channels, start, end, roles);
        controlPosition += end - start;
        start = end;

        if (controlPosition == controlPeriod)
        {
            endControlPeriod();
            controlPosition = 0;
        }
    }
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
    if (crest.signalPresent)
        m.smoothedCrest += (crest.windowCrestDb - m.smoothedCrest) * 0.2f;

    const float momentaryIn = inputMeter.momentary();
    const float momentaryProcessed = processedMeter.momentary();
    if (! settings.deltaListen && momentaryIn > -99.0f && momentaryProcessed > -99.0f)
        m.levelMatchOffset += (momentaryProcessed - momentaryIn - m.levelMatchOffset) * 0.05f;
}

// Loudness and crest: channels 0 and 1 only, for stereo and beds alike.
void MasteringChain::meterInput(float* const* channels, int start, int end, const FrameRoles& roles) noexcept
{
    for (int i = start; i < end; ++i)
    {
        const auto input = followFrame(inputFollowers, channels, i, roles.metered, roles.stereoMeters);
        crest.process(input.left, input.right);
        meteredLeft[static_cast<size_t>(i - start)] = input.left;
        meteredRight[static_cast<size_t>(i - start)] = input.right;
    }
    inputMeter.processBlock(meteredLeft.data(), meteredRight.data(), end - start);
}

void MasteringChain::meterOutput(float* const* channels, int start, int end, const FrameRoles& roles) noexcept
{
    for (int i = start; i < end; ++i)
    {
        const auto output = followFrame(outputFollowers, channels, i, roles.metered, roles.stereoMeters);
        meteredLeft[static_cast<size_t>(i - start)] = output.left;
        meteredRight[static_cast<size_t>(i - start)] = output.right;
    }
    outputMeter.processBlock(meteredLeft.data(), meteredRight.data(), end - start);
    processedMeter.processBlock(processedLeft.data(), processedRight.data(), end - start);
}

// `slot` is the frame's place in the running stretch, where it leaves the
// processed pair for the processed meter.
void MasteringChain::processFrame(float* const* channels, int i, int slot, const FrameRoles& roles) noexcept
{
    const int nCh = roles.processed;
    const int lfe = roles.lfe;

    float frame[maxChannels] = {};
    float dry[maxChannels] = {};
    float* const delaySlot = dryDelay.data() + static_cast<size_t>(dryIndex * numChannels);
    for (int c = 0; c < nCh; ++c)
    {
        frame[c] = finiteOrZero(channels[c][i]);
        dry[c] = delaySlot[c];
        periodInputPeak = std::max(periodInputPeak, std::abs(frame[c]));
    }
    if (lfe >= 0)
        frame[lfe] = 0.0f; // the LFE neither drives nor is shaped by any stage

    deClipper.process(frame, nCh);
    dynamicEq.process(frame, nCh);
    autoLevel.process(frame, nCh);
    compressor.process(frame, nCh);
    limiter.process(frame, nCh);

    if (lfe >= 0)
        frame[lfe] = clampValue(finiteOrZero(dry[lfe]), -lfeCeilingGain, lfeCeilingGain);

    // The real input, LFE included, goes into the dry line.
    for (int c = 0; c < nCh; ++c)
        delaySlot[c] = channels[c][i];
    dryIndex = dryIndex + 1 == dryLength ? 0 : dryIndex + 1;

    for (int c = 0; c < nCh; ++c)
    {
        float out = frame[c];
        if (roles.mode == OutputMode::dry)
            out = dry[c] * roles.dryGain;
        else if (roles.mode == OutputMode::delta)
            out = dry[c] - frame[c];
        channels[c][i] = out;
    }

    processedLeft[static_cast<size_t>(slot)] = frame[0];
    processedRight[static_cast<size_t>(slot)] = roles.stereoMeters ? frame[1] : frame[0];
}

void MasteringChain::processDry(float* const* channels, int numSamples, int channelCount, bool meterInput) noexcept
{
    const int count = clampValue(std::min(channelCount, numChannels), 1, maxChannels);
    for (int i = 0; i < numSamples; ++i)
    {
        float* const delaySlot = dryDelay.data() + static_cast<size_t>(dryIndex * numChannels);
        if (meterInput)
            followFrame(inputFollowers, channels, i, count, count >= 2);
        for (int c = 0; c < count; ++c)
        {
            const float delayed = delaySlot[c];
            delaySlot[c] = channels[c][i];
            channels[c][i] = delayed;
        }
        dryIndex = dryIndex + 1 == dryLength ? 0 : dryIndex + 1;

        followFrame(outputFollowers, channels, i, count, count >= 2);
    }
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

    m.deqGainDb = dynamicEq.currentGainDb;
    m.deqDetectorDb = dynamicEq.detectorLevel;
    m.deqFrequency = dynamicEq.centreFrequency();
    m.autoLevelGainDb = amplitudeToDb(autoLevel.smoothedGain);
    m.autoLevelHolding = autoLevel.holding;
    m.compGainReductionDb = compressor.reductionMeter;
    m.limGainReductionDb = limiter.reductionOut;
    m.safeClipDb = limiter.safeClipDb;

    m.deClipActive = settings.deClip;
    m.handoffActive = settings.autoHandoff;

    // Smoothed on the control period, shown as it stands.
    m.crestDb = m.smoothedCrest;
    m.crestValid = crest.signalPresent;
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
