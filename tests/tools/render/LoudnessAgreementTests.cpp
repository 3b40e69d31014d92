// The renderer's loudness figures against libebur128's, run here on the same
// frames: integrated loudness, loudness range, the loudest momentary and
// short-term loudness read every 100 ms, and the sample peak, on the signals
// that stress the gates and the filter most, at every rate class, however the
// stream is cut into blocks, stereo and 7.1.4; on real mixes; and for albums.

#include "render/LoudnessMeasurement.h"
#include "dsp/DspMath.h"

#include "support/RealMixes.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace keldra::test
{
namespace
{
using keldra::render::LoudnessMeasurement;

// The agreement the renderer's reports promise with libebur128's figures.
constexpr double toleranceLu = 0.01;

// The reference's name for each channel of a layout, by its place.
int referenceChannel(juce::AudioChannelSet::ChannelType type)
{
    using T = juce::AudioChannelSet::ChannelType;
    switch (type)
    {
        case T::left: return EBUR128_Mp030;
        case T::right: return EBUR128_Mm030;
        case T::centre: return EBUR128_Mp000;
        case T::LFE: return EBUR128_UNUSED;
        case T::leftSurround: return EBUR128_Mp110;
        case T::rightSurround: return EBUR128_Mm110;
        case T::leftSurroundSide: return EBUR128_Mp090;
        case T::rightSurroundSide: return EBUR128_Mm090;
        case T::leftSurroundRear: return EBUR128_Mp135;
        case T::rightSurroundRear: return EBUR128_Mm135;
        case T::topFrontLeft: return EBUR128_Up030;
        case T::topFrontRight: return EBUR128_Um030;
        case T::topRearLeft: return EBUR128_Up135;
        case T::topRearRight: return EBUR128_Um135;
        default: return EBUR128_Mp000;
    }
}

struct Stream
{
    juce::AudioChannelSet layout;
    unsigned long rate;
    std::vector<float> interleaved;

    unsigned channels() const { return static_cast<unsigned>(layout.size()); }
    size_t frames() const { return interleaved.size() / channels(); }
};

struct Figures
{
    double integratedLufs, loudnessRangeLu, maximumMomentaryLufs, maximumShortTermLufs, samplePeakDbfs;
};

// libebur128 over the stream, fed a 100 ms hop at a time so that its own
// momentary and short-term windows can be read at the instants the renderer
// reads its maxima.
std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> referenceState(const Stream& stream, Figures& figures)
{
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(stream.channels(), stream.rate,
                     EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    for (unsigned c = 0; c < stream.channels(); ++c)
        ebur128_set_channel(state.get(), c, referenceChannel(stream.layout.getTypeOfChannel(static_cast<int>(c))));
    const size_t hop = (stream.rate + 5) / 10;
    figures.maximumMomentaryLufs = figures.maximumShortTermLufs = -HUGE_VAL;
    for (size_t start = 0; start < stream.frames(); start += hop)
    {
        const size_t count = std::min(hop, stream.frames() - start);
        ebur128_add_frames_float(state.get(), stream.interleaved.data() + start * stream.channels(), count);
        if (count < hop)
            break;
        double momentary = -HUGE_VAL, shortTerm = -HUGE_VAL;
        ebur128_loudness_momentary(state.get(), &momentary);
        ebur128_loudness_shortterm(state.get(), &shortTerm);
        // A NaN reading (a hostile file's) is no maximum.
        if (momentary > figures.maximumMomentaryLufs)
            figures.maximumMomentaryLufs = momentary;
        if (shortTerm > figures.maximumShortTermLufs)
            figures.maximumShortTermLufs = shortTerm;
    }
    ebur128_loudness_global(state.get(), &figures.integratedLufs);
    ebur128_loudness_range(state.get(), &figures.loudnessRangeLu);
    double peak = 0.0;
    for (unsigned c = 0; c < stream.channels(); ++c)
    {
        double channelPeak = 0.0;
        ebur128_sample_peak(state.get(), c, &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    figures.samplePeakDbfs = peak > 0.0 ? 20.0 * std::log10(peak) : -HUGE_VAL;
    return state;
}

void measureInBlocks(LoudnessMeasurement& measurement, const Stream& stream, size_t block)
{
    for (size_t start = 0; start < stream.frames(); start += block)
        measurement.add(stream.interleaved.data() + start * stream.channels(),
                        std::min(block, stream.frames() - start));
}

// Equal where either is not finite (-inf for silence or too little audio);
// within the tolerance otherwise.
void expectClose(double measured, double expected, const char* figure)
{
    SCOPED_TRACE(figure);
    if (! std::isfinite(expected) || ! std::isfinite(measured))
        EXPECT_EQ(measured, expected);
    else
        EXPECT_NEAR(measured, expected, toleranceLu);
}

void expectAgreement(const LoudnessMeasurement& measured, const Figures& reference)
{
    expectClose(measured.integratedLufs(), reference.integratedLufs, "integrated");
    // The report gives no range without an integrated loudness to gate it by.
    expectClose(measured.loudnessRangeLu(),
                std::isfinite(reference.integratedLufs) ? reference.loudnessRangeLu : -HUGE_VAL, "range");
    expectClose(measured.maximumMomentaryLufs(), reference.maximumMomentaryLufs, "momentary");
    expectClose(measured.maximumShortTermLufs(), reference.maximumShortTermLufs, "short-term");
    EXPECT_EQ(measured.samplePeakDbfs(), reference.samplePeakDbfs);
}

void expectAgreement(const Stream& stream, size_t block)
{
    Figures reference {};
    const auto state = referenceState(stream, reference);
    LoudnessMeasurement measured(stream.layout, static_cast<double>(stream.rate));
    measureInBlocks(measured, stream, block);
    expectAgreement(measured, reference);
}

using Generator = std::function<double(unsigned channel, double seconds)>;

Stream generated(const juce::AudioChannelSet& layout, unsigned long rate, double seconds, const Generator& generator)
{
    Stream stream { layout, rate, {} };
    const auto frames = static_cast<size_t>(seconds * static_cast<double>(rate));
    stream.interleaved.resize(frames * stream.channels());
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < stream.channels(); ++c)
            stream.interleaved[i * stream.channels() + c] =
                static_cast<float>(generator(c, static_cast<double>(i) / static_cast<double>(rate)));
    return stream;
}

double amplitudeOf(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

double tone(double hz, double dbfs, double t, double phase = 0.0)
{
    return amplitudeOf(dbfs) * std::sin(2.0 * vmkd::pi * hz * t + phase);
}

// White noise, the same for every run, read by time.
Generator noise(double dbfs, const std::function<double(double)>& levelChange = {})
{
    auto values = std::make_shared<std::vector<double>>();
    std::mt19937 random(1770);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int i = 0; i < 1 << 18; ++i)
        values->push_back(uniform(random));
    return [=](unsigned c, double t) {
        const auto index = static_cast<size_t>(t * 48000.0 * 1.37) * 7 + c * 9973;
        const double db = dbfs + (levelChange ? levelChange(t) : 0.0);
        return amplitudeOf(db) * (*values)[index % values->size()];
    };
}

struct Case
{
    const char* name;
    double seconds;
    Generator generator;
    bool atEveryRate = false; // the others at the two commonest rates only
};

// The signals that find where two measurements part: the gates' edges, too
// little audio for a block, silence, levels at both ends, a spread of levels
// for the range's percentiles, and the filter's two ends of the spectrum.
std::vector<Case> worstCases()
{
    // The absolute gate is -70 LUFS, which a 997 Hz sine in both channels
    // reaches at -70 dBFS peak; 0.05 dB off it, every block is on one side.
    const double gateTone = -70.0;
    return {
        { "burst over a quiet bed", 8.0,
          [](unsigned c, double t) { return tone(997.0, t > 2.0 && t < 3.5 ? -12.0 : -40.0, t, c); }, true },
        { "steps for the range's percentiles", 12.0,
          noise(-30.0, [](double t) { return 4.0 * std::floor(t / 1.3); }), true },
        { "ramp through the absolute gate", 8.0,
          [](unsigned c, double t) { return tone(1000.0, -85.0 + 3.0 * t, t, 0.3 * c); }, true },
        { "just above the absolute gate", 5.0,
          [gateTone](unsigned c, double t) { return tone(997.0, gateTone + 0.05, t, c); } },
        { "just below the absolute gate", 5.0,
          [gateTone](unsigned c, double t) { return tone(997.0, gateTone - 0.05, t, c); } },
        { "silence", 5.0, [](unsigned, double) { return 0.0; } },
        { "too short for a gating block", 0.35, [](unsigned c, double t) { return tone(440.0, -20.0, t, c); } },
        { "too short for a range", 2.9, [](unsigned c, double t) { return tone(440.0, -20.0, t, c); } },
        { "far over full scale", 5.0, [](unsigned c, double t) { return 4.0 * (std::sin(2.0 * vmkd::pi * 50.0 * t + c) > 0 ? 1.0 : -1.0); } },
        { "very quiet noise", 5.0, noise(-95.0) },
        { "lows the high pass takes away", 4.0, [](unsigned c, double t) { return tone(20.0 + c, -6.0, t); }, true },
        { "highs the shelf lifts", 4.0, [](unsigned c, double t) { return tone(15000.0 + 100.0 * c, -18.0, t); }, true },
        { "dying into silence", 6.0, [](unsigned c, double t) { return t < 1.0 ? tone(300.0, -10.0, t, c) : 0.0; } },
    };
}

TEST(LoudnessAgreement, AgreesWithLibebur128OnWorstCasesAtEveryRate)
{
    for (const unsigned long rate : { 44100ul, 48000ul, 88200ul, 96000ul, 192000ul })
        for (const auto& c : worstCases())
        {
            if (! c.atEveryRate && rate != 44100ul && rate != 48000ul)
                continue;
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate) + " Hz");
            expectAgreement(generated(juce::AudioChannelSet::stereo(), rate, c.seconds, c.generator), 512);
        }
}

TEST(LoudnessAgreement, AgreesWithLibebur128WhateverTheBlocks)
{
    const auto stream = generated(juce::AudioChannelSet::stereo(), 48000, 7.0, worstCases()[0].generator);
    for (const size_t block : { size_t { 1 }, size_t { 37 }, size_t { 4799 }, size_t { 4800 }, size_t { 8192 } })
    {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        expectAgreement(stream, block);
    }
}

// Every place of a 7.1.4 bed weighed as the reference weighs it: the LFE left
// out, loud as it is; the side surrounds +1.5 dB; rear and height channels once.
TEST(LoudnessAgreement, AgreesWithLibebur128On714)
{
    const auto layout = juce::AudioChannelSet::create7point1point4();
    const auto levels = noise(-24.0, [](double t) { return t > 4.0 ? 8.0 : 0.0; });
    const Generator bed = [&](unsigned c, double t) {
        if (layout.getTypeOfChannel(static_cast<int>(c)) == juce::AudioChannelSet::LFE)
            return tone(40.0, 0.0, t);
        return levels(c, t) * (1.0 - 0.07 * c);
    };
    for (const unsigned long rate : { 44100ul, 48000ul, 96000ul })
        for (const size_t block : { size_t { 1 }, size_t { 512 }, size_t { 8192 } })
        {
            if (block != 512 && rate != 48000ul)
                continue;
            SCOPED_TRACE(std::to_string(rate) + " Hz, blocks of " + std::to_string(block));
            expectAgreement(generated(layout, rate, 6.0, bed), block);
        }
    // Surrounds alone: their weight is the whole loudness.
    const auto surroundsOnly = [&](unsigned c, double t) {
        const auto type = layout.getTypeOfChannel(static_cast<int>(c));
        const bool surround = type == juce::AudioChannelSet::leftSurroundSide
                              || type == juce::AudioChannelSet::rightSurroundSide;
        return surround ? tone(997.0, -20.0, t, c) : 0.0;
    };
    expectAgreement(generated(layout, 48000, 5.0, surroundsOnly), 512);
}

// A NaN spoils the filter of its channel from then on, for the measurement as
// for the reference: the blocks over it leave the gates and its hops the
// meters. One in the LFE, which is left out, spoils nothing.
TEST(LoudnessAgreement, PassesOverNotANumberAsTheLibraryDoes)
{
    const auto layout = juce::AudioChannelSet::create5point1();
    for (const unsigned channel : { 0u, 3u })
    {
        SCOPED_TRACE("NaN in channel " + std::to_string(channel));
        auto stream = generated(layout, 48000, 8.0, [](unsigned c, double t) { return tone(500.0, t < 5.0 ? -20.0 : -10.0, t, c); });
        stream.interleaved[static_cast<size_t>(6.0 * 48000) * stream.channels() + channel] = std::nanf("");
        expectAgreement(stream, 512);
    }
}

// Stereo mixes, and a 12-channel bed made of them (each channel one side of a
// mix at its own gain).
Stream mixStream(const RealMix& mix, const juce::AudioChannelSet& layout)
{
    Stream stream { layout, static_cast<unsigned long>(mix.sampleRate), {} };
    const unsigned channels = stream.channels();
    stream.interleaved.resize(mix.frames() * channels);
    for (size_t i = 0; i < mix.frames(); ++i)
        for (unsigned c = 0; c < channels; ++c)
            stream.interleaved[i * channels + c] = mix.channels[c % 2][i] * (1.0f - 0.05f * static_cast<float>(c));
    return stream;
}

TEST(LoudnessAgreement, AgreesWithLibebur128OnRealMixes)
{
    KELDRA_REQUIRE_REAL_MIXES();
    const auto paths = realMixPaths();
    for (size_t m = 0; m < std::min<size_t>(paths.size(), 3); ++m)
    {
        const auto mix = loadRealMix(paths[m], 20.0, 20.0, 48000.0);
        ASSERT_EQ(mix.channels.size(), 2u) << paths[m];
        for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create7point1point4() })
        {
            SCOPED_TRACE(mix.name + ", " + layout.getDescription().toStdString());
            expectAgreement(mixStream(mix, layout), 512);
        }
    }
}

