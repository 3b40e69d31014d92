#include "dsp/DynamicEq.h"

#include "dsp/BiquadBank.h"
#include "dsp/DspMath.h"
#include "dsp/PlanarFrames.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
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
// Gain travel per attack or release time.
constexpr double travelDb = 24.0;
// Frames per pass of the block loop: its scratch lives on the stack.
constexpr int chunkFrames = 128;

// Adds one channel's detector input to each frame's largest magnitude and
// sum of squares: d = min(|x|, ceiling); largest = max(largest, d); sum += d * d.
// The first channel starts both from 0.
template <bool First>
void hearChannel(const float* x, float* largest, float* sumSquares, int len) noexcept
{
    int i = 0;
#if VMKD_SSE2
    // The compiler will not vectorise the comparisons itself (they might trap).
    // _mm_min_ps(c, a) is c < a ? c : a and _mm_max_ps(d, l) is d > l ? d : l:
    // std::min(a, c) and std::max(l, d) exactly, NaN and signed zeros included.
    const __m128 ceiling = _mm_set1_ps(detectorCeiling);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (; i + 4 <= len; i += 4)
    {
        const __m128 d = _mm_min_ps(ceiling, _mm_and_ps(_mm_loadu_ps(x + i), magnitude));
        const __m128 l = First ? _mm_setzero_ps() : _mm_loadu_ps(largest + i);
        const __m128 s = First ? _mm_setzero_ps() : _mm_loadu_ps(sumSquares + i);
        _mm_storeu_ps(largest + i, _mm_max_ps(d, l));
        _mm_storeu_ps(sumSquares + i, _mm_add_ps(s, _mm_mul_ps(d, d)));
    }
#endif
    for (; i < len; ++i)
    {
        const float d = std::min(std::fabs(x[i]), detectorCeiling);
        largest[i] = std::max(First ? 0.0f : largest[i], d);
        sumSquares[i] = (First ? 0.0f : sumSquares[i]) + d * d;
    }
}

// The passes that call the library's logarithm and exponential run out of
// line: inside the block loop the compiler keeps every value the other passes
// hold in registers alive across each call, and since a call may clobber all
// of them, it stores and reloads them all around every one.
#if defined(__GNUC__)
#define VMKD_OUT_OF_LINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define VMKD_OUT_OF_LINE __declspec(noinline)
#else
#define VMKD_OUT_OF_LINE
#endif

// The envelopes' levels in dB, in place: the mean square's always, the
// peak's where the blend uses it.
VMKD_OUT_OF_LINE void levelsDb(float* meanSquareToRmsDb, float* peakToPeakDb, bool withPeak, int len) noexcept
{
    for (int i = 0; i < len; ++i)
        meanSquareToRmsDb[i] = meanSquareToDb(meanSquareToRmsDb[i]);
    if (withPeak)
        for (int i = 0; i < len; ++i)
            peakToPeakDb[i] = amplitudeToDb(peakToPeakDb[i]);
}

// Band gains in dB to their linear form minus one, in place. A settled band
// keeps its gain: the exponential is skipped while the gain holds.
VMKD_OUT_OF_LINE void gainsMinusOne(float* gain, int len, float& heldDb, float& heldGainMinusOne) noexcept
{
    float db = heldDb, minusOne = heldGainMinusOne;
    for (int i = 0; i < len; ++i)
    {
        if (gain[i] != db)
        {
            db = gain[i];
            minusOne = dbToGain(db) - 1.0f;
        }
        gain[i] = minusOne;
    }
    heldDb = db;
    heldGainMinusOne = minusOne;
}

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
    bands.assign(static_cast<size_t>(numChannels), Biquad {});
    reset();
    update();
}

