#include "dsp/LoudnessMeter.h"

#include "dsp/BiquadLanes.h"
#include "dsp/DspMath.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>

namespace vmkd
{
namespace
{
constexpr int minimumWindowSamples = 256;
constexpr int shortTermBlocks = 30;              // 3 s of 100 ms hops
constexpr double relativeGateFactor = 0.1;       // -10 LU below the ungated mean
constexpr float absoluteGateLufs = -70.0f;
static_assert(LoudnessMeter::gateCapacity % 4 == 0, "the gate passes run over groups of four");

// Far above any real programme (+180 dBFS) and far below where the float filter
// states could overflow: a finite but absurd sample can never turn the
// K-weighting into inf/NaN and poison the meter until the next prepare.
constexpr float inputLimit = 1.0e9f;

// The sum and the number of the powers[0 .. groupedCount) above `threshold`
// (a power exactly at it is left out), groupedCount a multiple of four. Four
// partial sums, one per lane of index mod 4, each in index order, break the
// chain of dependent additions (up to 36000 of them, ten times a second);
// they are added as (0 + 1) + (2 + 3).
VMKD_AVX2_CLONE void sumAboveThreshold(const double* powers, int groupedCount, double threshold, double& sum,
                                       int& count) noexcept
{
#if VMKD_SSE2
    // Lanes 0 and 1 in one vector, 2 and 3 in the other. A power below the
    // threshold adds +0.0 to its lane, as the scalar form does; a lane's
    // count goes down by the compare mask's -1 for each power above.
    const __m128d limit = _mm_set1_pd(threshold);
    __m128d low = _mm_setzero_pd(), high = _mm_setzero_pd();
    __m128i lowCount = _mm_setzero_si128(), highCount = _mm_setzero_si128();
    for (int i = 0; i < groupedCount; i += 4)
    {
        const __m128d first = _mm_loadu_pd(powers + i), second = _mm_loadu_pd(powers + i + 2);
        const __m128d firstAbove = _mm_cmpgt_pd(first, limit), secondAbove = _mm_cmpgt_pd(second, limit);
        low = _mm_add_pd(low, _mm_and_pd(firstAbove, first));
        high = _mm_add_pd(high, _mm_and_pd(secondAbove, second));
        lowCount = _mm_sub_epi64(lowCount, _mm_castpd_si128(firstAbove));
        highCount = _mm_sub_epi64(highCount, _mm_castpd_si128(secondAbove));
    }
    sum = (_mm_cvtsd_f64(low) + _mm_cvtsd_f64(_mm_unpackhi_pd(low, low)))
          + (_mm_cvtsd_f64(high) + _mm_cvtsd_f64(_mm_unpackhi_pd(high, high)));
    alignas(16) long long counts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(counts), lowCount);
    _mm_store_si128(reinterpret_cast<__m128i*>(counts + 2), highCount);
    count = static_cast<int>((counts[0] + counts[1]) + (counts[2] + counts[3]));
#else
    double gatedSum[4] = {};
    int gatedCount[4] = {};
    for (int i = 0; i < groupedCount; i += 4)
        for (int lane = 0; lane < 4; ++lane)
        {
            const double power = powers[i + lane];
            const bool above = power > threshold;
            gatedSum[lane] += above ? power : 0.0;
            gatedCount[lane] += above ? 1 : 0;
        }
    sum = (gatedSum[0] + gatedSum[1]) + (gatedSum[2] + gatedSum[3]);
    count = (gatedCount[0] + gatedCount[1]) + (gatedCount[2] + gatedCount[3]);
#endif
}
} // namespace

// The pre-filter (high shelf, +4 dB above about 1.7 kHz) and the RLB high-pass,
// as the bilinear designs of BS.1770 re-derived for any sample rate.
BiquadCoefficients KWeighting::shelfCoefficients(double fs) noexcept
{
    const double k = std::tan(5284.078578647624 / fs); // pi * 1681.974450955533 Hz / fs
    const double q = 0.7071752369554196;
    const double vh = 1.5848647011302448; // 3.999843853973347 dB
    const double vb = 1.2587209302323195;
    const double a0 = 1.0 + k / q + k * k;
    return { static_cast<float>((vh + vb * k / q + k * k) / a0),
             static_cast<float>(2.0 * (k * k - vh) / a0),
             static_cast<float>((vh - vb * k / q + k * k) / a0),
             static_cast<float>(2.0 * (k * k - 1.0) / a0),
             static_cast<float>((1.0 - k / q + k * k) / a0) };
}

