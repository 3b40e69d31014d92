#include "dsp/Limiter.h"

#include "dsp/PlanarFrames.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vmkd
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Interpolator shape: 16 taps per phase keeps the 4x detector at 64
// multiply-adds per channel and sample; 128 taps leave room up to 8x.
constexpr int kernelLength = 16;
constexpr int maxFactor = 8;
constexpr int reservedTaps = kernelLength * maxFactor; // 128
constexpr double kaiserBeta = 6.0;
constexpr int besselTerms = 24;

constexpr int preparedHistoryLength = 64;
// Without prepare() the histories only need to cover one kernel.
constexpr int fallbackHistoryLength = kernelLength + 8;

constexpr double attackFloorSeconds = 2e-5;
constexpr double releaseFloorSeconds = 1e-3;
constexpr double rateDbPerTime = 10.0; // attack and release: 10 dB per set time
constexpr float safeClipKneeShare = 0.995f;
// The safe-clip meter falls by this factor per sample at 48 kHz (a 42 ms time
// constant) and in the same time at every other rate.
constexpr double safeClipMeterDecayAt48k = 0.9995;

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double y) noexcept
{
    double sum = 0.0;
    double term = 1.0; // (y/2)^k / k!
    for (int k = 0; k < besselTerms; ++k)
    {
        if (k > 0)
            term *= (y * 0.5) / k;
        sum += term * term;
    }
    return sum;
}

// One interpolator phase against the 16 newest history samples, oldest first.
// The products are gathered in eight independent lanes (so the compiler can
// keep them in vector registers without reassociating a float sum) and the
// lanes are then added pairwise.
inline float dotKernel(const float* kernel, const float* window) noexcept
{
    constexpr int lanes = 8;
    static_assert(kernelLength % lanes == 0, "the kernel splits into whole lane groups");
    float acc[lanes];
    for (int l = 0; l < lanes; ++l)
        acc[l] = kernel[l] * window[l];
    for (int j = lanes; j < kernelLength; j += lanes)
        for (int l = 0; l < lanes; ++l)
            acc[l] += kernel[j + l] * window[j + l];
    for (int width = lanes / 2; width > 0; width /= 2)
        for (int l = 0; l < width; ++l)
            acc[l] += acc[l + width];
    return acc[0];
}
} // namespace

void SlidingMaximum::prepare(int windowLength)
{
    capacity = std::max(1, windowLength);
    values.assign(static_cast<size_t>(capacity), 0.0f);
    times.assign(static_cast<size_t>(capacity), 0);
    clear();
}

void SlidingMaximum::clear() noexcept
{
    std::fill(values.begin(), values.end(), 0.0f);
    std::fill(times.begin(), times.end(), 0);
    head = 0;
    count = 0;
    nextTime = 0;
}

int Limiter::lookaheadFor(double fs) noexcept
{
    return std::max(8, static_cast<int>(std::lround(0.002 * fs)));
}

int Limiter::factorForMode(int mode) noexcept
{
    return mode == 2 ? 4 : (mode == 1 ? 2 : 1);
}

void Limiter::prepare(double fs, int channels)
{
    sampleRate = fs;
    lookahead = lookaheadFor(fs);
    numChannels = clampValue(channels, 1, maxChannels);
    const auto n = static_cast<size_t>(numChannels);

    delayLines.assign(n, std::vector<float>(static_cast<size_t>(lookahead), 0.0f));
    // The window holds this sample and the L before it: the one leaving the
    // delay now and every sample still inside it.
    peakQueue.prepare(lookahead + 1);
    lfQueue.prepare(lookahead + 1);

    tapsPerPhase = kernelLength;
    historyLength = preparedHistoryLength;
    history.assign(n, std::vector<float>(static_cast<size_t>(historyLength + tapsPerPhase), 0.0f));

    lfFilters.assign(n, Biquad{});
    taps.reserve(reservedTaps);
    lfShareSmoothing = onePoleCoefficient(0.05, fs);
    safeClipDecay = static_cast<float>(std::pow(safeClipMeterDecayAt48k, 48000.0 / fs));

    reset();
    buildInterpolator(factorForMode(settings.truePeakMode));
    update();
}

void Limiter::reset() noexcept
{
    for (auto& line : delayLines)
        std::fill(line.begin(), line.end(), 0.0f);
    for (auto& ring : history)
        std::fill(ring.begin(), ring.end(), 0.0f);
    clearAll(lfFilters);
    std::fill(std::begin(input), std::end(input), 0.0f);
    delayIndex = 0;
    historyIndex = 0;
    peakQueue.clear();
    lfQueue.clear();
    reduction = 0.0f;
    smoothedReduction = 0.0f;
    lfShare = 0.0f;
    averageLevel = -60.0f;
    detectorPeak = 0.0f;
    reductionOut = 0.0f;
    safeClipDb = 0.0f;
}