void DynamicEq::reset() noexcept
{
    clearAll(bands);
    running = State {};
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
    setCoefficients(bands, designBandPass(centre, fs, std::max(static_cast<double>(settings.q), 0.2)));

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

template <int Mode>
float DynamicEq::targetInMode(float over) const noexcept
{
    if constexpr (Mode == 3)
    {
        return clampValue(gainLimitedDb, -dbMaxLimited, dbMaxLimited);
    }
    else
    {
        const float h = kneeHalfDb;
        float a; // dB of "over" that counts, signed for THRU
        if constexpr (Mode == 0)
        {
            if (hardKnee)
                a = std::max(over, 0.0f);
            else
                a = over <= -h ? 0.0f : (over >= h ? over : (over + h) * (over + h) * kneeCurve);
        }
        else if constexpr (Mode == 1)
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
}

void DynamicEq::process(float* frame, int n) noexcept
{
    processFrame(*this, frame, n);
}

void DynamicEq::processBlock(float* const* channels, int nCh, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;
    if (nCh < 1)
        return processSilence(*this, numFrames);
    const int n = std::min(nCh, numChannels);
    switch (BiquadBank::groupsFor(n))
    {
        case 1: runBlock<1>(channels, n, numFrames); break;
        case 2: runBlock<2>(channels, n, numFrames); break;
        default: runBlock<3>(channels, n, numFrames); break;
    }
}

// What the detector and the gain computer read, copied out of the stage for
// a block so that no store in the loops can force them to be reloaded.
struct DynamicEq::DetectorConstants
{
    float threshold;
    float peakAttack, peakRelease, rmsSmoothing;
    float rise, fall, floorDb; // the slow level
    float crestBlend;
    bool autoBlend, autoRelease;
    float attackRate, releaseRate;
};

// One chunk's rows, frame by frame.
struct DynamicEq::ChunkPasses
{
    alignas(16) float band[maxChannels][chunkFrames];
    alignas(16) float largest[chunkFrames];
    alignas(16) float meanIn[chunkFrames];
    alignas(16) float peakDb[chunkFrames]; // first the peak envelope, then its level
    alignas(16) float rmsDb[chunkFrames];  // first the mean square, then its level
    alignas(16) float gainAt[chunkFrames]; // first the band gain in dB, then its linear form minus one
    float* bandRows[maxChannels];

    // Every entry set, none by zeroing the arrays: that becomes a library
    // call, which would cost a single-frame block more than its filters.
    ChunkPasses() noexcept
    {
        for (int c = 0; c < maxChannels; ++c)
            bandRows[c] = band[c];
    }

    // Largest and mean square of the detector inputs over n channels, summed
    // in channel order.
    void hear(const float* const* heard, int n, int len) noexcept
    {
        hearChannel<true>(heard[0], largest, meanIn, len);
        for (int c = 1; c < n; ++c)
            hearChannel<false>(heard[c], largest, meanIn, len);
        const float channelCount = static_cast<float>(n);
        for (int i = 0; i < len; ++i)
            meanIn[i] = meanIn[i] / channelCount;
    }

    void followEnvelopes(State& s, const DetectorConstants& k, int i) noexcept
    {
        s.peak += (largest[i] - s.peak) * (largest[i] > s.peak ? k.peakAttack : k.peakRelease);
        s.meanSquare += (meanIn[i] - s.meanSquare) * k.rmsSmoothing;
        peakDb[i] = s.peak;
        rmsDb[i] = s.meanSquare;
    }

    // y[c][i] += (A - 1) * band: the band at its gain added to the signal.
    void addBand(float* const* y, int n, int len) const noexcept
    {
        for (int c = 0; c < n; ++c)
        {
            float* z = y[c];
            const float* bc = band[c];
            for (int i = 0; i < len; ++i)
                z[i] += gainAt[i] * bc[i];
        }
    }
};

// From the levels of the envelopes: the slow level, the detector level and,
// unless tuning (Mode -1, no gain), the gain computer and its slew.
template <int Mode>
void DynamicEq::detectAndMoveGain(State& s, const DetectorConstants& k, ChunkPasses& rows, int len) const noexcept
{
    const float* const rmsDb = rows.rmsDb;
    const float* const peakDb = rows.peakDb;
    // The state in locals: as fields of a State the stores to the rows could
    // alias them, and every frame would store and reload them.
    float slow = s.slowLevel, level = s.detectorLevel, target = s.targetGainDb, gainDb = s.currentGainDb;
    for (int i = 0; i < len; ++i)
    {
        slow += (rmsDb[i] - slow) * (rmsDb[i] > slow ? k.rise : k.fall);
        // 0 when the programme sits 12 dB or more below the threshold, 1 at 12 dB or more above.
        const float height = clampValue((slow - k.floorDb) * (1.0f / 24.0f), 0.0f, 1.0f);
        const float w = k.autoBlend ? 0.35f + 0.65f * height : k.crestBlend;
        level = w == 1.0f ? rmsDb[i] : (1.0f - w) * peakDb[i] + w * rmsDb[i];
        if constexpr (Mode >= 0)
        {
            target = targetInMode<Mode>(level - k.threshold);
            // Moving away from 0 dB is the attack.
            if (std::fabs(target) > std::fabs(gainDb))
                gainDb = slewToward(gainDb, target, k.attackRate);
            else
                gainDb = slewToward(gainDb, target, k.autoRelease ? k.releaseRate / (1.0f + 4.0f * height) : k.releaseRate);
            rows.gainAt[i] = gainDb;
        }
    }
    s.slowLevel = slow;
    s.detectorLevel = level;
    s.targetGainDb = target;
    s.currentGainDb = gainDb;
}

void DynamicEq::moveGain(State& s, const DetectorConstants& k, ChunkPasses& rows, int len) const noexcept
{
    switch (settings.mode)
    {
        case 0: detectAndMoveGain<0>(s, k, rows, len); break;
        case 1: detectAndMoveGain<1>(s, k, rows, len); break;
        case 2: detectAndMoveGain<2>(s, k, rows, len); break;
        default: detectAndMoveGain<3>(s, k, rows, len); break;
    }
}

// The per-sample recurrences of the stage run as passes over chunks of the
// block, each a tight loop: the band filters of all channels side by side,
// with the detector's envelopes following in the same loop so that the two
// feedback delays overlap; the logarithms; the slow level, the detector level
// and the gain computer with its slew in one loop; the exponential; the
// output. Each value is computed from the same values by the same operations
// as one frame at a time would; only the order in which independent values
// are produced changes. The logarithms and the exponential are library calls,
// kept out of the recurrence loops so those keep their state in registers.
template <int Groups>
void DynamicEq::runBlock(float* const* channels, const int n, const int numFrames) noexcept
{
    BiquadBank filters;
    filters.load(bands, n);

    // The running state in locals for the whole block, written back once.
    State s = running;
    float heldDb = appliedGainDb, heldGainMinusOne = appliedGainMinusOne;
    const DetectorConstants k { settings.threshold, times.peakAttack, times.peakRelease, times.rmsSmoothing,
                                slowRise, slowFall, slowLevelFloorDb, times.crestBlend, autoCrest, autoReleaseOn,
                                times.attackRate, times.releaseRate };
    // A pure RMS blend needs no peak logarithm: 0 * finite adds nothing.
    const bool blendsPeak = k.autoBlend || k.crestBlend != 1.0f;

    ChunkPasses rows;
    float* const* b = rows.bandRows;
    float* y[maxChannels];
    for (int start = 0; start < numFrames; start += chunkFrames)
    {
        const int len = std::min(chunkFrames, numFrames - start);
        for (int c = 0; c < maxChannels; ++c)
            y[c] = c < n ? channels[c] + start : nullptr;

        if (! settings.on)
        {
            // The detector does not move; the output is the input.
            filters.run<Groups>(y, b, len);
            continue;
        }
        if (settings.post)
        {
            filters.run<Groups>(y, b, len);
            rows.hear(b, n, len);
            for (int i = 0; i < len; ++i)
                rows.followEnvelopes(s, k, i);
        }
        else
        {
            rows.hear(y, n, len);
            filters.run<Groups>(y, b, len, [&](int i) { rows.followEnvelopes(s, k, i); });
        }

        levelsDb(rows.rmsDb, rows.peakDb, blendsPeak, len);

        if (settings.tune)
        {
            // The band alone is heard; the detector keeps listening.
            detectAndMoveGain<-1>(s, k, rows, len);
            s.currentGainDb = 0.0f;
            for (int c = 0; c < n; ++c)
                std::copy_n(b[c], len, y[c]);
            continue;
        }

        moveGain(s, k, rows, len);
        gainsMinusOne(rows.gainAt, len, heldDb, heldGainMinusOne);
        rows.addBand(y, n, len);
    }

    filters.store(bands);
    if (! settings.on)
        s.currentGainDb = s.targetGainDb = 0.0f;
    running = s;
    appliedGainDb = heldDb;
    appliedGainMinusOne = heldGainMinusOne;
}

} // namespace vmkd
