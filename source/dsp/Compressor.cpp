#include "dsp/Compressor.h"

#include "dsp/PlanarFrames.h"

#include <cmath>

namespace vmkd
{
namespace
{
// Per crest position 1 (peak) .. 6 (RMS).
constexpr double rmsTimeSeconds[] = { 0.008, 0.018, 0.055, 0.12, 0.26, 0.5 };
constexpr double minAttackMs[] = { 0.05, 0.2, 0.6, 1.5, 3.0, 6.0 };
constexpr double minReleaseMs[] = { 30.0, 60.0, 150.0, 300.0, 500.0, 800.0 };

// Reduction travel per attack or release time.
constexpr double travelDb = 10.0;
// ln(30 ms / 0.05 ms): over this span of attack times the automatic make-up
// eases from the full static reduction to 90 % of it, since a slower attack
// lets more of every transient through.
constexpr double lnAttackSpan = 6.396929655216146;
// +120 dBFS: far above any real signal, low enough that squares of twelve
// channels stay finite, so a hostile but finite input cannot poison the envelopes.
constexpr float detectorCeiling = 1e6f;

} // namespace

void Compressor::prepare(double fs, int channels)
{
    sampleRate = fs;
    numChannels = clampValue(channels, 1, maxChannels);
    hpfFilters.assign(static_cast<size_t>(numChannels), Biquad {});
    lfFilters.assign(static_cast<size_t>(numChannels), Biquad {});
    lfSmoothing = onePoleCoefficient(0.01, fs);
    reset();
    update();
}

void Compressor::reset() noexcept
{
    for (int c = 0; c < maxChannels; ++c)
    {
        channelPeak[c] = 0.0f;
        channelMeanSquare[c] = 0.0f;
        channelReduction[c] = 0.0f;
    }
    clearAll(hpfFilters);
    clearAll(lfFilters);
    linkedReduction = 0.0f;
    peak = meanSquare = 0.0f;
    longTermLevel = -60.0f;
    lfLevel = 0.0f;
    lfRatio = 0.0f;
    lfAccumulator = 0.0f;
    reductionMeter = 0.0f;
    appliedReductionDb = 0.0f;
    for (float& r : appliedChannelReductionDb)
        r = 0.0f;
    refreshAppliedGains();
}

void Compressor::refreshAppliedGains() noexcept
{
    appliedGain = dbToGain(makeupDb - appliedReductionDb) + fillGain;
    for (int c = 0; c < maxChannels; ++c)
        appliedChannelGain[c] = dbToGain(makeupDb - appliedChannelReductionDb[c]) + fillGain;
}

void Compressor::configure(const Settings& newSettings) noexcept
{
    settings = newSettings;
    update();
}

void Compressor::update() noexcept
{
    const double fs = sampleRate;
    const int i = clampValue(settings.crest, 1, 6) - 1;
    times.crestBlend = static_cast<float>(i) / 5.0f;
    times.rmsSmoothing = onePoleCoefficient(rmsTimeSeconds[i], fs);
    times.setPeakTimes(fs);

    const double attackSeconds = std::max(std::max(minAttackMs[i], static_cast<double>(settings.attackMs)) * 0.001, 1e-5);
    const double releaseSeconds = std::max(std::max(minReleaseMs[i], static_cast<double>(settings.releaseMs)) * 0.001, 0.001);
    times.attackRate = static_cast<float>(travelDb / attackSeconds / fs);
    times.releaseRate = static_cast<float>(travelDb / releaseSeconds / fs);

    hpfOn = settings.scHpfHz >= 30;
    if (hpfOn)
        setCoefficients(hpfFilters, designHighPass(std::min(0.45 * fs, static_cast<double>(settings.scHpfHz)), fs));

    envOn = settings.env > 0.005f;
    if (envOn)
    {
        setCoefficients(lfFilters, designLowPass(std::min(0.45 * fs, 20.0 + 100.0 * static_cast<double>(settings.env)), fs));
        lfSmoothing = onePoleCoefficient(0.01, fs);
    }

    ltOn = settings.ltInt > 0.005f;
    ltRise = onePoleCoefficient(0.3, fs);
    ltFall = onePoleCoefficient(0.5 + 24.0 * static_cast<double>(settings.ltInt), fs);

    fillGain = settings.fillDb <= -30.5f ? 0.0f : dbToGain(settings.fillDb);

    compressing = settings.ratio > 1.0001f;
    slope = compressing ? 1.0f - 1.0f / settings.ratio : 0.0f;
    const float W = clampValue(settings.knee, 0.0f, 12.0f);
    hardKnee = W < 0.05f;
    kneeLowDb = settings.threshold - W * 0.5f;
    kneeHighDb = settings.threshold + W * 0.5f;
    kneeCurve = hardKnee ? 0.0f : slope / (2.0f * W);

    autoMakeupDb = 0.0f;
    if (settings.autogain)
    {
        // The reduction the static curve gives a 0 dBFS input, eased for slow attacks.
        const float t = settings.on ? staticReduction(0.0f) : 0.0f;
        const double attack = std::max(static_cast<double>(settings.attackMs), 0.05);
        const double k = clampValue(std::log(attack / 0.05) / lnAttackSpan, 0.0, 1.0);
        autoMakeupDb = static_cast<float>(t * (1.0 - 0.1 * k));
    }
    makeupDb = autoMakeupDb + settings.gainDb;

    linkAmount = clampValue(settings.stereoLink, 0.0f, 1.0f);
    // The cached gains include make-up and FILL, which may have changed.
    refreshAppliedGains();
}

float Compressor::staticReduction(float v) const noexcept
{
    if (! compressing)
        return 0.0f;
    if (hardKnee)
        return v > settings.threshold ? slope * (v - settings.threshold) : 0.0f;
    if (v <= kneeLowDb)
        return 0.0f;
    if (v >= kneeHighDb)
        return slope * (v - settings.threshold);
    const float x = v - kneeLowDb;
    return x * x * kneeCurve;
}

float Compressor::levelOf(float peakEnvelope, float meanSquareEnvelope) const noexcept
{
    // The pure positions need one logarithm: 0 * finite adds nothing.
    if (times.crestBlend == 0.0f)
        return amplitudeToDb(peakEnvelope);
    if (times.crestBlend == 1.0f)
        return meanSquareToDb(meanSquareEnvelope);
    return (1.0f - times.crestBlend) * amplitudeToDb(peakEnvelope) + times.crestBlend * meanSquareToDb(meanSquareEnvelope);
}

inline void Compressor::sideChain(const float* frame, float* detector, int n) noexcept
{
    if (hpfOn)
    {
        for (int c = 0; c < n; ++c)
            detector[c] = hpfFilters[static_cast<size_t>(c)].process(frame[c]);
    }
    else
    {
        for (int c = 0; c < n; ++c)
            detector[c] = frame[c];
    }
    if (envOn)
    {
        for (int c = 0; c < n; ++c)
        {
            const float l = lfFilters[static_cast<size_t>(c)].process(detector[c]);
            detector[c] -= settings.env * l;
            lfAccumulator += std::fabs(l);
        }
        lfLevel += (lfAccumulator / static_cast<float>(n) - lfLevel) * lfSmoothing;
        lfRatio = lfLevel;
        lfAccumulator = 0.0f;
    }
}

inline float Compressor::linkedTarget(float* detector, int n) noexcept
{
    // From here on the detector samples are magnitudes.
    float largest = 0.0f;
    float sumSquares = 0.0f;
    for (int c = 0; c < n; ++c)
    {
        const float a = std::min(std::fabs(detector[c]), detectorCeiling);
        detector[c] = a;
        largest = std::max(largest, a);
        sumSquares += a * a;
    }
    peak += (largest - peak) * (largest > peak ? times.peakAttack : times.peakRelease);
    meanSquare += (sumSquares / static_cast<float>(n) - meanSquare) * times.rmsSmoothing;

    const float v = levelOf(peak, meanSquare);
    if (ltOn)
        longTermLevel += (v - longTermLevel) * (v > longTermLevel ? ltRise : ltFall);
    return staticReduction(v);
}

// A long-term level well above the threshold, or a bass-heavy side chain,
// slows the release; both together multiply.
inline float Compressor::releaseStep() const noexcept
{
    float slowdown = 1.0f;
    if (ltOn)
        slowdown = 1.0f + 6.0f * settings.ltInt * clampValue((longTermLevel - settings.threshold) * (1.0f / 12.0f), 0.0f, 1.0f);
    if (envOn)
        slowdown *= 1.0f + 4.0f * settings.env * clampValue(lfRatio / (peak + 1e-6f), 0.0f, 1.0f);
    return times.releaseRate / slowdown;
}

// Below full link every channel also follows its own detector, and its
// reduction blends the two.
inline void Compressor::applyPerChannel(float* frame, const float* detector, int n, float release) noexcept
{
    const float link = linkAmount;
    float largestReduction = 0.0f;
    for (int c = 0; c < n; ++c)
    {
        const float s = detector[c];
        float& p = channelPeak[c];
        p += (s - p) * (s > p ? times.peakAttack : times.peakRelease);
        channelMeanSquare[c] += (s * s - channelMeanSquare[c]) * times.rmsSmoothing;
        const float tc = staticReduction(levelOf(p, channelMeanSquare[c]));
        float& r = channelReduction[c];
        r = tc > r ? std::min(r + times.attackRate, tc) : std::max(r - release, tc);
        const float reduction = link * linkedReduction + (1.0f - link) * r;
        if (reduction != appliedChannelReductionDb[c])
        {
            appliedChannelReductionDb[c] = reduction;
            appliedChannelGain[c] = dbToGain(makeupDb - reduction) + fillGain;
        }
        frame[c] *= appliedChannelGain[c];
        largestReduction = std::max(largestReduction, reduction);
    }
    reductionMeter = largestReduction;
}

void Compressor::process(float* frame, int n) noexcept
{
    if (! settings.on)
    {
        reductionMeter = 0.0f;
        linkedReduction = 0.0f;
        return;
    }
    n = clampValue(n, 1, numChannels);

    float detector[maxChannels];
    sideChain(frame, detector, n);
    const float t = linkedTarget(detector, n);
    const float release = releaseStep();
    linkedReduction = t > linkedReduction ? std::min(linkedReduction + times.attackRate, t)
                                          : std::max(linkedReduction - release, t);

    if (linkAmount < 0.9995f)
    {
        applyPerChannel(frame, detector, n, release);
        return;
    }

    // A held reduction keeps its gain: skip the exponential.
    if (linkedReduction != appliedReductionDb)
    {
        appliedReductionDb = linkedReduction;
        appliedGain = dbToGain(makeupDb - linkedReduction) + fillGain;
    }
    reductionMeter = linkedReduction;
    const float gain = appliedGain;
    for (int c = 0; c < n; ++c)
        frame[c] *= gain;
}

void Compressor::processBlock(float* const* channels, int nCh, int numFrames) noexcept
{
    processFramesOneByOne(*this, channels, nCh, numFrames);
}

} // namespace vmkd
