#pragma once

#include "GatedLoudness.h"
#include "KWeightingFilter.h"
#include "TruePeakMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keldra::render
{

// Every figure the tool reports about a stream of interleaved frames, measured
// in one pass: the renderer's input and output, a file read back after it was
// written, and the files --check is given. Loudness, range and peaks are
// measured as libebur128 measures them, for a fraction of its cost: its
// K-weighting to the bit (KWeightingFilter), the 100 ms hops' powers summed
// into its gating blocks (GatedLoudness), its true peak (TruePeakMeter).
// Channels are weighted by their place in the layout (LFE left out, side
// surrounds +1.5 dB), as the measurement standard asks.
class LoudnessMeasurement
{
public:
    LoudnessMeasurement(const juce::AudioChannelSet& layout, double sampleRate);
    LoudnessMeasurement(const LoudnessMeasurement&) = delete;
    LoudnessMeasurement& operator=(const LoudnessMeasurement&) = delete;

    void add(const float* interleaved, size_t frames);
    // add() in two halves that share no state, so that two threads can run
    // them on the same frames at once: the loudness and sample peak, and the
    // true peak and clipped runs.
    void addToLoudness(const float* interleaved, size_t frames);
    void addToPeaks(const float* interleaved, size_t frames);

    // -inf for silence or for too little audio to measure.
    double integratedLufs() const;
    double truePeakDbtp() const;
    double samplePeakDbfs() const;
    // The loudest momentary (400 ms) and short-term (3 s) loudness, read every
    // 100 ms of the stream as a meter updating at 10 Hz shows them.
    double maximumMomentaryLufs() const { return loudestMomentary; }
    double maximumShortTermLufs() const { return loudestShortTerm; }
    // EBU Tech 3342: the spread of the gated short-term loudness, 10th to 95th
    // percentile. 0 for a steady programme; -inf when nothing was measured.
    double loudnessRangeLu() const;

    // Runs of clipped samples: stretches of one channel held at full scale.
    std::int64_t clippedRuns() const noexcept { return clippedRunCount; }
    std::int64_t longestClippedRun() const noexcept { return longestClipped; }

    // Several measurements as one programme (an album): the gating blocks of
    // all of them together, as if the files were played one after another.
    static double integratedLufs(const std::vector<const LoudnessMeasurement*>& parts);
    static double loudnessRangeLu(const std::vector<const LoudnessMeasurement*>& parts);

private:
    void addWithinHop(const float* interleaved, size_t frames);
    void endHop();
    void addGatingBlocks();
    void readMeters();
    double loudnessOfLastHops(size_t count) const;
    void followClipping(const float* interleaved, size_t frames);
    static std::vector<const GatedLoudness*> gatingOf(const std::vector<const LoudnessMeasurement*>& parts);

    unsigned channels = 0;
    std::vector<double> channelWeights; // 0 for a channel left out
    KWeightingFilter kWeighting;
    size_t hopFrames = 0;     // 100 ms of frames
    size_t framesIntoHop = 0;
    static constexpr size_t momentaryHops = 4, shortTermHops = 30; // 400 ms and 3 s
    static constexpr size_t shortTermBlockHops = 10;               // the loudness range's 3 s blocks, every second
    // The last hops, newest at nextHop - 1; silence before the start. Their
    // weighted sums of squares as the gating blocks add them up, and their
    // mean powers as a meter reads them, 0 where the sum is not finite.
    std::array<double, shortTermHops> hopSums {}, hopEnergies {};
    size_t nextHop = 0;
    size_t hopsEnded = 0;
    GatedLoudness gating;
    double loudestMomentary, loudestShortTerm;
    std::vector<std::int64_t> clippedSoFar; // per channel, the run still going on
    std::int64_t clippedRunCount = 0, longestClipped = 0;
    TruePeakMeter truePeaks;
};

// A sample at or beyond the largest positive 16-bit code (libsndfile's float
// reading of +32767) is clipped: no PCM format holds more, and 24-bit codes
// above it lie within 0.0003 dB of full scale.
inline constexpr float clippedLevel = 32767.0f / 32768.0f;

// A single full-scale sample is a legitimate peak of a hot master; clipping
// flattens several in a row, and a plant's or a broadcaster's quality check
// counts a clip from three consecutive samples at full scale.
inline constexpr std::int64_t clippedRunMinimum = 3;

struct SignalFigures
{
    std::string file; // empty for the demo programme
    double integratedLufs = 0.0;
    double truePeakDbtp = 0.0;
    double loudnessRangeLu = 0.0;
    double maximumMomentaryLufs = 0.0;
    double maximumShortTermLufs = 0.0;
    double samplePeakDbfs = 0.0;
    std::int64_t clippedRuns = 0;
    std::int64_t longestClippedRun = 0;
};

// True peak minus integrated loudness (dB): how much headroom the peaks take
// above the programme's loudness. Not finite when either figure is not.
double peakToLoudnessRatioDb(const SignalFigures& figures);

// The figures a measurement gives, under the file's name.
SignalFigures signalFigures(const std::string& file, const LoudnessMeasurement& measurement);

} // namespace keldra::render
