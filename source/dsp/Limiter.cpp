#include "dsp/Limiter.h"

#include "dsp/BiquadLanes.h"
#include "dsp/PlanarFrames.h"

#include <algorithm>
#include <cmath>

namespace vmkd
{
namespace
{
// Rows of the block loop's scratch, chunkLength floats each.
constexpr int peakRow = 0;
constexpr int windowMaxRow = 1;
constexpr int lfRatioRow = 2;
constexpr int appliedRow = 3;
constexpr int framePeakRow = 4;
constexpr int lfMaxRow = 5;
constexpr int guardRow = 6;
constexpr int zeroRow = 7; // never written
constexpr int scratchRows = 8;

constexpr double attackFloorSeconds = 2e-5;
constexpr double releaseFloorSeconds = 1e-3;
constexpr double rateDbPerTime = 10.0; // attack and release: 10 dB per set time
constexpr float safeClipKneeShare = 0.995f;
// The detector reads a crest up to half a kernel late. The ceiling guard
// covers the crests from that many samples before the one leaving the delay
// to guardMarginSamples after it, and its ramp takes the rest of the
// look-ahead.
constexpr int detectorDelaySamples = TruePeakDetector::delaySamples;
constexpr int guardMarginSamples = 4;
// The safe-clip meter falls by this factor per sample at 48 kHz (a 42 ms time
// constant) and in the same time at every other rate.
constexpr double safeClipMeterDecayAt48k = 0.9995;

} // namespace

int Limiter::lookaheadFor(double fs) noexcept
{
    return std::max(8, static_cast<int>(std::lround(0.002 * fs)));
}

int Limiter::guardLengthFor(int look) noexcept
{
    return std::max(1, look + 1 - detectorDelaySamples - guardMarginSamples);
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
    ceilingGuard.prepare(guardLengthFor(lookahead));

    truePeak.prepare(fs, numChannels, chunkLength);
    lfFilters.assign(n, Biquad{});
    scratch.assign(static_cast<size_t>(scratchRows * chunkLength), 0.0f);
    frameIndex.assign(static_cast<size_t>(chunkLength), 0);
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
    truePeak.clear();
    clearAll(lfFilters);
    delayIndex = 0;
    peakQueue.clear();
    lfQueue.clear();
    ceilingGuard.clear();
    std::fill(std::begin(recentWanted), std::end(recentWanted), 0.0f);
    running = State {};
}

bool Limiter::lfDetectorAtRest() const noexcept
{
    return lfQueue.count == 0
           && std::all_of(lfFilters.begin(), lfFilters.end(), [](const Biquad& f) { return f.s1 == 0.0f && f.s2 == 0.0f; });
}

void Limiter::buildInterpolator(int newFactor)
{
    truePeak.buildInterpolator(newFactor);
}

void Limiter::configure(const Settings& newSettings) noexcept
{
    settings = newSettings;
    const int wanted = factorForMode(settings.truePeakMode);
    if (wanted != truePeak.factor)
        buildInterpolator(wanted);
    update();
}

void Limiter::update() noexcept
{
    attackRate = dbPerSample(rateDbPerTime, std::max(settings.attackMs * 0.001, attackFloorSeconds), sampleRate);
    releaseRate = dbPerSample(rateDbPerTime, std::max(settings.releaseMs * 0.001, releaseFloorSeconds), sampleRate);
    lfSmoothing = onePoleCoefficient(0.002 + 0.03 * settings.lfAttack, sampleRate);

    smoothsGain = truePeak.factor == 4;
    lfOn = settings.lfAttack > 0.005f;
    if (lfOn)
    {
        const double cutoff = std::min(0.45 * sampleRate, 25.0 + 95.0 * settings.lfAttack);
        setCoefficients(lfFilters, designLowPass(cutoff, sampleRate));
    }

    dynamicOn = settings.dynamicRelease > 0.005f;
    averageRise = onePoleCoefficient(0.1, sampleRate);
    averageFall = onePoleCoefficient(0.3 + 2.7 * settings.dynamicRelease, sampleRate);

    outputGain = dbToGain(settings.outputDb);
    ceilingGain = dbToGain(settings.ceiling);
    kneeGain = safeClipKneeShare * ceilingGain;
    thresholdTotalDb = settings.threshold + settings.vernier;
    // With the safe clip on, the peaks the limiter holds sit at its knee,
    // where the clip leaves them alone (0.04 dB below the ceiling).
    const bool aimAtKnee = settings.safeClip && kneeGain + 1e-9f < ceilingGain;
    detectorCeilingDb = settings.ceiling - settings.outputDb
                        + (aimAtKnee ? static_cast<float>(20.0 * std::log10(safeClipKneeShare)) : 0.0f);
    ceilingAboveThresholdDb = std::max(0.0f, detectorCeilingDb - thresholdTotalDb);
}

// The LF low-passes of the channels side by side, four to a group of
// BiquadLanes, run on the listed frames: lfPeak[j] is their largest absolute
// output over the channels on frame over[j]. Lanes without a channel read
// `zeros` through a silent filter and stay at 0.
template <int Groups>
void runLfDetector(const float* const* z, int channels, const int* over, int overCount, const float* zeros,
                   std::vector<Biquad>& lfFilters, float* lfPeak) noexcept
{
    constexpr int width = BiquadLanes::width;
    BiquadLanes lanes[Groups];
    const float* source[Groups * width];
    for (int g = 0; g < Groups; ++g)
    {
        lanes[g] = BiquadLanes::of(lfFilters.data() + width * g, std::min(width, channels - width * g));
        for (int l = 0; l < width; ++l)
            source[width * g + l] = width * g + l < channels ? z[width * g + l] : zeros;
    }

    for (int j = 0; j < overCount; ++j)
    {
        const int i = over[j];
        FourFloats largest = fourFloats(0.0f, 0.0f, 0.0f, 0.0f);
        for (int g = 0; g < Groups; ++g)
        {
            const float* const* x = source + width * g;
            largest = largerMagnitude(largest, lanes[g].step(fourFloats(x[0][i], x[1][i], x[2][i], x[3][i])));
        }
        lfPeak[j] = largestLane(largest);
    }

    for (int g = 0; g < Groups; ++g)
        lanes[g].storeState(lfFilters.data() + width * g, std::min(width, channels - width * g));
}

// LF attack: the share of the overshoot that lies in the bass. On each frame
// over the threshold the LF detector runs and its window maximum against the
// overshoot gives ratio[i]; on the others ratio[i] is 0 and the detector and
// its window are left alone. None of it depends on the gain, so it runs ahead
// of the gain loop, and the frames over the threshold are listed first so
// that the filters run without a branch per frame.
void Limiter::lfRatios(const float* const* z, int channels, const float* peakDb, float* ratio, int n) noexcept
{
    const float thr = thresholdTotalDb;
    int* const over = frameIndex.data();
    int overCount = 0;
    for (int i = 0; i < n; ++i)
    {
        over[overCount] = i;
        overCount += peakDb[i] > thr + 0.01f ? 1 : 0;
    }
    std::fill_n(ratio, n, 0.0f);
    if (overCount == 0)
        return;

    // The peaks in a row the gain loop has not reached yet, the window's
    // scratch in the safe clip's; the window maxima in a row of their own.
    float* const lfPeak = row(appliedRow);
    float* const lfMax = row(lfMaxRow);
    if (channels <= 4)
        runLfDetector<1>(z, channels, over, overCount, row(zeroRow), lfFilters, lfPeak);
    else if (channels <= 8)
        runLfDetector<2>(z, channels, over, overCount, row(zeroRow), lfFilters, lfPeak);
    else
        runLfDetector<3>(z, channels, over, overCount, row(zeroRow), lfFilters, lfPeak);
    // The LF window advances only on the listed frames.
    lfQueue.pushAll(lfPeak, lfMax, overCount, row(framePeakRow));

    for (int j = 0; j < overCount; ++j)
        lfMax[j] = amplitudeToDb(lfMax[j]);
    for (int j = 0; j < overCount; ++j)
    {
        const int i = over[j];
        ratio[i] = clampValue((lfMax[j] - thr) / std::max(peakDb[i] - thr, 0.01f), 0.0f, 1.0f);
    }
}

// The window maximum at frame i holds the needs of the frames from i - L to
// i: of the sample leaving the delay and the L after it, and of the crests
// the detector reads up to D = 12 samples late. Averaged over the last
// G = L + 1 - D - 4 frames, every term holds the needs of the crests from D
// samples before the leaving sample to 4 after it, and so does the mean:
// the reduction reaches the ceiling's need in a ramp of G samples whatever
// the attack and the LF attack, and stays with it while such a crest is
// near. Only the ceiling's part of the need is guarded: a slow attack may
// still let a peak over the threshold.
void Limiter::guardCeiling(const float* windowMax, float* guard, int n) noexcept
{
    const float offset = ceilingAboveThresholdDb;
    for (int i = 0; i < n; ++i)
        guard[i] = std::max(windowMax[i] - offset, 0.0f);
    ceilingGuard.pushAll(guard, guard, n);
}

namespace
{
// Dynamic release: the closer the programme stays to the threshold once the
// reduction has taken its share, the denser it is and the slower the
// release. Read after the reduction, the density is that of the material:
// driving it harder does not make it read denser, and a slower release,
// which lowers what it reads, cannot run away into a deeper reduction. (Read
// before it, and slowed further by a deep reduction, louder input slowed the
// release and made the master quieter.)
struct DynamicRelease
{
    // What the limiter lets through reads density 0 at 9 dB under the
    // threshold and 1 at it, where a programme held at the threshold sits:
    // the slowest release.
    static constexpr float denseSpanDb = 9.0f;
    static constexpr float perDenseDb = 1.0f / denseSpanDb;