// The numerator stays 1, -2, 1 as the standard's 48 kHz table lists it: only
// the denominator is normalised by a0. (Dividing the numerator too would
// scale every reading by 1 / a0, 0.043 dB low at 48 kHz.)
BiquadCoefficients KWeighting::highPassCoefficients(double fs) noexcept
{
    const double k = std::tan(119.80611514566837 / fs); // pi * 38.13547087602444 Hz / fs
    const double q = 0.5003270373253953;
    const double a0 = 1.0 + k / q + k * k;
    return { 1.0f,
             -2.0f,
             1.0f,
             static_cast<float>(2.0 * (k * k - 1.0) / a0),
             static_cast<float>((1.0 - k / q + k * k) / a0) };
}

void KWeighting::prepare(double sampleRate) noexcept
{
    setCoefficients(shelf, shelfCoefficients(sampleRate));
    setCoefficients(highPass, highPassCoefficients(sampleRate));
    clear();
}

void KWeighting::clear() noexcept
{
    shelf.clear();
    highPass.clear();
}

void LoudnessMeter::prepare(double sampleRate)
{
    rate = sampleRate;
    windowSamples = std::max(minimumWindowSamples, static_cast<int>(std::lround(0.4 * sampleRate)));
    hopSamples = std::max(1, static_cast<int>(std::lround(0.1 * sampleRate)));
    blocksInRing = shortTermBlocks;

    squares.assign(2 * static_cast<size_t>(windowSamples), 0.0);
    blockRing.assign(static_cast<size_t>(blocksInRing), 0.0);
    gateStore.assign(static_cast<size_t>(gateCapacity), 0.0);

    weightingLeft.prepare(sampleRate);
    weightingRight.prepare(sampleRate);
    reset();
}

void LoudnessMeter::reset() noexcept
{
    std::fill(squares.begin(), squares.end(), 0.0);
    std::fill(blockRing.begin(), blockRing.end(), 0.0);
    std::fill(gateStore.begin(), gateStore.end(), 0.0);
    windowIndex = 0;
    windowFill = 0;
    hopCountdown = hopSamples;
    blockIndex = blockCount = 0;
    gateIndex = gateCount = 0;
    clearGateLaneTotals();
    sumLeft = sumRight = 0.0;
    integratedLufs = floorLufs;
    integratedStale = false;
    weightingLeft.clear();
    weightingRight.clear();
}

// The K-weighting and the window sums of up to two meters, the left and
// right channel of each, held in locals for a block. With the filter states
// and the sums in fields, every store to the square rings could alias them
// and would force a reload each sample.
#if VMKD_SSE2
namespace
{
inline double lowLane(__m128d v) noexcept { return _mm_cvtsd_f64(v); }
inline double highLane(__m128d v) noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
} // namespace

// The left and right channels of each meter run in lanes of one vector (the
// first meter in filter lanes 0 and 1, a second in 2 and 3), the K-weighting
// in float and the squares and running sums in double, each lane exactly the
// scalar arithmetic below.
template <int Meters>
struct LoudnessMeter::WindowLanes
{
    static constexpr int lanes = 2 * Meters;
    Biquad* shelves[lanes];
    Biquad* highPasses[lanes];
    double* rings[Meters];
    __m128d running[Meters];
    BiquadLanes shelf, highPass;

    explicit WindowLanes(LoudnessMeter* const* meters) noexcept
    {
        for (int m = 0; m < Meters; ++m)
        {
            LoudnessMeter& meter = *meters[m];
            shelves[2 * m] = &meter.weightingLeft.shelf;
            shelves[2 * m + 1] = &meter.weightingRight.shelf;
            highPasses[2 * m] = &meter.weightingLeft.highPass;
            highPasses[2 * m + 1] = &meter.weightingRight.highPass;
            rings[m] = meter.squares.data();
            running[m] = _mm_setr_pd(meter.sumLeft, meter.sumRight);
        }
        shelf = BiquadLanes::of(shelves, lanes);
        highPass = BiquadLanes::of(highPasses, lanes);
    }

