#include "dsp/DeClipper.h"

#include "dsp/PlanarFrames.h"

#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace vmkd
{

namespace
{
// The slope at flank[0] of the parabola through flank[0..2], in amplitude per
// sample away from the run: exact on a parabolic crest, where a single
// difference gives the slope half a sample further out.
float slopeAwayFromRun(const float* flank) noexcept
{
    return 0.5f * (4.0f * flank[1] - 3.0f * flank[0] - flank[2]);
}

// Cubic Hermite from before[0] to after[0], at `distance` samples from before[0].
float hermiteAcrossRun(const float* before, const float* after, float span, float distance) noexcept
{
    const float t = distance / span;
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h01 = 3.0f * t2 - 2.0f * t3;
    const float h11 = t3 - t2;
    // Both slopes in the direction of time: into the run before it, out of it after.
    const float slopeIn = -slopeAwayFromRun(before);
    const float slopeOut = slopeAwayFromRun(after);
    return h00 * before[0] + h10 * span * slopeIn + h01 * after[0] + h11 * span * slopeOut;
}

// The chord from the outermost flank sample through flank[0], extended
// `distance` samples into the run. A crest lies below the extended chords of
// its flanks, so this bounds the peak the curve may draw. Taken over three
// samples rather than one, it does not follow the wiggle that bright material
// puts on the flanks, which is what threw end slopes of single differences,
// scaled by the run length, far above the lost crest.
float alongSecant(const float* flank, float distance) noexcept
{
    constexpr int reach = DeClipper::flankLength - 1;
    return flank[0] + (flank[0] - flank[reach]) / static_cast<float>(reach) * distance;
}

// `length` samples between x and the ring from position `at` on, wrapping at
// most once (length never exceeds the ring).
void copyIntoRing(float* ring, int at, const float* x, int length) noexcept
{
    const int untilEnd = std::min(length, DeClipper::ringLength - at);
    std::copy_n(x, untilEnd, ring + at);
    std::copy_n(x + untilEnd, length - untilEnd, ring);
}

void copyFromRing(const float* ring, int at, float* x, int length) noexcept
{
    const int untilEnd = std::min(length, DeClipper::ringLength - at);
    std::copy_n(ring + at, untilEnd, x);
    std::copy_n(ring, length - untilEnd, x + untilEnd);
}
} // namespace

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
    processFrame(*this, frame, n);
}

void DeClipper::processBlock(float* const* channels, int nCh, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;
    if (nCh < 1)
        return processSilence(*this, numFrames);
    // Channels do not meet: each runs the whole block through its own ring.
    const int n = std::min(nCh, numChannels);
    for (int c = 0; c < n; ++c)
        delayAndRepair(rings[static_cast<size_t>(c)].data(), channels[c], writeIndex, numFrames);
    writeIndex = (writeIndex + numFrames) % ringLength;
}

// Each sample goes into the ring one position after the newest and leaves
// delaySamples positions behind it, repaired only when it reaches the clip
// threshold: ordinary material costs two block copies.
void DeClipper::delayAndRepair(float* ring, float* x, int lastWritten, int numFrames) const noexcept
{
    SearchedRun searched;
    const float threshold = settings.clipThreshold;
    const int longest = settings.on ? stretchFrames : delayOnlyStretchFrames;
    for (int done = 0; done < numFrames; done += longest)
    {
        const int length = std::min(longest, numFrames - done);
        float* const stretch = x + done;
        const int writeAt = (lastWritten + done + 1) % ringLength;
        const int readAt = (ringLength + writeAt - delaySamples) % ringLength;
        copyIntoRing(ring, writeAt, stretch, length);
        copyFromRing(ring, readAt, stretch, length);
        if (!settings.on)
            continue;
        // Most stretches hold no candidate at all; this test runs four samples
        // to an instruction.
        int candidates = 0;
        for (int k = 0; k < length; ++k)
            candidates |= std::fabs(stretch[k]) >= threshold ? 1 : 0;
        if (candidates == 0)
            continue;
        for (int k = 0; k < length; ++k)
            if (std::fabs(stretch[k]) >= threshold)
                stretch[k] = repairedSample(ring, (readAt + k) % ringLength, done + k, searched);
    }
}