void Limiter::buildInterpolator(int newFactor)
{
    factor = clampValue(newFactor, 1, maxFactor);
    tapsPerPhase = kernelLength;
    const int total = tapsPerPhase * factor;

    // Kaiser-windowed sinc for an upsampling by `factor`, designed in double.
    std::array<float, reservedTaps> prototype {};
    const double centre = (total - 1) / 2.0;
    const double windowNorm = besselI0(kaiserBeta);
    for (int i = 0; i < total; ++i)
    {
        const double x = (i - centre) / factor;
        const double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(pi * x) / (pi * x);
        const double u = 2.0 * i / (total - 1) - 1.0;
        const double window = besselI0(kaiserBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / windowNorm;
        prototype[static_cast<size_t>(i)] = static_cast<float>(sinc * window);
    }

    // Phase p takes every factor-th tap from p; each phase is scaled to unity
    // gain at DC, so a constant signal reads the same at every phase, and
    // stored reversed (see the header).
    taps.resize(static_cast<size_t>(total)); // within the reserved room after prepare
    for (int p = 0; p < factor; ++p)
    {
        double sum = 0.0;
        for (int k = 0; k < tapsPerPhase; ++k)
            sum += prototype[static_cast<size_t>(p + k * factor)];
        for (int k = 0; k < tapsPerPhase; ++k)
        {
            const float tap = prototype[static_cast<size_t>(p + k * factor)];
            taps[static_cast<size_t>(p * tapsPerPhase + (tapsPerPhase - 1 - k))] =
                sum > 1e-9 ? static_cast<float>(tap / sum) : tap;
        }
    }

    const auto channels = static_cast<size_t>(std::max(1, numChannels));
    const bool historyUsable = history.size() >= channels && historyLength >= tapsPerPhase + 2
                               && history.front().size() >= static_cast<size_t>(historyLength + tapsPerPhase);
    if (!historyUsable)
    {
        historyLength = fallbackHistoryLength;
        history.assign(channels, std::vector<float>(static_cast<size_t>(historyLength + tapsPerPhase), 0.0f));
        historyIndex = 0;
    }
}

void Limiter::configure(const Settings& newSettings) noexcept
{
    settings = newSettings;
    const int wanted = factorForMode(settings.truePeakMode);
    if (wanted != factor)
        buildInterpolator(wanted);
    update();
}

void Limiter::update() noexcept
{
    attackRate = dbPerSample(rateDbPerTime, std::max(settings.attackMs * 0.001, attackFloorSeconds), sampleRate);
    releaseRate = dbPerSample(rateDbPerTime, std::max(settings.releaseMs * 0.001, releaseFloorSeconds), sampleRate);
    lfSmoothing = onePoleCoefficient(0.002 + 0.03 * settings.lfAttack, sampleRate);

    lfOn = settings.lfAttack > 0.005f;
    if (lfOn)
    {
        const double cutoff = std::min(0.45 * sampleRate, 25.0 + 95.0 * settings.lfAttack);
        setCoefficients(lfFilters, designLowPass(cutoff, sampleRate));
    }

    dynamicOn = settings.dynamicRelease > 0.005f;
    averageRise = onePoleCoefficient(0.1, sampleRate);
    averageFall = onePoleCoefficient(0.3 + 2.7 * settings.dynamicRelease, sampleRate);

    thresholdTotalDb = settings.threshold + settings.vernier;
    detectorCeilingDb = settings.ceiling - settings.outputDb;
    outputGain = dbToGain(settings.outputDb);
    ceilingGain = dbToGain(settings.ceiling);
    kneeGain = safeClipKneeShare * ceilingGain;
}

float Limiter::interSamplePeak(int channels) const noexcept
{
    // The newest kernelLength samples, oldest first; the mirror past the end
    // of each ring keeps them contiguous.
    int start = historyIndex - (kernelLength - 1);
    if (start < 0)
        start += historyLength;

    float peak = 0.0f;
    const float* kernels = taps.data();
    for (int c = 0; c < channels; ++c)
    {
        const float* window = history[static_cast<size_t>(c)].data() + start;
        for (int p = 0; p < factor; ++p)
            peak = std::max(peak, std::abs(dotKernel(kernels + p * kernelLength, window)));
    }
    return peak;
}

inline float Limiter::detectPeak(const float* frame, int channels) noexcept
{
    historyIndex = historyIndex + 1 == historyLength ? 0 : historyIndex + 1;
    const bool mirrored = historyIndex < tapsPerPhase;
    for (int c = 0; c < channels; ++c)
    {
        auto& ring = history[static_cast<size_t>(c)];
        ring[static_cast<size_t>(historyIndex)] = frame[c];
        if (mirrored)
            ring[static_cast<size_t>(historyIndex + historyLength)] = frame[c];
    }

    // The sample peak, and with oversampling the interpolated points between
    // the samples about 7.5 samples back.
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
        peak = std::max(peak, std::abs(frame[c]));
    if (factor >= 2)
        peak = std::max(peak, interSamplePeak(channels));
    return peak;
}

// Dynamic release: the louder and denser the programme sits above the
// threshold, and the deeper the current reduction, the slower the release.
inline float Limiter::releaseStep(float peakDb) noexcept
{
    if (! dynamicOn)
        return releaseRate;
    const float thr = thresholdTotalDb;
    averageLevel += (peakDb - averageLevel) * (peakDb > averageLevel ? averageRise : averageFall);
    const float density = clampValue((averageLevel - thr) / 9.0f, 0.0f, 1.0f);
    const float depth = clampValue(reduction / 6.0f, 0.0f, 1.5f);
    const float k = clampValue((1.0f + 0.5f * depth) * density, 0.0f, 1.0f);
    return releaseRate / (1.0f + 8.0f * settings.dynamicRelease * k);
}

// LF attack: the share of the overshoot that lies in the bass moves the
// applied reduction toward the slower smoothed curve.
inline float Limiter::appliedReduction(float peakDb, int channels) noexcept
{
    if (! lfOn)
        return reduction;
    const float thr = thresholdTotalDb;
    float ratio = 0.0f;
    if (peakDb > thr + 0.01f)
    {
        float lfPeak = 0.0f;
        for (int c = 0; c < channels; ++c)
            lfPeak = std::max(lfPeak, std::abs(lfFilters[static_cast<size_t>(c)].process(input[c])));
        const float lfMax = lfQueue.push(lfPeak);
        ratio = clampValue((amplitudeToDb(lfMax) - thr) / std::max(peakDb - thr, 0.01f), 0.0f, 1.0f);
    }
    lfShare += (ratio - lfShare) * lfShareSmoothing;
    return reduction + (smoothedReduction - reduction) * clampValue(lfShare, 0.0f, 1.0f);
}

// Safe clip: a soft knee from 99.5 % of the ceiling with the ceiling as its
// asymptote, one factor for all channels so the image does not shift.
inline void Limiter::safeClipFrame(float* frame, int channels) noexcept
{
    bool clipped = false;
    if (settings.safeClip)
    {
        const float c = ceilingGain;
        const float knee = kneeGain;
        float m = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            m = std::max(m, std::abs(frame[ch]));
        if (knee + 1e-9f < c && m > knee)
        {
            const float x = (m - knee) / (c - knee);
            const float y = knee + (c - knee) * x / (1.0f + x);
            if (m > 1e-9f && m > y)
            {
                const float scale = y / m;
                for (int ch = 0; ch < channels; ++ch)
                    frame[ch] *= scale;
                safeClipDb = std::max(safeClipDb * safeClipDecay, amplitudeToDb(m) - amplitudeToDb(y));
                clipped = true;
            }
        }
    }
    if (! clipped)
        safeClipDb *= safeClipDecay;
}

void Limiter::process(float* frame, int n) noexcept
{
    const int channels = clampValue(n, 1, numChannels);

    const float peak = detectPeak(frame, channels);
    detectorPeak = peak;
    for (int c = 0; c < channels; ++c)
        input[c] = frame[c];

    // Required reduction: under the threshold, and under the ceiling once the
    // output trim is added back (a louder trim means more reduction, never a
    // louder peak).
    const float peakDb = amplitudeToDb(peak);
    const float required = std::max(peakDb - detectorCeilingDb, std::max(peakDb - thresholdTotalDb, 0.0f));
    const float windowMax = peakQueue.push(required);

    const float release = releaseStep(peakDb);
    reduction = windowMax > reduction ? std::min(reduction + attackRate, windowMax)
                                      : std::max(reduction - release, windowMax);
    smoothedReduction += (reduction - smoothedReduction) * lfSmoothing;
    const float applied = appliedReduction(peakDb, channels);

    // Look-ahead delay, running whether the limiter is on or off.
    for (int c = 0; c < channels; ++c)
    {
        auto& line = delayLines[static_cast<size_t>(c)];
        const float delayed = line[static_cast<size_t>(delayIndex)];
        line[static_cast<size_t>(delayIndex)] = frame[c];
        frame[c] = delayed;
    }
    delayIndex = delayIndex + 1 == lookahead ? 0 : delayIndex + 1;

    if (! settings.on)
    {
        reductionOut = 0.0f;
        return;
    }

    const float gain = dbToGain(-applied) * outputGain;
    for (int c = 0; c < channels; ++c)
        frame[c] *= gain;
    safeClipFrame(frame, channels);
    reductionOut = applied;
}

void Limiter::processBlock(float* const* channels, int nCh, int numFrames) noexcept
{
    processFramesOneByOne(*this, channels, nCh, numFrames);
}

} // namespace vmkd
