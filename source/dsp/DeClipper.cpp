#include "dsp/DeClipper.h"

#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace vmkd
{

void DeClipper::prepare(int channels)
{
    numChannels = clampValue(channels, 1, maxChannels);
    rings.assign(static_cast<size_t>(numChannels), std::vector<float>(ringLength, 0.0f));
    writeIndex = 0;
}

void DeClipper::reset() noexcept
{
    for (auto& ring : rings)
        std::fill(ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
}

void DeClipper::process(float* frame, int n) noexcept
{
    n = clampValue(n, 1, numChannels);
    writeIndex = (writeIndex + 1) % ringLength;
    const int readIndex = (ringLength + writeIndex - delaySamples) % ringLength;
    for (int c = 0; c < n; ++c)
    {
        auto& ring = rings[static_cast<size_t>(c)];
        ring[static_cast<size_t>(writeIndex)] = frame[c];
        frame[c] = on ? repairedSample(ring.data(), readIndex) : ring[static_cast<size_t>(readIndex)];
    }
}

float DeClipper::repairedSample(const float* ring, int readIndex) const noexcept
{
    const float s = ring[readIndex];
    const float candidateLevel = clipThreshold;
    if (!(std::fabs(s) >= candidateLevel))
        return s;

    const float clipLevel = clampValue(candidateLevel, 0.5f, 1.0f);
    const bool positive = s > 0.0f;
    // Offsets relative to the read position; the ring holds delaySamples newer
    // and ringLength - delaySamples - 1 older samples, enough for every offset
    // used, so an index wraps at most once.
    auto at = [ring, readIndex](int offset) noexcept {
        int index = readIndex + offset;
        if (index < 0)
            index += ringLength;
        else if (index >= ringLength)
            index -= ringLength;
        return ring[index];
    };
    auto inClip = [positive, clipLevel](float q) noexcept {
        return positive ? q >= clipLevel : q <= -clipLevel;
    };
    if (!inClip(s))
        return s;

    // The run is [first, last] around the read position (offset 0). Both
    // searches must end on a sample outside the clip, or the run is not seen
    // whole. Two samples after the run feed the curve, so the forward search
    // may not reach past the newest sample in the ring.
    const int forwardLimit = clampValue(maxRepairRun, 0, delaySamples - 2);
    int last = 0;
    while (last < forwardLimit && inClip(at(last + 1)))
        ++last;
    if (inClip(at(last + 1)))
        return s;

    // A run is repaired whole or not at all: a run longer than the forward
    // search would otherwise have only its middle samples redrawn, with steps
    // to the flat samples left at either end. So the backward search (at most
    // maxBackwardRun) only needs to reach as far as such a run may extend.
    const int backwardLimit = std::min(maxBackwardRun, forwardLimit - last);
    int first = 0;
    while (first > -backwardLimit && inClip(at(first - 1)))
        --first;
    if (inClip(at(first - 1)))
        return s;

    if (first == last)
    {
        if (std::fabs(s) < singleSampleThreshold)
            return s;
    }
    else
    {
        const float tolerance = clampValue(flatTolerance, 1e-5f, 0.05f);
        bool flat = false;
        for (int k = first; k < last && !flat; ++k)
            flat = std::fabs(at(k + 1) - at(k)) <= tolerance;
        if (!flat)
            return s;
    }

    // Cubic Hermite between the last good sample before the run (a) and the first
    // after it (b), with one-sided slopes taken outside the run.
    const float a = at(first - 1);
    const float b = at(last + 1);
    const float slopeA = a - at(first - 2);
    const float slopeB = at(last + 2) - b;
    const float span = static_cast<float>(last - first + 2);
    const float t = static_cast<float>(1 - first) / span;
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h01 = 3.0f * t2 - 2.0f * t3;
    const float h11 = t3 - t2;
    float value = h00 * a + h10 * span * slopeA + h01 * b + h11 * span * slopeB;
    value = clampValue(value, -repairLimit, repairLimit);
    // A curve that dips through zero against the clip is no restoration of it.
    if (positive ? value < 0.0f : value > 0.0f)
        value = 0.0f;
    return value;
}

} // namespace vmkd
