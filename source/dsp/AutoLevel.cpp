#include "dsp/AutoLevel.h"

#include "dsp/BiquadLanes.h"
#include "dsp/DspMath.h"
#include "dsp/PlanarFrames.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vmkd
{

namespace
{
// The measured channels' K-weighting over one block, held in locals:
// loaded from the stage's filters, run frame by frame, stored back.
// power() is frame i's sum of squared weighted samples, in double
// precision and channel order.
template <int FixedChannels>
struct WeightingBank
{
    KWeighting filters[FixedChannels > 0 ? FixedChannels : maxChannels];
    int count;

    WeightingBank(const std::vector<KWeighting>& from, int measured) noexcept
        : count(FixedChannels > 0 ? FixedChannels : measured)
    {
        for (int c = 0; c < count; ++c)
            filters[c] = from[static_cast<size_t>(c)];
    }

    double power(const float* const* channels, int i) noexcept
    {
        double sum = 0.0;
        for (int c = 0; c < count; ++c)
        {
            const double k = filters[c].process(channels[c][i]);
            sum += k * k;
        }
        return sum;
    }

    void storeInto(std::vector<KWeighting>& to) const noexcept
    {
        for (int c = 0; c < count; ++c)
            to[static_cast<size_t>(c)] = filters[c];
    }
};

// A lone frame (process()) runs on the stage's own filters: copying them
// into locals and back would cost more than it saves.
struct DirectWeighting
{
    std::vector<KWeighting>& filters;
    int count;

    DirectWeighting(std::vector<KWeighting>& stageFilters, int measured) noexcept
        : filters(stageFilters), count(measured)
    {
    }

    double power(const float* const* channels, int i) noexcept
    {
        double sum = 0.0;
        for (int c = 0; c < count; ++c)
        {
            const double k = filters[static_cast<size_t>(c)].process(channels[c][i]);
            sum += k * k;
        }
        return sum;
    }

    void storeInto(std::vector<KWeighting>&) const noexcept {}
};

// Adds to sum, in double precision and lane order, the squares of the first
// `lanes` of four weighted samples: one after another onto the running sum,
// as the scalar form adds its channels.
inline void addSquares(double& sum, FourFloats weighted, int lanes) noexcept
{
#if VMKD_SSE2
    // Squared two lanes at a time.
    const __m128d low = _mm_cvtps_pd(weighted);
    const __m128d high = _mm_cvtps_pd(_mm_movehl_ps(weighted, weighted));
    const __m128d lowSquares = _mm_mul_pd(low, low);
    const __m128d highSquares = _mm_mul_pd(high, high);
    const double squares[4] = { _mm_cvtsd_f64(lowSquares), _mm_cvtsd_f64(_mm_unpackhi_pd(lowSquares, lowSquares)),
                                _mm_cvtsd_f64(highSquares), _mm_cvtsd_f64(_mm_unpackhi_pd(highSquares, highSquares)) };
#else
    const double w[4] = { laneOf<0>(weighted), laneOf<1>(weighted), laneOf<2>(weighted), laneOf<3>(weighted) };
    const double squares[4] = { w[0] * w[0], w[1] * w[1], w[2] * w[2], w[3] * w[3] };
#endif
    for (int l = 0; l < lanes; ++l)
        sum += squares[l];
}

// The lane form of WeightingBank for a channel count known when compiling:
// four channels' filters to a BiquadLanes, so the biquads of a bed cost a
// quarter of the instructions. Unused lanes are never summed.
template <int Channels>
struct LaneWeightingBank
{
    static constexpr int width = BiquadLanes::width;
    static constexpr int groups = (Channels + width - 1) / width;
    BiquadLanes shelf[groups], highPass[groups];

    static constexpr int lanesIn(int group) noexcept { return std::min(width, Channels - group * width); }

    LaneWeightingBank(const std::vector<KWeighting>& from, int) noexcept
    {
        for (int g = 0; g < groups; ++g)
        {
            const KWeighting* weightings = from.data() + g * width;
            shelf[g] = BiquadLanes::gather([weightings](int k) noexcept -> const Biquad& { return weightings[k].shelf; },
                                           lanesIn(g));
            highPass[g] = BiquadLanes::gather(
                [weightings](int k) noexcept -> const Biquad& { return weightings[k].highPass; }, lanesIn(g));
        }
    }

    double power(const float* const* channels, int i) noexcept
    {
        double sum = 0.0;
        for (int g = 0; g < groups; ++g)
        {
            const FourFloats weighted = highPass[g].step(shelf[g].step(laneInputs(channels + g * width, i, lanesIn(g))));
            addSquares(sum, weighted, lanesIn(g));
        }
        return sum;
    }

    void storeInto(std::vector<KWeighting>& to) const noexcept
    {
        for (int g = 0; g < groups; ++g)
        {
            KWeighting* weightings = to.data() + g * width;
            shelf[g].scatterState([weightings](int k) noexcept -> Biquad& { return weightings[k].shelf; }, lanesIn(g));
            highPass[g].scatterState([weightings](int k) noexcept -> Biquad& { return weightings[k].highPass; },
                                     lanesIn(g));
        }
    }
};

template <int FixedChannels>
using BankFor = std::conditional_t<(FixedChannels > 1), LaneWeightingBank<FixedChannels>, WeightingBank<FixedChannels>>;
} // namespace

int AutoLevel::blocksForWindow(float windowSeconds) noexcept
{
    const double seconds = clampValue(static_cast<double>(windowSeconds), 0.0, maxWindowSeconds);
    return std::max(2, static_cast<int>(std::lround(seconds / blockSeconds)));
}

void AutoLevel::prepare(double fs, int channels)
{
    sampleRate = fs;
    numChannels = clampValue(channels, 1, maxChannels);
    blockSamples = std::max(1, static_cast<int>(std::lround(blockSeconds * fs)));
    windowBlocks = blocksForWindow(settings.window);
    blockPowers.assign(static_cast<size_t>(blocksForWindow(static_cast<float>(maxWindowSeconds))), 0.0);

    const double blockDuration = blockSamples / fs;
    riseCoefficient = static_cast<float>(1.0 - std::exp(-blockDuration / riseTimeConstantSeconds));
    fallCoefficient = static_cast<float>(1.0 - std::exp(-blockDuration / fallTimeConstantSeconds));
    sampleSmoothing = onePoleCoefficient(sampleSmoothingSeconds, fs);

    kWeighting.assign(static_cast<size_t>(numChannels), KWeighting{});
    for (auto& filter : kWeighting)
        filter.prepare(fs);

    reset();
}

void AutoLevel::clearWindow() noexcept
{
    std::fill(blockPowers.begin(), blockPowers.end(), 0.0);
    blockIndex = 0;
    running.blocksFilled = 0;
    running.sampleCount = 0;
    accumulator = 0.0;
    running.loudness = floorLufs;
    running.holding = true;
}

void AutoLevel::reset() noexcept
{
    for (auto& filter : kWeighting)
        filter.clear();
    clearWindow();
    returnToUnity();
}

void AutoLevel::configure(const Settings& newSettings) noexcept
{
    settings = newSettings;
    const int wantedBlocks = blocksForWindow(settings.window);
    if (wantedBlocks != windowBlocks)
    {
        // The ring was sized for the longest window, so this only restarts it.
        windowBlocks = wantedBlocks;
        clearWindow();
    }
    if (!settings.on)
        returnToUnity();
}

void AutoLevel::process(float* frame, int nCh) noexcept
{
    processFrame(*this, frame, nCh);
}

void AutoLevel::processBlock(float* const* channels, int nCh, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;
    if (nCh < 1)
        return processSilence(*this, numFrames);
    nCh = std::min(nCh, maxChannels);
    const int measured = std::min(nCh, numChannels);
    if (numFrames == 1)
        return measureAndRide<0, DirectWeighting>(channels, nCh, measured, numFrames);
    // With the channel count fixed when compiling, the channel loops unroll
    // and every filter state stays in a register across the frames.
    if (measured == nCh)
    {
        switch (nCh)
        {
            case 1: return measureAndRide<1, BankFor<1>>(channels, nCh, measured, numFrames);
            case 2: return measureAndRide<2, BankFor<2>>(channels, nCh, measured, numFrames);
            case 3: return measureAndRide<3, BankFor<3>>(channels, nCh, measured, numFrames);
            case 4: return measureAndRide<4, BankFor<4>>(channels, nCh, measured, numFrames);
            case 5: return measureAndRide<5, BankFor<5>>(channels, nCh, measured, numFrames);
            case 6: return measureAndRide<6, BankFor<6>>(channels, nCh, measured, numFrames);
            case 7: return measureAndRide<7, BankFor<7>>(channels, nCh, measured, numFrames);
            case 8: return measureAndRide<8, BankFor<8>>(channels, nCh, measured, numFrames);
            case 9: return measureAndRide<9, BankFor<9>>(channels, nCh, measured, numFrames);
            case 10: return measureAndRide<10, BankFor<10>>(channels, nCh, measured, numFrames);
            case 11: return measureAndRide<11, BankFor<11>>(channels, nCh, measured, numFrames);
            case 12: return measureAndRide<12, BankFor<12>>(channels, nCh, measured, numFrames);
            default: break;
        }
    }
    measureAndRide<0, WeightingBank<0>>(channels, nCh, measured, numFrames);
}

// The filter states, the running block sum and the applied gain live in
// locals for the block: as fields, each store to a sample could alias them
// and would force a reload every frame. finishBlock() reads the sum and the
// count, so they are handed back to it.
template <int FixedChannels, typename Weighting>
void AutoLevel::measureAndRide(float* const* channels, int nCh, int measured, int numFrames) noexcept
{
    const int ridden = FixedChannels > 0 ? FixedChannels : nCh;
    Weighting weighting(kWeighting, measured);
    double sum = accumulator;
    int count = running.sampleCount;
    float gain = running.smoothedGain;
    const float smoothing = sampleSmoothing;
    const bool riding = settings.on;

    // Always, on or off: the power of frame i, before any gain.
    auto measure = [&](int i) noexcept {
        const double power = weighting.power(channels, i);
        // Scales a bed to the power of a stereo pair (the LFE, silent here, still
        // counts in nCh), so one target serves every layout. For a pair that
        // is power * 2 / 2, which is power exactly (a sum of twelve float
        // squares is far from overflowing when doubled): no division per frame.
        sum += ridden == 2 ? power : power * 2.0 / ridden;
    };
    auto ride = [&](int i, float target) noexcept {
        gain += (target - gain) * smoothing;
        for (int c = 0; c < ridden; ++c)
            channels[c][i] *= gain;
    };

    // In stretches up to the end of the running 100 ms block: the frame that
    // finishes it is ridden toward the target that block has just set.
    for (int i = 0; i < numFrames;)
    {
        const int length = std::min(numFrames - i, blockSamples - count);
        const int last = i + length - 1;
        const float target = running.targetGain;
        if (riding)
            for (; i < last; ++i)
            {
                measure(i);
                ride(i, target);
            }
        else
            for (; i < last; ++i)
                measure(i);

        measure(last);
        count += length;
        if (count >= blockSamples)
        {
            accumulator = sum;
            running.sampleCount = count;
            finishBlock();
            sum = accumulator;
            count = running.sampleCount;
        }
        if (riding)
            ride(last, running.targetGain);
        i = last + 1;
    }

    weighting.storeInto(kWeighting);
    accumulator = sum;
    running.sampleCount = count;
    running.smoothedGain = gain;
}

void AutoLevel::finishBlock() noexcept
{
    State& s = running;
    blockPowers[static_cast<size_t>(blockIndex)] = accumulator / s.sampleCount;
    accumulator = 0.0;
    s.sampleCount = 0;
    blockIndex = (blockIndex + 1) % windowBlocks;
    s.blocksFilled = std::min(s.blocksFilled + 1, windowBlocks);

    // The ring fills from its start, so the first blocksFilled entries are
    // exactly the finished blocks.
    double sum = 0.0;
    for (int b = 0; b < s.blocksFilled; ++b)
        sum += blockPowers[static_cast<size_t>(b)];
    s.loudness = static_cast<float>(powerToLoudness(sum / s.blocksFilled));

    if (!settings.on)
        return;
    // The ride starts once half the window is measured.
    if (2 * s.blocksFilled < windowBlocks)
    {
        s.holding = true;
        return;
    }
    s.holding = s.loudness <= settings.gate;
    if (s.holding)
        return;
    const float limit = std::max(settings.range, 0.0f);
    s.wantedDb = clampValue(settings.target - s.loudness, -limit, limit);
    const float coefficient = s.currentDb > s.wantedDb ? fallCoefficient : riseCoefficient;
    s.currentDb = clampValue(s.currentDb + (s.wantedDb - s.currentDb) * coefficient, -limit, limit);
    s.targetGain = dbToGain(s.currentDb);
}

void AutoLevel::returnToUnity() noexcept
{
    running.wantedDb = 0.0f;
    running.currentDb = 0.0f;
    running.targetGain = 1.0f;
    running.smoothedGain = 1.0f;
}

} // namespace vmkd