    float release;        // dB per sample, the set rate
    float scale;          // how much slower the densest programme releases, less 1
    float slowestRelease; // dB per sample, at density 1
    float denseFrom;      // dB, density 0

    DynamicRelease(float releaseRate, float dynamicRelease, float thresholdDb) noexcept
        : release(releaseRate), scale(8.0f * dynamicRelease), slowestRelease(releaseRate / (1.0f + scale)),
          denseFrom(thresholdDb - denseSpanDb)
    {
    }

    float densityOf(float level) const noexcept { return clampValue((level - denseFrom) * perDenseDb, 0.0f, 1.0f); }

    // The release step from r toward a lower target at this density. When
    // even the slowest step would take the reduction to the target, the rate
    // makes no difference (unless it is NaN).
    float step(float r, float target, float density) const noexcept
    {
        if (! (r - slowestRelease > target || density != density))
            return release;
        if (density == 1.0f)
            return slowestRelease;
        return density != 0.0f ? release / (1.0f + scale * density) : release;
    }
};
} // namespace

// The gain loop: the reduction climbs toward the window maximum at the attack
// rate and falls toward it at the release rate. Beside it run the programme
// level of the dynamic release and the smoothed LF share: three recurrences
// in one loop, so the processor overlaps them instead of waiting on each in
// turn. The density a frame releases at is the one read up to the frame
// before: the reduction does not wait on the level it has just changed, so
// the two recurrences overlap.
template <bool Dynamic, bool Lf>
void Limiter::followReduction(const float* peakDb, const float* windowMax, const float* lfRatio, float* wanted,
                              int n) noexcept
{
    float r = running.reduction;
    float smoothed = running.smoothedReduction;
    float level = running.averageLevel;
    float lf = running.lfShare;
    const float attack = attackRate;
    const float smoothing = lfSmoothing;
    const float shareSmoothing = lfShareSmoothing;
    const DynamicRelease dynamic(releaseRate, settings.dynamicRelease, thresholdTotalDb);
    // Picked by index rather than by a branch: the detector peak crosses the
    // level at random, which no branch predictor follows.
    const float levelCoefficient[2] = { averageFall, averageRise };

    for (int i = 0; i < n; ++i)
    {
        float density = 0.0f;
        if (Dynamic)
        {
            density = dynamic.densityOf(level);
            const float passed = peakDb[i] - r;
            level += (passed - level) * levelCoefficient[passed > level];
        }

        const float target = windowMax[i];
        if (target > r)
            r = std::min(r + attack, target);
        else
            r = std::max(r - (Dynamic ? dynamic.step(r, target, density) : dynamic.release), target);
        smoothed += (r - smoothed) * smoothing;

        // LF attack: the more of the overshoot lies in the bass, the more the
        // applied reduction follows the slower smoothed curve.
        float reductionWanted = r;
        if (Lf)
        {
            lf += (lfRatio[i] - lf) * shareSmoothing;
            reductionWanted = r + (smoothed - r) * clampValue(lf, 0.0f, 1.0f);
        }
        wanted[i] = reductionWanted;
    }

    running.reduction = r;
    running.smoothedReduction = smoothed;
    if (Dynamic)
        running.averageLevel = level;
    if (Lf)
        running.lfShare = lf;
}

// In 4x mode the reduction wanted passes a moving average of
// gainSmoothingFrames frames first. At a fast attack it climbs by up to
// several dB in a frame when a louder crest enters the window, and such a
// gain step beside a crest already held makes an inter-sample peak of its
// own, which the detector, reading the signal before the gain, cannot see:
// on real mixes at the shortest attack up to 0.09 dB over the ceiling on a
// true-peak meter. Spread over four frames (a tenth of a millisecond) the
// step leaves the crests under the ceiling. The guard, taken after the
// average, still holds the ceiling's need. The last wanted values are kept
// in every mode, so that switching to 4x starts from them.
void Limiter::holdCeiling(float* reductionDb, const float* guard, int n) noexcept
{
    static_assert(gainSmoothingFrames == 4, "the average below adds four frames");
    float* const recent = recentWanted;
    if (smoothsGain)
    {
        float oldest = recent[0], older = recent[1], previous = recent[2];
        for (int i = 0; i < n; ++i)
        {
            const float newest = reductionDb[i];
            reductionDb[i] = ((oldest + older) + (previous + newest)) * 0.25f;
            oldest = older;
            older = previous;
            previous = newest;
        }
        recent[0] = oldest;
        recent[1] = older;
        recent[2] = previous;
    }
    else
    {
        // The last three of this stretch, and of the ones before it where
        // the stretch is shorter.
        const int kept = std::min(n, gainSmoothingFrames - 1);
        std::copy(recent + kept, recent + gainSmoothingFrames - 1, recent);
        std::copy(reductionDb + n - kept, reductionDb + n, recent + gainSmoothingFrames - 1 - kept);
    }
    for (int i = 0; i < n; ++i)
        reductionDb[i] = std::max(reductionDb[i], guard[i]);
}

void Limiter::delay(float* const* z, int channels, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        float* const line = delayLines[static_cast<size_t>(c)].data();
        float* const x = z[c];
        int position = delayIndex;
        for (int i = 0; i < n;)
        {
            const int run = std::min(n - i, lookahead - position);
            std::swap_ranges(x + i, x + i + run, line + position);
            i += run;
            position += run;
            if (position == lookahead)
                position = 0;
        }
    }
    delayIndex = advancedInRing(delayIndex, n, lookahead);
}

