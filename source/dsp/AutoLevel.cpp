#include "dsp/AutoLevel.h"

#include "dsp/PlanarFrames.h"

#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace vmkd
{

int AutoLevel::blocksForWindow(float windowSeconds) noexcept
{
    const double seconds = clampValue(static_cast<double>(windowSeconds), 0.0, maxWindowSeconds);
    return std::max(2, static_cast<int>(std::lround(seconds / blockSeconds)));
}

void AutoLevel::prepare(double fs, int channels)
{
    sampleRate = fs;
    numChannels = clampValue(channels, 1, maxChannels);
    blockLength = std::max(1, static_cast<int>(std::lround(blockSeconds * fs)));
    numBlocks = blocksForWindow(settings.window);
    blockPowers.assign(static_cast<size_t>(blocksForWindow(static_cast<float>(maxWindowSeconds))), 0.0);

    const double blockDuration = blockLength / fs;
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
    blocksFilled = 0;
    sampleCount = 0;
    accumulator = 0.0;
    loudness = floorLufs;
    holding = true;
}

void AutoLevel::reset() noexcept
{
    for (auto& filter : kWeighting)
        filter.clear();
    clearWindow();
    wantedDb = 0.0f;
    currentDb = 0.0f;
    targetGain = 1.0f;
    smoothedGain = 1.0f;
}

void AutoLevel::configure(const Settings& newSettings) noexcept
{
    settings = newSettings;
    const int wantedBlocks = blocksForWindow(settings.window);
    if (wantedBlocks != numBlocks)
    {
        // The ring was sized for the longest window, so this only restarts it.
        numBlocks = wantedBlocks;
        clearWindow();
    }
    if (!settings.on)
    {
        wantedDb = 0.0f;
        currentDb = 0.0f;
        targetGain = 1.0f;
        smoothedGain = 1.0f;
    }
}

void AutoLevel::process(float* frame, int nCh) noexcept
{
    nCh = clampValue(nCh, 1, maxChannels);
    const int measured = std::min(nCh, numChannels);
    double power = 0.0;
    for (int c = 0; c < measured; ++c)
    {
        const double k = kWeighting[static_cast<size_t>(c)].process(frame[c]);
        power += k * k;
    }
    // Scales a bed to the power of a stereo pair (the LFE, silent here, still
    // counts in nCh), so one target serves every layout.
    accumulator += power * 2.0 / nCh;
    if (++sampleCount >= blockLength)
        finishBlock();

    if (!settings.on)
        return;
    smoothedGain += (targetGain - smoothedGain) * sampleSmoothing;
    for (int c = 0; c < nCh; ++c)
        frame[c] *= smoothedGain;
}

void AutoLevel::finishBlock() noexcept
{
    blockPowers[static_cast<size_t>(blockIndex)] = accumulator / sampleCount;
    accumulator = 0.0;
    sampleCount = 0;
    blockIndex = (blockIndex + 1) % numBlocks;
    blocksFilled = std::min(blocksFilled + 1, numBlocks);

    // The ring fills from its start, so the first blocksFilled entries are
    // exactly the finished blocks.
    double sum = 0.0;
    for (int b = 0; b < blocksFilled; ++b)
        sum += blockPowers[static_cast<size_t>(b)];
    loudness = static_cast<float>(powerToLoudness(sum / blocksFilled));

    if (!settings.on)
        return;
    // The ride starts once half the window is measured.
    if (2 * blocksFilled < numBlocks)
    {
        holding = true;
        return;
    }
    holding = loudness <= settings.gate;
    if (holding)
        return;
    const float limit = std::max(settings.range, 0.0f);
    wantedDb = clampValue(settings.target - loudness, -limit, limit);
    const float coefficient = currentDb > wantedDb ? fallCoefficient : riseCoefficient;
    currentDb = clampValue(currentDb + (wantedDb - currentDb) * coefficient, -limit, limit);
    targetGain = dbToGain(currentDb);
}

void AutoLevel::processBlock(float* const* channels, int nCh, int numFrames) noexcept
{
    processFramesOneByOne(*this, channels, nCh, numFrames);
}

} // namespace vmkd