    // Frame i of every channel, clamped and K-weighted.
    __m128 weighted(const float* const* inputs, int i) noexcept
    {
        __m128 x = _mm_unpacklo_ps(_mm_load_ss(inputs[0] + i), _mm_load_ss(inputs[1] + i));
        if constexpr (Meters == 2)
            x = _mm_movelh_ps(x, _mm_unpacklo_ps(_mm_load_ss(inputs[2] + i), _mm_load_ss(inputs[3] + i)));
        // clampValue per lane: min(highest, x) is x unless x > highest, and a
        // NaN passes both, as it does the scalar comparisons.
        const __m128 clamped = _mm_max_ps(_mm_set1_ps(-inputLimit), _mm_min_ps(_mm_set1_ps(inputLimit), x));
        return highPass.step(shelf.step(clamped));
    }

    // The squares enter the window at `index`, the ones there leave it.
    void slide(__m128 weighted, int index) noexcept
    {
        for (int m = 0; m < Meters; ++m)
        {
            const __m128d pair = _mm_cvtps_pd(m == 0 ? weighted : _mm_movehl_ps(weighted, weighted));
            const __m128d entering = _mm_mul_pd(pair, pair);
            double* const frame = rings[m] + 2 * index;
            // The running sums only ever hold non-negative squares; the clamp keeps a
            // rounding residue from going below zero once loud material has left.
            // max_pd(v, 0) is std::max(0.0, v): 0 for a NaN and for -0.
            const __m128d leaving = _mm_loadu_pd(frame);
            running[m] = _mm_max_pd(_mm_add_pd(running[m], _mm_sub_pd(entering, leaving)), _mm_setzero_pd());
            _mm_storeu_pd(frame, entering);
        }
    }

    // Once per window the sums are rebuilt from the ring, so the residue of
    // adding and removing loud squares cannot pile up over a long session
    // and hold a later silence above the floor. Every lane's sum in one loop,
    // so that their chains of dependent additions overlap; each still adds
    // its ring in order.
    void rebuildSums(int windowLength) noexcept
    {
        __m128d exact[Meters];
        for (int m = 0; m < Meters; ++m)
            exact[m] = _mm_setzero_pd();
        for (int k = 0; k < windowLength; ++k)
            for (int m = 0; m < Meters; ++m)
                exact[m] = _mm_add_pd(exact[m], _mm_loadu_pd(rings[m] + 2 * k));
        for (int m = 0; m < Meters; ++m)
            running[m] = exact[m];
    }

    double windowPower(int m, int windowLength) const noexcept
    {
        return (lowLane(running[m]) + highLane(running[m])) / windowLength;
    }

    void storeInto(LoudnessMeter* const* meters) const noexcept
    {
        shelf.storeState(shelves, lanes);
        highPass.storeState(highPasses, lanes);
        for (int m = 0; m < Meters; ++m)
        {
            meters[m]->sumLeft = lowLane(running[m]);
            meters[m]->sumRight = highLane(running[m]);
        }
    }
};

#else
template <int Meters>
struct LoudnessMeter::WindowLanes
{
    static constexpr int lanes = 2 * Meters;
    struct Frame
    {
        float lane[lanes];
    };
    KWeighting* weightings[lanes];
    KWeighting filters[lanes];
    double* rings[lanes]; // lane l's squares at rings[l][2 * index]
    double running[lanes];

    explicit WindowLanes(LoudnessMeter* const* meters) noexcept
    {
        for (int m = 0; m < Meters; ++m)
        {
            LoudnessMeter& meter = *meters[m];
            weightings[2 * m] = &meter.weightingLeft;
            weightings[2 * m + 1] = &meter.weightingRight;
            rings[2 * m] = meter.squares.data();
            rings[2 * m + 1] = meter.squares.data() + 1;
            running[2 * m] = meter.sumLeft;
            running[2 * m + 1] = meter.sumRight;
        }
        for (int l = 0; l < lanes; ++l)
            filters[l] = *weightings[l];
    }

    Frame weighted(const float* const* inputs, int i) noexcept
    {
        Frame w;
        for (int l = 0; l < lanes; ++l)
            w.lane[l] = filters[l].process(clampValue(inputs[l][i], -inputLimit, inputLimit));
        return w;
    }

    void slide(const Frame& weighted, int index) noexcept
    {
        for (int l = 0; l < lanes; ++l)
        {
            const double w = weighted.lane[l];
            const double square = w * w;
            // The running sums only ever hold non-negative squares; the clamp keeps a
            // rounding residue from going below zero once loud material has left.
            running[l] = std::max(0.0, running[l] + (square - rings[l][2 * index]));
            rings[l][2 * index] = square;
        }
    }