// An album's figures over the blocks of all its parts, against the
// reference's own measurement of several states as one programme.
TEST(LoudnessAgreement, AlbumAgreesWithLibebur128)
{
    const Case parts[] = {
        { "loud", 6.0, noise(-14.0) },
        { "quiet", 9.0, noise(-32.0, [](double t) { return t > 5.0 ? 6.0 : 0.0; }) },
        { "short and silent", 2.0, [](unsigned, double) { return 0.0; } },
    };
    std::vector<std::unique_ptr<ebur128_state, void (*)(ebur128_state*)>> references;
    std::vector<ebur128_state*> states;
    std::vector<std::unique_ptr<LoudnessMeasurement>> measured;
    std::vector<const LoudnessMeasurement*> album;
    for (const auto& part : parts)
    {
        const auto stream = generated(juce::AudioChannelSet::stereo(), 48000, part.seconds, part.generator);
        Figures ignored {};
        references.push_back(referenceState(stream, ignored));
        states.push_back(references.back().get());
        measured.push_back(std::make_unique<LoudnessMeasurement>(stream.layout, 48000.0));
        measureInBlocks(*measured.back(), stream, 1024);
        album.push_back(measured.back().get());
    }
    double integrated = 0.0, range = 0.0;
    ebur128_loudness_global_multiple(states.data(), states.size(), &integrated);
    ebur128_loudness_range_multiple(states.data(), states.size(), &range);
    EXPECT_NEAR(LoudnessMeasurement::integratedLufs(album), integrated, toleranceLu);
    EXPECT_NEAR(LoudnessMeasurement::loudnessRangeLu(album), range, toleranceLu);
    EXPECT_GT(range, 3.0); // the parts differ enough to give a range
}

} // namespace
} // namespace keldra::test
