#include "dsp/DynamicEq.h"

#include "dsp/PlanarFrames.h"

#include "dsp/DspMath.h"

#include <cmath>

namespace vmkd
{
namespace
{
// Per crest position 1..5; AUTO uses the RMS column.
constexpr double rmsTimeSeconds[] = { 0.008, 0.018, 0.055, 0.12, 0.5 };
constexpr double minAttackMs[] = { 0.2, 0.3, 0.8, 2.0, 4.0 };
constexpr double minReleaseMs[] = { 20.0, 40.0, 120.0, 300.0, 600.0 };

// The full gain change is reached this far beyond the threshold.
constexpr float fullDepthDb = 12.0f;
// +120 dBFS: far above any real signal, low enough that squares of twelve
// channels stay finite, so a hostile but finite input cannot poison the envelopes.
constexpr float detectorCeiling = 1e6f;
// Gain travel per attack or release time.
constexpr double travelDb = 24.0;


} // namespace

float DynamicEq::centreFrequencyOf(float frequency, int range) noexcept
{
    static constexpr float factors[] = { 0.1f, 1.0f, 10.0f };
    return clampValue(frequency * factors[clampValue(range, 0, 2)], 20.0f, 20000.0f);
}

void DynamicEq::prepare(double fs, int channels)
{
    sampleRate = fs;
    numChannels = clampValue(channels, 1, maxChannels);
    bandFilters.assign(static_cast<size_t>(numChannels), Biquad {});
    reset();
    update();
}

void DynamicEq::reset() noexcept
{
    clearAll(bandFilters);
    currentGainDb = targetGainDb = 0.0f;
    peak = meanSquare = 0.0f;
    detectorLevel = -120.0f;
    slowLevel = -60.0f;
    appliedGainDb = 0.0f;
    appliedGainMinusOne = 0.0f;
}

void DynamicEq::configure(const Settings& newSettings) noexcept
{
    settings = newSettings;
    update();
}

void DynamicEq::update() noexcept
{
    const double fs = sampleRate;
    const double centre = std::min(0.45 * fs, static_cast<double>(centreFrequency()));
    setCoefficients(bandFilters, designBandPass(centre, fs, std::max(static_cast<double>(settings.q), 0.2)));

    autoCrest = settings.crest >= 6;
    const int position = clampValue(settings.crest, 1, 6) - 1;
    times.crestBlend = autoCrest ? 0.5f : static_cast<float>(position) * 0.25f;
    const int j = std::min(position, 4);

    times.rmsSmoothing = onePoleCoefficient(rmsTimeSeconds[j], fs);
    times.setPeakTimes(fs);
    slowRise = onePoleCoefficient(0.3, fs);

    autoReleaseOn = settings.autoRelease > 0.05f;
    slowFall = onePoleCoefficient(autoReleaseOn ? static_cast<double>(settings.autoRelease) : 1.0, fs);

    const double attackSeconds = std::max(minAttackMs[j], static_cast<double>(settings.attackMs)) * 0.001;
    const double releaseSeconds = std::max(minReleaseMs[j], static_cast<double>(settings.releaseMs)) * 0.001;
    times.attackRate = static_cast<float>((attackSeconds > 1e-5 ? travelDb / attackSeconds : 2.4e6) / fs);
    times.releaseRate = static_cast<float>((releaseSeconds > 0.001 ? travelDb / releaseSeconds : 24000.0) / fs);

    gainLimitedDb = clampValue(settings.gainDb, -12.0f, 12.0f);
    dbMaxLimited = clampValue(settings.dbMax, 2.0f, 15.0f);
    depthGain = gainLimitedDb / fullDepthDb;
    kneeWidthDb = clampValue(settings.knee, 0.0f, 12.0f);
    hardKnee = kneeWidthDb < 0.01f;
    kneeHalfDb = kneeWidthDb * 0.5f;
    kneeCurve = hardKnee ? 0.0f : 1.0f / (2.0f * kneeWidthDb);
    kneeHalfInverse = hardKnee ? 0.0f : 1.0f / kneeHalfDb;
    slowLevelFloorDb = settings.threshold - 12.0f;
}

float DynamicEq::targetFor(float over) const noexcept
{
    if (settings.mode == 3)
        return clampValue(gainLimitedDb, -dbMaxLimited, dbMaxLimited);

    const float h = kneeHalfDb;
    float a; // dB of "over" that counts, signed for THRU
    if (settings.mode == 0)
    {
        if (hardKnee)
            a = std::max(over, 0.0f);
        else
            a = over <= -h ? 0.0f : (over >= h ? over : (over + h) * (over + h) * kneeCurve);
    }
    else if (settings.mode == 1)
    {
        if (hardKnee)
            a = std::max(-over, 0.0f);
        else
            a = over >= h ? 0.0f : (over <= -h ? -over : (h - over) * (h - over) * kneeCurve);
    }
    else
    {
        const float o = std::fabs(over);
        if (hardKnee || o >= h)
            a = over;
        else
        {
            // 2 o^2 / h - o^3 / h^2: meets the line at +-h with slope 1, flat at 0.
            const float u = o * kneeHalfInverse;
            const float m = o * u * (2.0f - u);
            a = over < 0.0f ? -m : m;
        }
    }
    const float target = clampValue(a, -fullDepthDb, fullDepthDb) * depthGain;
    return clampValue(target, -dbMaxLimited, dbMaxLimited);
}

void DynamicEq::process(float* frame, int n) noexcept
{
    n = clampValue(n, 1, numChannels);

    float band[maxChannels];
    for (int c = 0; c < n; ++c)
        band[c] = bandFilters[static_cast<size_t>(c)].process(frame[c]);

    if (! settings.on)
    {
        currentGainDb = targetGainDb = 0.0f;
        return;
    }

    const float* detectorInput = settings.post ? band : frame;
    float largest = 0.0f;
    float sumSquares = 0.0f;
    for (int c = 0; c < n; ++c)
    {
        const float d = std::min(std::fabs(detectorInput[c]), detectorCeiling);
        largest = std::max(largest, d);
        sumSquares += d * d;
    }
    peak += (largest - peak) * (largest > peak ? times.peakAttack : times.peakRelease);
    meanSquare += (sumSquares / static_cast<float>(n) - meanSquare) * times.rmsSmoothing;
    const float rmsDb = meanSquareToDb(meanSquare);

    slowLevel += (rmsDb - slowLevel) * (rmsDb > slowLevel ? slowRise : slowFall);
    // 0 when the programme sits 12 dB or more below the threshold, 1 at 12 dB or more above.
    const float programmeHeight = clampValue((slowLevel - slowLevelFloorDb) * (1.0f / 24.0f), 0.0f, 1.0f);

    const float w = autoCrest ? 0.35f + 0.65f * programmeHeight : times.crestBlend;
    // A pure RMS blend needs no peak logarithm: 0 * finite adds nothing.
    detectorLevel = w == 1.0f ? rmsDb : (1.0f - w) * amplitudeToDb(peak) + w * rmsDb;

    if (settings.tune)
    {
        currentGainDb = 0.0f;
        for (int c = 0; c < n; ++c)
            frame[c] = band[c];
        return;
    }

    targetGainDb = targetFor(detectorLevel - settings.threshold);

    // Moving away from 0 dB is the attack.
    if (std::fabs(targetGainDb) > std::fabs(currentGainDb))
        currentGainDb = slewToward(currentGainDb, targetGainDb, times.attackRate);
    else
        currentGainDb = slewToward(currentGainDb, targetGainDb,
                                   autoReleaseOn ? times.releaseRate / (1.0f + 4.0f * programmeHeight) : times.releaseRate);

    // A settled band keeps its gain: skip the exponential.
    if (currentGainDb != appliedGainDb)
    {
        appliedGainDb = currentGainDb;
        appliedGainMinusOne = dbToGain(currentGainDb) - 1.0f;
    }
    const float g = appliedGainMinusOne;
    for (int c = 0; c < n; ++c)
        frame[c] += g * band[c];
}

void DynamicEq::processBlock(float* const* channels, int nCh, int numFrames) noexcept
{
    processFramesOneByOne(*this, channels, nCh, numFrames);
}

} // namespace vmkd