    // Once per window the sums are rebuilt from the ring, so the residue of
    // adding and removing loud squares cannot pile up over a long session
    // and hold a later silence above the floor.
    void rebuildSums(int windowLength) noexcept
    {
        double exact[lanes] = {};
        for (int k = 0; k < windowLength; ++k)
            for (int l = 0; l < lanes; ++l)
                exact[l] += rings[l][2 * k];
        for (int l = 0; l < lanes; ++l)
            running[l] = exact[l];
    }

    double windowPower(int m, int windowLength) const noexcept
    {
        return (running[2 * m] + running[2 * m + 1]) / windowLength;
    }

    void storeInto(LoudnessMeter* const* meters) const noexcept
    {
        for (int l = 0; l < lanes; ++l)
            *weightings[l] = filters[l];
        for (int m = 0; m < Meters; ++m)
        {
            meters[m]->sumLeft = running[2 * m];
            meters[m]->sumRight = running[2 * m + 1];
        }
    }
};
#endif

void LoudnessMeter::processBlock(const float* left, const float* right, int n) noexcept
{
    const float* const inputs[2] = { left, right };
    processOneMeter(*this, inputs, n, nullptr);
}

void LoudnessMeter::processBlockPair(LoudnessMeter& first, const float* firstLeft, const float* firstRight,
                                     LoudnessMeter& second, const float* secondLeft, const float* secondRight,
                                     int n, LoudnessMeter* follower) noexcept
{
    const bool inStep = first.windowSamples == second.windowSamples && first.hopSamples == second.hopSamples
                        && first.windowIndex == second.windowIndex && first.windowFill == second.windowFill
                        && first.hopCountdown == second.hopCountdown;
    if (! inStep)
    {
        first.processBlock(firstLeft, firstRight, n);
        const float* const inputs[2] = { secondLeft, secondRight };
        processOneMeter(second, inputs, n, follower);
        return;
    }
    LoudnessMeter* const meters[2] = { &first, &second };
    const float* const inputs[4] = { firstLeft, firstRight, secondLeft, secondRight };
    processTwoMeters(meters, inputs, n, follower);
}

VMKD_AVX2_CLONE __attribute__((flatten)) void LoudnessMeter::processOneMeter(LoudnessMeter& meter, const float* const* inputs, int n,
                                                    LoudnessMeter* follower) noexcept
{
    LoudnessMeter* const meters[1] = { &meter };
    processLanes<1>(meters, inputs, n, follower);
}

VMKD_AVX2_CLONE __attribute__((flatten)) void LoudnessMeter::processTwoMeters(LoudnessMeter* const* meters, const float* const* inputs, int n,
                                                     LoudnessMeter* follower) noexcept
{
    processLanes<2>(meters, inputs, n, follower);
}

void LoudnessMeter::followWindowOf(const LoudnessMeter& leader) noexcept
{
    windowIndex = leader.windowIndex;
    windowFill = leader.windowFill;
    hopCountdown = leader.hopCountdown;
    sumLeft = leader.sumLeft;
    sumRight = leader.sumRight;
    weightingLeft = leader.weightingLeft;
    weightingRight = leader.weightingRight;
}

void LoudnessMeter::takeWindowOf(const LoudnessMeter& other) noexcept
{
    if (other.squares.size() != squares.size())
        return; // prepared for another rate: the windows do not match
    std::copy(other.squares.begin(), other.squares.end(), squares.begin());
    followWindowOf(other);
}

// The meters share the window position, which processBlockPair has checked,
// and step it in locals. addBlock() reads none of the lanes' state, so the
// hop step needs no write-back first.
template <int Meters>
VMKD_INLINE void LoudnessMeter::processLanes(LoudnessMeter* const* meters, const float* const* inputs, int n,
                                 LoudnessMeter* follower) noexcept
{
    static_assert(Meters == 1 || Meters == 2, "two lanes for each meter, four lanes in all");
    LoudnessMeter& lead = *meters[0];
    const int windowLength = lead.windowSamples;
    if (windowLength == 0)
        return; // not prepared: there is no window to write into

    WindowLanes<Meters> lanes(meters);
    int index = lead.windowIndex;
    int fill = lead.windowFill;
    int countdown = lead.hopCountdown;
    const int hopLength = lead.hopSamples;

    for (int i = 0; i < n; ++i)
    {
        lanes.slide(lanes.weighted(inputs, i), index);
        if (++index == windowLength)
        {
            index = 0;
            lanes.rebuildSums(windowLength);
        }
        if (fill < windowLength)
            ++fill;

        if (countdown-- > 1)
            continue;
        countdown = hopLength;
        if (fill < windowLength)
            continue;

        for (int m = 0; m < Meters; ++m)
            meters[m]->addBlock(lanes.windowPower(m, windowLength));
        if (follower != nullptr)
            follower->addBlock(lanes.windowPower(Meters - 1, windowLength));
    }

    lanes.storeInto(meters);
    for (int m = 0; m < Meters; ++m)
    {
        meters[m]->windowIndex = index;
        meters[m]->windowFill = fill;
        meters[m]->hopCountdown = countdown;
    }
    if (follower != nullptr)
        follower->followWindowOf(*meters[Meters - 1]);
}

