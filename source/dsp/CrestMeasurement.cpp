#include "dsp/CrestMeasurement.h"

#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace vmkd
{

void CrestMeasurement::prepare(double fs)
{
    sampleRate = fs;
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
    windowPeakDb = windowRmsDb = -140.0f;
    windowCrestDb = 0.0f;
    signalPresent = false;
}

void CrestMeasurement::process(float left, float right) noexcept
{
    const double power = (static_cast<double>(left) * left + static_cast<double>(right) * right) * 0.5;
    powerSum += power - powerRing[static_cast<size_t>(ringIndex)];
    powerRing[static_cast<size_t>(ringIndex)] = power;
    ringIndex = (ringIndex + 1) % powerRingLength;
    ringCount = std::min(ringCount + 1, powerRingLength);

    blockPeak = std::max({ blockPeak, std::abs(left), std::abs(right) });

    if (--blockCounter > 0)
        return;

    blockCounter = blockLength;
    blockPeaks[static_cast<size_t>(blockIndex)] = blockPeak;
    blockPeak = 0.0f;
    blockIndex = (blockIndex + 1) % numBlocks;
    blocksFilled = std::min(blocksFilled + 1, numBlocks);
    updateWindow();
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
    windowPeakDb = amplitudeToDb(peak);
    windowRmsDb = amplitudeToDb(static_cast<float>(rms));
    signalPresent = windowPeakDb > -60.0f;
    windowCrestDb = std::max(windowPeakDb - windowRmsDb, 0.0f);
}

} // namespace vmkd
