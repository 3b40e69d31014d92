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
// Loudness is 10 log10(mean K-weighted power) - 0.691.
constexpr double loudnessOffset = 0.691;
constexpr unsigned long hopMilliseconds = 100;

int measurementChannel(juce::AudioChannelSet::ChannelType type)
{
    using T = juce::AudioChannelSet::ChannelType;
    switch (type)
    {
        case T::left: return EBUR128_Mp030;
        case T::right: return EBUR128_Mm030;
        case T::centre: return EBUR128_Mp000;
        case T::LFE:
        case T::LFE2: return EBUR128_UNUSED;
        case T::leftSurround: return EBUR128_Mp110;
        case T::rightSurround: return EBUR128_Mm110;
        case T::leftSurroundSide: return EBUR128_Mp090;
        case T::rightSurroundSide: return EBUR128_Mm090;
        case T::leftSurroundRear: return EBUR128_Mp135;
        case T::rightSurroundRear: return EBUR128_Mm135;
        case T::topFrontLeft: return EBUR128_Up030;
        case T::topFrontRight: return EBUR128_Um030;
        case T::topSideLeft: return EBUR128_Up090;
        case T::topSideRight: return EBUR128_Um090;
        case T::topRearLeft: return EBUR128_Up135;
        case T::topRearRight: return EBUR128_Um135;
        default: return EBUR128_Mp000; // discrete channels: unweighted
    }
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

double samplePeakOf(ebur128_state* state, unsigned channel)
{
    double peak = 0.0;
    return ebur128_sample_peak(state, channel, &peak) == EBUR128_SUCCESS ? peak : 0.0;
}

std::vector<ebur128_state*> statesOf(const std::vector<const LoudnessMeasurement*>& parts,
                                     ebur128_state* (*stateOf)(const LoudnessMeasurement&))
{
    std::vector<ebur128_state*> states;
    for (const auto* part : parts)
        states.push_back(stateOf(*part));
    return states;
}
} // namespace

LoudnessMeasurement::LoudnessMeasurement(const juce::AudioChannelSet& layout, double sampleRate)
    : channels(static_cast<unsigned>(layout.size())),
      // libebur128's own 100 ms
      hopFrames(static_cast<size_t>((std::lround(sampleRate) + 5) / 10)),
      loudestMomentary(minusInfinity),
      loudestShortTerm(minusInfinity),
      clippedSoFar(channels, 0),
      truePeaks(channels, static_cast<unsigned long>(std::lround(sampleRate)))
{
    state = ebur128_init(channels, static_cast<unsigned long>(std::lround(sampleRate)),
                         EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK);
    if (state == nullptr)
        throw RenderError { exitRuntimeError, "cannot start the loudness measurement" };
    for (unsigned c = 0; c < channels; ++c)
        ebur128_set_channel(state, c, measurementChannel(layout.getTypeOfChannel(static_cast<int>(c))));
}

LoudnessMeasurement::~LoudnessMeasurement() { ebur128_destroy(&state); }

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
    ebur128_add_frames_float(state, interleaved, frames);
    framesIntoHop += frames;
    if (framesIntoHop == hopFrames)
    {
        framesIntoHop = 0;
        readMeters();
    }
}

void LoudnessMeasurement::readMeters()
{
    // The momentary and short-term windows are the last 4 and 30 hops: their
    // mean energies come from the hops' own, each read once, rather than from
    // summing 3 s of audio ten times a second.
    double hopLoudness = minusInfinity;
    ebur128_loudness_window(state, hopMilliseconds, &hopLoudness);
    hopEnergies[nextHop] = std::isfinite(hopLoudness) ? std::pow(10.0, (hopLoudness + loudnessOffset) / 10.0) : 0.0;
    nextHop = (nextHop + 1) % hopEnergies.size();
    loudestMomentary = std::max(loudestMomentary, loudnessOfLastHops(momentaryHops));
    loudestShortTerm = std::max(loudestShortTerm, loudnessOfLastHops(shortTermHops));
}

double LoudnessMeasurement::loudnessOfLastHops(size_t count) const
{
    double sum = 0.0;
    for (size_t i = 1; i <= count; ++i)
        sum += hopEnergies[(nextHop + hopEnergies.size() - i) % hopEnergies.size()];
    const double mean = sum / static_cast<double>(count);
    return mean > 0.0 ? 10.0 * std::log10(mean) - loudnessOffset : minusInfinity;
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

double LoudnessMeasurement::integratedLufs() const
{
    double loudness = minusInfinity;
    if (ebur128_loudness_global(state, &loudness) != EBUR128_SUCCESS)
        return minusInfinity;
    return loudness;
}

double LoudnessMeasurement::truePeakDbtp() const
{
    // As the library reports a true peak: never below the sample peak.
    return largestChannelPeakDb(channels, [this](unsigned c) {
        return std::max(truePeaks.interpolatedPeak(c), samplePeakOf(state, c));
    });
}

double LoudnessMeasurement::samplePeakDbfs() const
{
    return largestChannelPeakDb(channels, [this](unsigned c) { return samplePeakOf(state, c); });
}

double LoudnessMeasurement::loudnessRangeLu() const
{
    double range = 0.0;
    if (ebur128_loudness_range(state, &range) != EBUR128_SUCCESS || ! std::isfinite(integratedLufs()))
        return minusInfinity;
    return range;
}

double LoudnessMeasurement::integratedLufs(const std::vector<const LoudnessMeasurement*>& parts)
{
    auto states = statesOf(parts, [](const LoudnessMeasurement& m) { return m.state; });
    double loudness = minusInfinity;
    if (states.empty() || ebur128_loudness_global_multiple(states.data(), states.size(), &loudness) != EBUR128_SUCCESS)
        return minusInfinity;
    return loudness;
}

double LoudnessMeasurement::loudnessRangeLu(const std::vector<const LoudnessMeasurement*>& parts)
{
    auto states = statesOf(parts, [](const LoudnessMeasurement& m) { return m.state; });
    double range = 0.0;
    if (! std::isfinite(integratedLufs(parts))
        || ebur128_loudness_range_multiple(states.data(), states.size(), &range) != EBUR128_SUCCESS)
        return minusInfinity;
    return range;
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
