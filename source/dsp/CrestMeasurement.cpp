#include "dsp/CrestMeasurement.h"

#include "dsp/DspMath.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>

namespace vmkd
{

void CrestMeasurement::prepare(double fs)
{
    powerRingLength = std::max(256, static_cast<int>(std::lround(fs)));
    blockLength = std::max(16, static_cast<int>(std::lround(0.01 * fs)));
    numBlocks = std::max(1, static_cast<int>(std::lround(fs / blockLength)));
    powerRing.assign(static_cast<size_t>(powerRingLength), 0.0);
    blockPeaks.assign(static_cast<size_t>(numBlocks), 0.0f);
    reset();
}

void CrestMeasurement::reset() noexcept
{
    std::fill(powerRing.begin(), powerRing.end(), 0.0);
    std::fill(blockPeaks.begin(), blockPeaks.end(), 0.0f);
    ringIndex = ringCount = 0;
    powerSum = 0.0;
    blockCounter = blockLength;
    blockIndex = blocksFilled = 0;
    blockPeak = 0.0f;
    crestDb = 0.0f;
    present = false;
}

namespace
{
// Frames a stretch of the block loop takes at most: its changes to the
// running sum wait in a row on the stack.
constexpr int stretchFrames = 128;

// The largest of peak, |left[j]| and |right[j]| for j < n, as std::max takes
// them in turn: a NaN never replaces what it is compared with. The inputs
// hold no -0 after the magnitude and peak is never below +0, so the order in
// which the maxima are taken does not show.
float largestMagnitude(float peak, const float* left, const float* right, int n) noexcept
{
    int j = 0;
#if VMKD_SSE2
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 largest = _mm_set1_ps(peak);
    for (; j + 4 <= n; j += 4)
    {
        // max_ps(a, largest) is largest where a is NaN, as std::max(largest, a) is.
        largest = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(left + j), magnitude), largest);
        largest = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(right + j), magnitude), largest);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, largest);
    peak = std::max({ peak, lanes[0], lanes[1], lanes[2], lanes[3] });
#endif
    for (; j < n; ++j)
        peak = std::max({ peak, std::abs(left[j]), std::abs(right[j]) });
    return peak;
}
} // namespace

// The block runs in stretches that end where the ring wraps and where a
// 10 ms block ends, so that no frame checks either. In each stretch the
// powers and what they change in the running sum are worked out side by side;
// only the sum itself has to take them one after the other, in frame order.
// The running values live in locals for the length of the block: as fields,
// every store into the power ring could alias them. They are written back
// before each window update, which reads them, and at the end.
void CrestMeasurement::processBlock(const float* left, const float* right, int n) noexcept
{
    double* const ring = powerRing.data();
    double sum = powerSum;
    int index = ringIndex;
    int count = ringCount;
    float peak = blockPeak;
    int counter = blockCounter;
    double change[stretchFrames];

    for (int i = 0; i < n;)
    {
        const int run = std::min({ n - i, powerRingLength - index, counter, stretchFrames });
        const float* const l = left + i;
        const float* const r = right + i;
        double* const slot = ring + index;
        for (int j = 0; j < run; ++j)
        {
            const double power = (static_cast<double>(l[j]) * l[j] + static_cast<double>(r[j]) * r[j]) * 0.5;
            change[j] = power - slot[j];
            slot[j] = power;
        }
        for (int j = 0; j < run; ++j)
            sum += change[j];
        peak = largestMagnitude(peak, l, r, run);

        i += run;
        index += run;
        if (index == powerRingLength)
            index = 0;
        count = std::min(count + run, powerRingLength);
        counter -= run;
        if (counter > 0)
            continue;

        counter = blockLength;
        blockPeaks[static_cast<size_t>(blockIndex)] = peak;
        peak = 0.0f;
        blockIndex = (blockIndex + 1) % numBlocks;
        blocksFilled = std::min(blocksFilled + 1, numBlocks);
        powerSum = sum;
        ringCount = count;
        updateWindow();
    }

    powerSum = sum;
    ringIndex = index;
    ringCount = count;
    blockPeak = peak;
    blockCounter = counter;
}

void CrestMeasurement::updateWindow() noexcept
{
    if (ringCount <= 0 || blocksFilled <= 0)
        return;

    float peak = 0.0f;
    for (int b = 0; b < blocksFilled; ++b)
        peak = std::max(peak, blockPeaks[static_cast<size_t>(b)]);

    // The running sum can drift a hair below zero after loud material; the
    // clamp keeps the square root real.
    const double rms = std::sqrt(std::max(powerSum / ringCount, 0.0));
    const float windowPeakDb = amplitudeToDb(peak);
    const float windowRmsDb = amplitudeToDb(static_cast<float>(rms));
    present = windowPeakDb > -60.0f;
    crestDb = std::max(windowPeakDb - windowRmsDb, 0.0f);
}

} // namespace vmkd
