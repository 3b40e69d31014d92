#pragma once

#include <vector>

namespace vmkd
{

// First stage: repairs flat-topped digital clipping. Every channel is delayed
// by a fixed 128 samples, on or off, so that each clipped run can be seen whole
// before its first sample leaves; the samples of a run are then replaced one by
// one by a cubic curve drawn between the good samples on either side, kept
// under the chords leading into the run and never below the clipped samples.
class DeClipper
{
public:
    static constexpr int ringLength = 320;
    static constexpr int delaySamples = 128;
    // How far back the run search looks from the sample being repaired.
    static constexpr int maxBackwardRun = 128;
    // A single clipped sample is only trusted as clipping this close to full scale.
    static constexpr float singleSampleThreshold = 0.999f;
    // Samples read on either side of a run to draw its repair.
    static constexpr int flankLength = 4;
    // Repaired values may overshoot full scale (the later stages bring them
    // down), but never by more than this.
    static constexpr float repairLimit = 2.0f;

    struct Settings
    {
        bool on = false;
        float clipThreshold = 0.97f;  // linear: a sample at or above this magnitude is a candidate
        float flatTolerance = 0.002f; // linear: neighbours this close count as flat
        int maxRepairRun = 120;       // samples searched after the current one
    };
    Settings settings;

    void prepare(int channels);
    void reset() noexcept;
    // Nothing is derived from the settings; the run search reads them as they are.
    void configure(const Settings& newSettings) noexcept { settings = newSettings; }

    // Repairs one frame in place, channels 0..n-1; the frame that comes out
    // went in delaySamples earlier.
    void process(float* frame, int n) noexcept;

    // Runs numFrames frames in place on planar channels[0..nCh-1], exactly as
    // process() would one frame at a time.
    void processBlock(float* const* channels, int nCh, int numFrames) noexcept;

    // Frames that pass through the ring at a time: a stretch is copied in
    // whole, then the delayed stretch copied out. The repair of a sample reads
    // from delaySamples before it to delaySamples after it, so the newer
    // samples already written ahead of it may only overwrite what lies
    // further back than that.
    static constexpr int stretchFrames = 64;
    static_assert(ringLength - (2 * delaySamples + 1) >= stretchFrames - 1,
                  "samples written ahead must not overwrite those a repair reads");
    // Off, nothing reads around the delayed samples: a stretch then only may
    // not overwrite those it has yet to copy out, delaySamples back.
    static constexpr int delayOnlyStretchFrames = ringLength - delaySamples;

private:
    int writeIndex = 0;
    int numChannels = 1;
    std::vector<std::vector<float>> rings;

    // One ring, read around the sample being repaired (offset 0).
    struct RingView
    {
        const float* ring;
        int readIndex;
        float at(int offset) const noexcept;
    };
    // A clipped run: offsets of its first and last sample from the one being repaired.
    struct Run
    {
        int first, last;
    };

    // One channel's ring over numFrames frames of x, in place, the newest
    // sample so far at lastWritten.
    void delayAndRepair(float* ring, float* x, int lastWritten, int numFrames) const noexcept;

    // The verdict of the last run search in one channel's block. It is the
    // same for every sample of a run (it depends on the run as a whole, and
    // the ring is never changed), so the samples after the searched one that
    // are known to lie in the same run reuse it instead of searching again.
    struct SearchedRun
    {
        int searchedAt = 0;      // frame of the block whose search this is
        int knownThrough = -1;   // the last frame known to lie in the same run
        bool repaired = false;
        Run run {};              // offsets from the searched frame
    };

    // The output for the sample at readIndex of one ring, frame `frame` of
    // the block: the sample itself, or its repair when it lies inside a
    // clipped run that can be seen whole.
    float repairedSample(const float* ring, int readIndex, int frame, SearchedRun& searched) const noexcept;
    // The run of clipped samples around sample s, when it can be seen whole
    // and looks like clipping rather than a loud crest. Either way run.last
    // ends up at the last sample ahead known to lie in the same run.
    bool findRun(const RingView& view, float s, Run& run) const noexcept;
    // Sample s redrawn on a curve across its run.
    float redrawn(const RingView& view, const Run& run, float s) const noexcept;
};

} // namespace vmkd