// The gain and output trim, then the safe clip: a soft knee from 99.5 % of
// the ceiling with the ceiling as its asymptote, one factor for all channels
// so the image does not shift.
void Limiter::applyGain(float* const* z, int channels, float* gain, float* framePeak, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        gain[i] = -gain[i];
    levelConversions.dbToGain(gain, gain, n);
    for (int i = 0; i < n; ++i)
        gain[i] *= outputGain;
    for (int c = 0; c < channels; ++c)
    {
        float* const x = z[c];
        for (int i = 0; i < n; ++i)
            x[i] *= gain[i];
    }

    float meter = running.safeClipDb;
    const float decay = safeClipDecay;
    const float ceilingLevel = ceilingGain;
    const float knee = kneeGain;
    if (! settings.safeClip || ! (knee + 1e-9f < ceilingLevel))
    {
        for (int i = 0; i < n; ++i)
            meter *= decay;
        running.safeClipDb = meter;
        return;
    }

    std::fill_n(framePeak, n, 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        const float* x = z[c];
        for (int i = 0; i < n; ++i)
            framePeak[i] = std::max(framePeak[i], std::abs(x[i]));
    }
    for (int i = 0; i < n; ++i)
    {
        const float m = framePeak[i];
        bool clipped = false;
        if (m > knee)
        {
            const float x = (m - knee) / (ceilingLevel - knee);
            const float y = knee + (ceilingLevel - knee) * x / (1.0f + x);
            if (m > 1e-9f && m > y)
            {
                const float scale = y / m;
                for (int c = 0; c < channels; ++c)
                    z[c][i] *= scale;
                meter = std::max(meter * decay, amplitudeToDb(m) - amplitudeToDb(y));
                clipped = true;
            }
        }
        if (! clipped)
            meter *= decay;
    }
    running.safeClipDb = meter;
}