// The second channel hears silence: from a reset on, its squares stay zero
// and the window's power is the one channel's.
void LoudnessMeter::processMonoBlock(const float* mono, int n) noexcept
{
    constexpr int chunk = 256;
    static constexpr float silence[chunk] = {};
    for (int start = 0; start < n; start += chunk)
        processBlock(mono + start, silence, std::min(chunk, n - start));
}

void LoudnessMeter::addBlock(double blockPower) noexcept
{
    if (blocksInRing == 0)
        return; // not prepared

    blockRing[static_cast<size_t>(blockIndex)] = blockPower;
    blockIndex = (blockIndex + 1) % blocksInRing;
    if (blockCount < blocksInRing)
        ++blockCount;

    // The gate compares the loudness as the meter displays it, in float.
    if (static_cast<float>(powerToLoudness(blockPower)) > absoluteGateLufs)
    {
        if (gateCount < gateCapacity && gateLaneTotalsValid)
            gateLaneTotals[gateIndex % 4] += blockPower; // the last of its lane so far
        else
            gateLaneTotalsValid = false;
        gateStore[static_cast<size_t>(gateIndex)] = blockPower;
        gateIndex = (gateIndex + 1) % gateCapacity;
        if (gateCount < gateCapacity)
            ++gateCount;
    }

    integratedStale = true;
}

float LoudnessMeter::integrated() const noexcept
{
    if (integratedStale)
        recomputeIntegrated();
    return integratedLufs;
}

void LoudnessMeter::recomputeIntegrated() const noexcept
{
    integratedStale = false;
    if (gateCount == 0)
    {
        integratedLufs = floorLufs;
        return;
    }

    // Only the first gateCount entries are live: the store fills from index 0
    // and, once full, every entry is. Unused entries are zero, so both passes
    // run over whole groups of four, in the four lanes of index mod 4.
    const double* powers = gateStore.data();
    const int groupedCount = (gateCount + 3) & ~3;

    double* const total = gateLaneTotals;
    if (! gateLaneTotalsValid)
    {
        std::fill_n(total, 4, 0.0);
        for (int i = 0; i < groupedCount; i += 4)
            for (int lane = 0; lane < 4; ++lane)
                total[lane] += powers[i + lane];
        // Valid again only until the next block replaces one in the full store.
        gateLaneTotalsValid = gateCount < gateCapacity;
    }
    const double mean = ((total[0] + total[1]) + (total[2] + total[3])) / gateCount;
    const double threshold = relativeGateFactor * mean;

    double gatedTotal = 0.0;
    int gatedBlocks = 0;
    sumAboveThreshold(powers, groupedCount, threshold, gatedTotal, gatedBlocks);

    integratedLufs = static_cast<float>(powerToLoudness(gatedBlocks > 0 ? gatedTotal / gatedBlocks : mean));
}

float LoudnessMeter::momentary() const noexcept
{
    if (windowFill == 0 || windowFill < windowSamples / 4)
        return floorLufs;
    return static_cast<float>(powerToLoudness(sumLeft / windowFill + sumRight / windowFill));
}

float LoudnessMeter::shortTerm() const noexcept
{
    if (blockCount == 0 || blockCount < blocksInRing / 2)
        return floorLufs;
    double total = 0.0;
    for (int i = 0; i < blockCount; ++i)
        total += blockRing[static_cast<size_t>(i)];
    return static_cast<float>(powerToLoudness(total / blockCount));
}

void LoudnessMeter::clearGateLaneTotals() noexcept
{
    std::fill_n(gateLaneTotals, 4, 0.0);
    gateLaneTotalsValid = true;
}

void LoudnessMeter::resetIntegrated() noexcept
{
    std::fill(gateStore.begin(), gateStore.end(), 0.0);
    gateIndex = gateCount = 0;
    clearGateLaneTotals();
    integratedLufs = floorLufs;
    integratedStale = false;
}

} // namespace vmkd
