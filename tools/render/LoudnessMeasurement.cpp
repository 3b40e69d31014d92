#include "LoudnessMeasurement.h"

#include "ExitStatus.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace keldra::render
{
namespace
{
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// BS.1770's weight of a channel by its place: the LFE is left out; the
// surrounds at the listener's sides (5.1's, and 7.1's side pair) count
// +1.5 dB, rounded to 1.41 as the library rounds it; every other channel,
// rear surrounds and heights included, once.
double channelWeight(juce::AudioChannelSet::ChannelType type)
{
    using T = juce::AudioChannelSet::ChannelType;
    switch (type)
    {
        case T::LFE:
        case T::LFE2: return 0.0;
        case T::leftSurround:
        case T::rightSurround:
        case T::leftSurroundSide:
        case T::rightSurroundSide: return 1.41;
        default: return 1.0;
    }
}

std::vector<double> channelWeightsOf(const juce::AudioChannelSet& layout)
{
    std::vector<double> weights;
    for (int c = 0; c < layout.size(); ++c)
        weights.push_back(channelWeight(layout.getTypeOfChannel(c)));
    return weights;
}

// The channel counts and rates the reports have always been measured at (the
// reference library's own limits).
constexpr unsigned mostChannels = 64;
constexpr long lowestRate = 16, highestRate = 2822400;

unsigned measurableChannels(const juce::AudioChannelSet& layout, double sampleRate)
{
    const auto channels = static_cast<unsigned>(layout.size());
    const long rate = std::lround(sampleRate);
    if (channels == 0 || channels > mostChannels || rate < lowestRate || rate > highestRate)
        throw RenderError { exitRuntimeError, "cannot start the loudness measurement" };
    return channels;
}

// The largest of a per-channel peak reading, in dB.
template <typename ChannelPeak>
double largestChannelPeakDb(unsigned channels, ChannelPeak channelPeak)
{
    double peak = 0.0;
    for (unsigned c = 0; c < channels; ++c)
        peak = std::max(peak, channelPeak(c));
    return peak > 0.0 ? 20.0 * std::log10(peak) : minusInfinity;
}
} // namespace

LoudnessMeasurement::LoudnessMeasurement(const juce::AudioChannelSet& layout, double sampleRate)
    : channels(measurableChannels(layout, sampleRate)),
      channelWeights(channelWeightsOf(layout)),
      kWeighting(channels, static_cast<unsigned long>(std::lround(sampleRate))),
      // libebur128's own 100 ms
      hopFrames(static_cast<size_t>((std::lround(sampleRate) + 5) / 10)),
      loudestMomentary(minusInfinity),
      loudestShortTerm(minusInfinity),
      clippedSoFar(channels, 0),
      truePeaks(channels, static_cast<unsigned long>(std::lround(sampleRate)))
{
}

void LoudnessMeasurement::add(const float* interleaved, size_t frames)
{
    addToLoudness(interleaved, frames);
    addToPeaks(interleaved, frames);
}

void LoudnessMeasurement::addToPeaks(const float* interleaved, size_t frames)
{
    followClipping(interleaved, frames);
    truePeaks.add(interleaved, frames);
}

void LoudnessMeasurement::addToLoudness(const float* interleaved, size_t frames)
{
    // Cut at the 100 ms marks of the stream, so that the meters are read at
    // the same instants whatever the size of the blocks handed in.
    while (frames > 0)
    {
        const size_t piece = std::min(frames, hopFrames - framesIntoHop);
        addWithinHop(interleaved, piece);
        interleaved += piece * channels;
        frames -= piece;
    }
}

void LoudnessMeasurement::addWithinHop(const float* interleaved, size_t frames)
{
    kWeighting.add(interleaved, frames);
    framesIntoHop += frames;
    if (framesIntoHop == hopFrames)
    {
        framesIntoHop = 0;
        endHop();
    }
}

void LoudnessMeasurement::endHop()
{
    double sum = 0.0;
    for (unsigned c = 0; c < channels; ++c)
        // A channel left out is skipped, not weighed by 0: a NaN in it spoils nothing.
        if (channelWeights[c] != 0.0)
            sum += kWeighting.squareSum(c) * channelWeights[c];
    kWeighting.restartSums();

    const double energy = sum / static_cast<double>(hopFrames);
    hopSums[nextHop] = sum;
    hopEnergies[nextHop] = std::isfinite(energy) ? energy : 0.0;
    nextHop = (nextHop + 1) % hopSums.size();
    ++hopsEnded;
    addGatingBlocks();
    readMeters();
}

void LoudnessMeasurement::addGatingBlocks()
{
    // The library's blocks: 400 ms every 100 ms once 400 ms have passed, 3 s
    // every second once 3 s have passed. A block's power is its hops' together,
    // so a hop that held a NaN keeps every block over it out of the gates.
    const auto sumOfLastHops = [this](size_t count) {
        double sum = 0.0;
        for (size_t i = count; i >= 1; --i)
            sum += hopSums[(nextHop + hopSums.size() - i) % hopSums.size()];
        return sum;
    };
    const size_t hops = hopsEnded;
    if (hops >= momentaryHops)
        gating.addMomentaryBlock(sumOfLastHops(momentaryHops) / static_cast<double>(momentaryHops * hopFrames));
    if (hops >= shortTermHops && (hops - shortTermHops) % shortTermBlockHops == 0)
        gating.addShortTermBlock(sumOfLastHops(shortTermHops) / static_cast<double>(shortTermHops * hopFrames));
}

void LoudnessMeasurement::readMeters()
{
    // The momentary and short-term windows are the last 4 and 30 hops: their
    // mean energies come from the hops' own, each summed once, rather than
    // from summing 3 s of audio ten times a second.
    loudestMomentary = std::max(loudestMomentary, loudnessOfLastHops(momentaryHops));
    loudestShortTerm = std::max(loudestShortTerm, loudnessOfLastHops(shortTermHops));
}

double LoudnessMeasurement::loudnessOfLastHops(size_t count) const
{
    double sum = 0.0;
    for (size_t i = 1; i <= count; ++i)
        sum += hopEnergies[(nextHop + hopEnergies.size() - i) % hopEnergies.size()];
    const double mean = sum / static_cast<double>(count);
    return mean > 0.0 ? loudnessOfEnergy(mean) : minusInfinity;
}

void LoudnessMeasurement::followClipping(const float* interleaved, size_t frames)
{
    // Most blocks hold no full-scale sample: one pass that vectorises clears them.
    float largest = 0.0f;
    for (size_t i = 0; i < frames * channels; ++i)
        largest = std::max(largest, std::abs(interleaved[i]));
    if (largest < clippedLevel)
    {
        if (frames > 0)
            std::fill(clippedSoFar.begin(), clippedSoFar.end(), 0);
        return;
    }
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
        {
            auto& run = clippedSoFar[c];
            if (std::abs(interleaved[i * channels + c]) >= clippedLevel)
            {
                // A run is counted once, when it grows long enough to be a clip.
                if (++run == clippedRunMinimum)
                    ++clippedRunCount;
                if (run >= clippedRunMinimum)
                    longestClipped = std::max(longestClipped, run);
            }
            else
            {
                run = 0;
            }
        }
}

double LoudnessMeasurement::integratedLufs() const { return GatedLoudness::integratedLufs({ &gating }); }

double LoudnessMeasurement::truePeakDbtp() const
{
    // As the library reports a true peak: never below the sample peak.
    return largestChannelPeakDb(channels, [this](unsigned c) {
        return std::max(truePeaks.interpolatedPeak(c), kWeighting.samplePeak(c));
    });
}

double LoudnessMeasurement::samplePeakDbfs() const
{
    return largestChannelPeakDb(channels, [this](unsigned c) { return kWeighting.samplePeak(c); });
}

double LoudnessMeasurement::loudnessRangeLu() const { return loudnessRangeLu({ this }); }

std::vector<const GatedLoudness*> LoudnessMeasurement::gatingOf(const std::vector<const LoudnessMeasurement*>& parts)
{
    std::vector<const GatedLoudness*> gating;
    for (const auto* part : parts)
        gating.push_back(&part->gating);
    return gating;
}

double LoudnessMeasurement::integratedLufs(const std::vector<const LoudnessMeasurement*>& parts)
{
    return GatedLoudness::integratedLufs(gatingOf(parts));
}

double LoudnessMeasurement::loudnessRangeLu(const std::vector<const LoudnessMeasurement*>& parts)
{
    // No range without a loudness to gate it by.
    if (! std::isfinite(integratedLufs(parts)))
        return minusInfinity;
    return GatedLoudness::loudnessRangeLu(gatingOf(parts));
}

double peakToLoudnessRatioDb(const SignalFigures& figures)
{
    return figures.truePeakDbtp - figures.integratedLufs;
}

SignalFigures signalFigures(const std::string& file, const LoudnessMeasurement& measurement)
{
    SignalFigures figures;
    figures.file = file;
    figures.integratedLufs = measurement.integratedLufs();
    figures.truePeakDbtp = measurement.truePeakDbtp();
    figures.loudnessRangeLu = measurement.loudnessRangeLu();
    figures.maximumMomentaryLufs = measurement.maximumMomentaryLufs();
    figures.maximumShortTermLufs = measurement.maximumShortTermLufs();
    figures.samplePeakDbfs = measurement.samplePeakDbfs();
    figures.clippedRuns = measurement.clippedRuns();
    figures.longestClippedRun = measurement.longestClippedRun();
    return figures;
}

} // namespace keldra::render
