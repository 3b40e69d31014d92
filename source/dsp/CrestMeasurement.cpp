#include "dsp/CrestMeasurement.h"

#include "dsp/DspMath.h"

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

// The running values live in locals for the length of the block: as fields,
// every store into the power ring could alias them and would force a reload
// on every sample. They are written back before each window update, which
// reads them, and at the end.
void CrestMeasurement::processBlock(const float* left, const float* right, int n) noexcept
{
    double* const ring = powerRing.data();
    double sum = powerSum;
    int index = ringIndex;
    int count = ringCount;
    float peak = blockPeak;
    int counter = blockCounter;

    for (int i = 0; i < n; ++i)
    {
        const float l = left[i], r = right[i];
        const double power = (static_cast<double>(l) * l + static_cast<double>(r) * r) * 0.5;
        sum += power - ring[index];
        ring[index] = power;
        index = index + 1 == powerRingLength ? 0 : index + 1;
        count = std::min(count + 1, powerRingLength);

        peak = std::max({ peak, std::abs(l), std::abs(r) });

        if (--counter > 0)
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