// Offsets relative to the read position; the ring holds delaySamples newer
// and ringLength - delaySamples - 1 older samples, enough for every offset
// used, so an index wraps at most once.
inline float DeClipper::RingView::at(int offset) const noexcept
{
    int index = readIndex + offset;
    if (index < 0)
        index += ringLength;
    else if (index >= ringLength)
        index -= ringLength;
    return ring[index];
}

float DeClipper::repairedSample(const float* ring, int readIndex, int frame, SearchedRun& searched) const noexcept
{
    const float s = ring[readIndex];
    if (!(std::fabs(s) >= settings.clipThreshold))
        return s;
    const RingView view { ring, readIndex };
    if (frame > searched.knownThrough)
    {
        Run run {};
        searched.repaired = findRun(view, s, run);
        searched.searchedAt = frame;
        searched.knownThrough = frame + run.last;
        searched.run = run;
    }
    if (!searched.repaired)
        return s;
    const int shift = frame - searched.searchedAt;
    return redrawn(view, { searched.run.first - shift, searched.run.last - shift }, s);
}

inline bool DeClipper::findRun(const RingView& view, float s, Run& run) const noexcept
{
    const float clipLevel = clampValue(settings.clipThreshold, 0.5f, 1.0f);
    const bool positive = s > 0.0f;
    auto inClip = [positive, clipLevel](float q) noexcept {
        return positive ? q >= clipLevel : q <= -clipLevel;
    };
    if (!inClip(s))
        return false;

    // The run is [first, last] around the read position (offset 0). Both
    // searches must end on a sample outside the clip, or the run is not seen
    // whole. The curve reads flankLength good samples after the run, so the
    // forward search may not reach past the newest sample in the ring.
    const int forwardLimit = clampValue(settings.maxRepairRun, 0, delaySamples - flankLength);
    int last = 0;
    while (last < forwardLimit && inClip(view.at(last + 1)))
        ++last;
    if (inClip(view.at(last + 1)))
    {
        run = { 0, last + 1 };
        return false;
    }

    // A run is repaired whole or not at all: a run longer than the forward
    // search would otherwise have only its middle samples redrawn, with steps
    // to the flat samples left at either end. So the backward search (at most
    // maxBackwardRun) only needs to reach as far as such a run may extend.
    const int backwardLimit = std::min(maxBackwardRun, forwardLimit - last);
    int first = 0;
    while (first > -backwardLimit && inClip(view.at(first - 1)))
        --first;
    run = { first, last };
    if (inClip(view.at(first - 1)))
        return false;

    if (first == last)
        return std::fabs(s) >= singleSampleThreshold;

    // Clipping leaves neighbours in the run (nearly) equal; a loud crest does not.
    const float tolerance = clampValue(settings.flatTolerance, 1e-5f, 0.05f);
    for (int k = first; k < last; ++k)
        if (std::fabs(view.at(k + 1) - view.at(k)) <= tolerance)
            return true;
    return false;
}

inline float DeClipper::redrawn(const RingView& view, const Run& run, float s) const noexcept
{
    // The flanks: the good sample on either side of the run and those beyond it.
    float before[flankLength];
    float after[flankLength];
    for (int k = 0; k < flankLength; ++k)
    {
        before[k] = view.at(run.first - 1 - k);
        after[k] = view.at(run.last + 1 + k);
    }
    const float span = static_cast<float>(run.last - run.first + 2); // from before[0] to after[0]
    const float fromBefore = static_cast<float>(1 - run.first);      // this sample's distance from before[0]
    // Measured away from zero, so that one set of bounds serves both polarities.
    const float sign = s > 0.0f ? 1.0f : -1.0f;
    const float curve = sign * hermiteAcrossRun(before, after, span, fromBefore);
    const float ceiling =
        std::fmin(sign * alongSecant(before, fromBefore), sign * alongSecant(after, span - fromBefore));
    // fmin and fmax pass over the NaN that overflowing flanks can make, so the
    // repair stays finite on any finite input.
    const float height = std::fmin(std::fmin(curve, ceiling), repairLimit);
    // The clipped sample is a lower bound of the lost one: a repair never
    // draws it closer to zero, nor pulls in a sample already beyond repairLimit.
    return sign * std::fmax(height, std::fabs(s));
}

} // namespace vmkd