void Limiter::processChunk(float* const* z, int channels, int n) noexcept
{
    float* const peakDb = row(peakRow);
    float* const windowMax = row(windowMaxRow);
    float* const lfRatio = row(lfRatioRow);
    float* const applied = row(appliedRow);

    truePeak.detect(z, channels, n, peakDb);
    running.detectorPeak = peakDb[n - 1];
    levelConversions.amplitudeToDb(peakDb, peakDb, n);

    // Required reduction: under the threshold, and under the ceiling once the
    // output trim is added back (a louder trim means more reduction, never a
    // louder peak); then its maximum over the look-ahead window.
    const float ceilingDb = detectorCeilingDb;
    const float thr = thresholdTotalDb;
    float* const required = row(appliedRow); // free until the gain loop
    for (int i = 0; i < n; ++i)
        required[i] = std::max(peakDb[i] - ceilingDb, std::max(peakDb[i] - thr, 0.0f));
    peakQueue.pushAll(required, windowMax, n, row(framePeakRow));
    float* const guard = row(guardRow);
    guardCeiling(windowMax, guard, n);

    if (lfOn)
        lfRatios(z, channels, peakDb, lfRatio, n);
    if (dynamicOn)
    {
        if (lfOn)
            followReduction<true, true>(peakDb, windowMax, lfRatio, applied, n);
        else
            followReduction<true, false>(peakDb, windowMax, lfRatio, applied, n);
    }
    else if (lfOn)
        followReduction<false, true>(peakDb, windowMax, lfRatio, applied, n);
    else
        followReduction<false, false>(peakDb, windowMax, lfRatio, applied, n);
    holdCeiling(applied, guard, n);

    // Look-ahead delay, running whether the limiter is on or off.
    delay(z, channels, n);

    if (! settings.on)
    {
        running.reductionOut = 0.0f;
        return;
    }
    running.reductionOut = applied[n - 1];
    applyGain(z, channels, applied, row(framePeakRow), n);
}

void Limiter::process(float* frame, int n) noexcept
{
    processFrame(*this, frame, n);
}

void Limiter::processBlock(float* const* channels, int nCh, int numFrames) noexcept
{
    const int count = clampValue(nCh, 1, numChannels);
    float* z[maxChannels];
    for (int start = 0; start < numFrames; start += chunkLength)
    {
        for (int c = 0; c < count; ++c)
            z[c] = channels[c] + start;
        processChunk(z, count, std::min(chunkLength, numFrames - start));
    }
}

} // namespace vmkd
