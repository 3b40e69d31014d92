#include "dsp/LoudnessMeter.h"

#include "dsp/DspMath.h"
#include "support/RealMixes.h"
#include "support/RealtimeGuard.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace keldra::test
{

namespace
{
using vmkd::LoudnessMeter;

using vmkd::pi;
constexpr float floorLufs = LoudnessMeter::floorLufs;
const float silenceLufs = static_cast<float>(10.0 * std::log10(1e-12) - 0.691); // -120.691

double amplitudeOf(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

// ----------------------------------------------------------------------------
// Coefficients and lengths

TEST(LoudnessMeter, KWeightingCoefficientsAt48k)
{
    const auto shelf = vmkd::KWeighting::shelfCoefficients(48000.0);
    const auto highPass = vmkd::KWeighting::highPassCoefficients(48000.0);
    constexpr float tolerance = 1e-7f;

    EXPECT_NEAR(shelf.b0, 1.53512486f, tolerance);
    EXPECT_NEAR(shelf.b1, -2.69169619f, tolerance);
    EXPECT_NEAR(shelf.b2, 1.19839281f, tolerance);
    EXPECT_NEAR(shelf.a1, -1.69065929f, tolerance);
    EXPECT_NEAR(shelf.a2, 0.73248077f, tolerance);

    // The standard's table: the numerator 1, -2, 1 as it stands.
    EXPECT_EQ(highPass.b0, 1.0f);
    EXPECT_EQ(highPass.b1, -2.0f);
    EXPECT_EQ(highPass.b2, 1.0f);
    EXPECT_NEAR(highPass.a1, -1.99004745f, tolerance);
    EXPECT_NEAR(highPass.a2, 0.99007225f, tolerance);
}

struct LengthCase
{
    double sampleRate;
    int window, hop;
};

TEST(LoudnessMeter, WindowAndHopFollowTheRateWithA256SampleFloor)
{
    const LengthCase cases[] = { { 48000.0, 19200, 4800 }, { 44100.0, 17640, 4410 }, { 96000.0, 38400, 9600 },
                                 { 640.0, 256, 64 },       { 600.0, 256, 60 },       { 400.0, 256, 40 },
                                 { 4.0, 256, 1 } };
    for (const auto& c : cases)
    {
        LoudnessMeter meter;
        meter.prepare(c.sampleRate);
        EXPECT_EQ(meter.windowLength(), c.window) << c.sampleRate << " Hz";
        EXPECT_EQ(meter.hopLength(), c.hop) << c.sampleRate << " Hz";
        EXPECT_EQ(meter.blockRingLength(), 30) << c.sampleRate << " Hz";
    }
}

// Momentary is readable after a quarter window; the first block forms at the
// first hop once the window is full; short-term needs 15 blocks.
TEST(LoudnessMeter, ReadoutsBecomeReadableOnSchedule)
{
    for (double fs : { 48000.0, 44100.0, 400.0 })
    {
        SCOPED_TRACE(testing::Message() << fs << " Hz");
        LoudnessMeter meter;
        meter.prepare(fs);
        const int window = meter.windowLength(), hop = meter.hopLength();
        const int momentaryAt = window / 4;
        const int firstBlockAt = (window + hop - 1) / hop * hop;
        const int shortTermAt = firstBlockAt + 14 * hop;

        for (int n = 1; n <= shortTermAt; ++n)
        {
            const float x = static_cast<float>(0.5 * std::sin(2.0 * pi * 0.1 * n));
            meter.process(x, x);
            if (n == momentaryAt - 1 || n == momentaryAt)
            {
                EXPECT_EQ(meter.momentary() == floorLufs, n < momentaryAt) << "sample " << n;
            }
            if (n == firstBlockAt - 1 || n == firstBlockAt)
            {
                EXPECT_EQ(meter.integrated() == floorLufs, n < firstBlockAt) << "sample " << n;
            }
            if (n == shortTermAt - 1 || n == shortTermAt)
            {
                EXPECT_EQ(meter.shortTerm() == floorLufs, n < shortTermAt) << "sample " << n;
            }
        }
    }
}

// K-weighting lifts 1 kHz by 0.697 dB, so a -20 dBFS sine on both channels
// reads -19.99 LUFS (libebur128: -19.9933).
TEST(LoudnessMeter, SineAtMinus20DbfsReadsMinus19Point99)
{
    LoudnessMeter meter;
    meter.prepare(48000.0);
    const int window = meter.windowLength();
    for (int n = 0; n < 5 * 48000; ++n)
    {
        const float x = static_cast<float>(0.1 * std::sin(2.0 * pi * 1000.0 * n / 48000.0));
        meter.process(x, x);
        // From a quarter window on, the partial window is averaged over what it holds.
        if (n + 1 == window / 4 || n + 1 == window / 2 || n + 1 == window || n + 1 == 3 * window)
        {
            EXPECT_NEAR(meter.momentary(), -19.993f, 0.002f) << "after " << n + 1 << " samples";
        }
    }
    EXPECT_NEAR(meter.momentary(), -19.993f, 0.002f);
    EXPECT_NEAR(meter.shortTerm(), -19.993f, 0.002f);
    EXPECT_NEAR(meter.integrated(), -19.993f, 0.002f);
}

// ----------------------------------------------------------------------------
// Against libebur128

class ReferenceMeter
{
public:
    explicit ReferenceMeter(double sampleRate, unsigned channels = 2)
        : state(ebur128_init(channels, static_cast<unsigned long>(sampleRate),
                             EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I)),
          channelCount(channels)
    {
    }
    ~ReferenceMeter() { ebur128_destroy(&state); }
    ReferenceMeter(const ReferenceMeter&) = delete;
    ReferenceMeter& operator=(const ReferenceMeter&) = delete;

    void add(const std::vector<float>& interleaved)
    {
        ASSERT_EQ(ebur128_add_frames_float(state, interleaved.data(), interleaved.size() / channelCount),
                  EBUR128_SUCCESS);
    }
    double momentary() { return read(ebur128_loudness_momentary); }
    double shortTerm() { return read(ebur128_loudness_shortterm); }
    double integrated() { return read(ebur128_loudness_global); }

private:
    ebur128_state* state;
    size_t channelCount;

    double read(int (*readout)(ebur128_state*, double*))
    {
        double value = 0.0;
        EXPECT_EQ(readout(state, &value), EBUR128_SUCCESS);
        return value;
    }
};

// One stretch of programme at a fixed level (dBFS peak for tones, dB of gain
// for noise).
struct Stretch
{
    double seconds;
    double levelDb;
};

struct Agreement
{
    double oursMomentary, oursShortTerm, oursIntegrated; // at the end
    double refIntegrated;
    double worstMomentary = 0.0; // largest |ours - reference| over every hop
    double worstShortTerm = 0.0; // same, over hops whose last 3.4 s lie in one stretch
};

using StereoSource = std::function<void(int frame, double gain, float& left, float& right)>;

// Feeds the same programme to both meters one hop at a time and compares the
// readings after every hop. Short-term is compared only where the last 3.4 s
// are steady: the mean of 30 overlapping 400 ms blocks and a 3 s rectangle
// differ by design across a level step.
Agreement compareWithReference(const std::vector<Stretch>& stretches, const StereoSource& source)
{
    constexpr double fs = 48000.0;
    LoudnessMeter meter;
    meter.prepare(fs);
    ReferenceMeter reference(fs);

    const int hop = meter.hopLength();
    // 3.3 s covered by the block ring, plus a hop for the filters to settle after a step.
    const int steadyShortTermSamples = 30 * hop + meter.windowLength();
    std::vector<float> chunk(static_cast<size_t>(2 * hop));
    Agreement result {};
    int frame = 0;
    for (const auto& stretch : stretches)
    {
        const double gain = amplitudeOf(stretch.levelDb);
        const int stretchEnd = frame + static_cast<int>(std::lround(stretch.seconds * fs));
        const int stretchStart = frame;
        while (frame < stretchEnd)
        {
            const int count = std::min(hop, stretchEnd - frame);
            chunk.resize(static_cast<size_t>(2 * count));
            for (int i = 0; i < count; ++i, ++frame)
            {
                float left = 0.0f, right = 0.0f;
                source(frame, gain, left, right);
                meter.process(left, right);
                chunk[static_cast<size_t>(2 * i)] = left;
                chunk[static_cast<size_t>(2 * i + 1)] = right;
            }
            reference.add(chunk);

            if (frame >= meter.windowLength())
                result.worstMomentary = std::max(
                    result.worstMomentary, std::abs(meter.momentary() - reference.momentary()));
            if (frame - stretchStart >= steadyShortTermSamples)
                result.worstShortTerm = std::max(
                    result.worstShortTerm, std::abs(meter.shortTerm() - reference.shortTerm()));
        }
    }
    result.oursMomentary = meter.momentary();
    result.oursShortTerm = meter.shortTerm();
    result.oursIntegrated = meter.integrated();
    result.refIntegrated = reference.integrated();
    return result;
}

void recordAgreement(const std::string& name, const Agreement& a)
{
    testing::Test::RecordProperty(name + ".integrated", std::to_string(a.oursIntegrated) + " vs " +
                                                            std::to_string(a.refIntegrated));
    testing::Test::RecordProperty(name + ".worstMomentary", std::to_string(a.worstMomentary));
    testing::Test::RecordProperty(name + ".worstShortTerm", std::to_string(a.worstShortTerm));
}

// The two meters differ only in float against double filtering and a shelf Q
// that is a hair apart, a few thousandths of a LU at most. Short-term also
// differs in shape (30 overlapping 400 ms blocks against a 3 s rectangle),
// which noise exposes even where it is steady.
constexpr double referenceTolerance = 0.01;  // LU
constexpr double shortTermTolerance = 0.05;  // LU
constexpr double expectedTolerance = 0.1;    // LU, as the test cases specify

struct ToneCase
{
    const char* name;
    std::vector<Stretch> stretches;
    double expectedIntegrated;
    bool steadyToTheEnd; // the last stretch is long enough for M and S to read it
};

// The stationary and gating cases of EBU Tech 3341: a 1 kHz sine on both
// channels at x dBFS peak reads x LUFS.
TEST(LoudnessMeter, ToneCasesMatchReferenceAndExpectedLoudness)
{
    const ToneCase cases[] = {
        { "sine-23", { { 20.0, -23.0 } }, -23.0, true },
        { "sine-33", { { 20.0, -33.0 } }, -33.0, true },
        { "gate-36-23-36", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, -23.0, false },
        { "gate-72-36-23-36-72",
          { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } },
          -23.0,
          false },
        { "step-26-20-26", { { 20.0, -26.0 }, { 20.0, -20.0 }, { 20.0, -26.0 } }, -23.0, false },
    };
    const auto tone = [](int frame, double gain, float& left, float& right) {
        left = right = static_cast<float>(gain * std::sin(2.0 * pi * 1000.0 * frame / 48000.0));
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Agreement a = compareWithReference(c.stretches, tone);
        recordAgreement(c.name, a);

        EXPECT_NEAR(a.oursIntegrated, a.refIntegrated, referenceTolerance);
        EXPECT_NEAR(a.oursIntegrated, c.expectedIntegrated, expectedTolerance);
        EXPECT_LT(a.worstMomentary, referenceTolerance);
        EXPECT_LT(a.worstShortTerm, shortTermTolerance);
        if (c.steadyToTheEnd)
        {
            EXPECT_NEAR(a.oursMomentary, c.expectedIntegrated, expectedTolerance);
            EXPECT_NEAR(a.oursShortTerm, c.expectedIntegrated, expectedTolerance);
        }
    }
}

// Uncorrelated pink-ish noise on the two channels with level steps, a quiet
// passage under the relative gate and one under the absolute gate.
TEST(LoudnessMeter, BroadbandProgrammeMatchesReference)
{
    const std::vector<Stretch> stretches = { { 8.0, -18.0 }, { 6.0, -30.0 }, { 8.0, -12.0 }, { 6.0, -45.0 },
                                             { 5.0, -85.0 }, { 8.0, -22.0 }, { 4.0, -6.0 },  { 5.0, -26.0 } };
    std::mt19937 rng(20240601);
    std::normal_distribution<double> white(0.0, 0.25);
    // Three one-pole low-passes summed: roughly -3 dB per octave across the band.
    struct Tint
    {
        double s[3] = {};
        double next(double x)
        {
            s[0] = 0.997 * s[0] + 0.029 * x;
            s[1] = 0.963 * s[1] + 0.070 * x;
            s[2] = 0.570 * s[2] + 0.250 * x;
            return s[0] + s[1] + s[2] + 0.1 * x;
        }
    } tintLeft, tintRight;
    const auto noise = [&](int, double gain, float& left, float& right) {
        left = static_cast<float>(gain * tintLeft.next(white(rng)));
        right = static_cast<float>(gain * tintRight.next(white(rng)));
    };

    const Agreement a = compareWithReference(stretches, noise);
    recordAgreement("noise", a);
    EXPECT_NEAR(a.oursIntegrated, a.refIntegrated, referenceTolerance);
    EXPECT_LT(a.worstMomentary, referenceTolerance);
    EXPECT_LT(a.worstShortTerm, shortTermTolerance);
}

// A one-channel programme counts its channel once, as the reference reads a
// one-channel stream: 3 dB below the same channel fed as both of a pair.
// Noise with level steps and a passage under each gate, and a steady tone
// whose reading the standard gives (a 1 kHz sine at -20 dBFS on one channel
// reads -23.01 LUFS).
TEST(LoudnessMeter, MonoProgrammeReadsAsAOneChannelStream)
{
    constexpr double fs = 48000.0;
    std::mt19937 rng(777);
    std::normal_distribution<double> white(0.0, 0.25);
    const std::vector<Stretch> stretches = { { 8.0, -18.0 }, { 6.0, -30.0 }, { 5.0, -85.0 },
                                             { 8.0, -12.0 }, { 6.0, -45.0 }, { 6.0, -20.0 } };
    for (bool tone : { false, true })
    {
        SCOPED_TRACE(tone ? "tone" : "noise");
        LoudnessMeter mono, twice;
        mono.prepare(fs);
        twice.prepare(fs);
        ReferenceMeter reference(fs, 1);
        double worstMomentary = 0.0;
        int frame = 0;
        const auto sample = [&](double gain) {
            const double x = tone ? std::sin(2.0 * pi * 1000.0 * frame / fs) : white(rng);
            ++frame;
            return static_cast<float>(gain * x);
        };
        for (const auto& stretch : tone ? std::vector<Stretch> { { 10.0, -20.0 } } : stretches)
        {
            const double gain = amplitudeOf(stretch.levelDb);
            const int frames = static_cast<int>(std::lround(stretch.seconds * fs));
            for (int done = 0; done < frames; done += mono.hopLength())
            {
                std::vector<float> chunk(static_cast<size_t>(std::min(mono.hopLength(), frames - done)));
                for (auto& x : chunk)
                    x = sample(gain);
                const int n = static_cast<int>(chunk.size());
                mono.processMonoBlock(chunk.data(), n);
                twice.processBlock(chunk.data(), chunk.data(), n);
                reference.add(chunk);
                if (frame >= mono.windowLength())
                    worstMomentary =
                        std::max(worstMomentary, std::abs(mono.momentary() - reference.momentary()));
            }
        }
        EXPECT_LT(worstMomentary, referenceTolerance);
        EXPECT_NEAR(mono.integrated(), reference.integrated(), referenceTolerance);
        EXPECT_NEAR(mono.shortTerm(), reference.shortTerm(), shortTermTolerance);
        EXPECT_NEAR(twice.integrated() - mono.integrated(), 10.0 * std::log10(2.0), 1e-3);
        if (tone)
        {
            EXPECT_NEAR(mono.integrated(), -23.01, expectedTolerance);
        }
    }
}

// Our integrated reading and libebur128's of the same stereo frames.
struct IntegratedReadings
{
    double ours, reference;
};

IntegratedReadings integratedOf(const std::vector<float>& left, const std::vector<float>& right, double fs)
{
    LoudnessMeter meter;
    meter.prepare(fs);
    meter.processBlock(left.data(), right.data(), static_cast<int>(left.size()));
    std::vector<float> interleaved(2 * left.size());
    for (size_t i = 0; i < left.size(); ++i)
    {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    ReferenceMeter reference(fs);
    reference.add(interleaved);
    return { meter.integrated(), reference.integrated() };
}

// Under the high-pass's knee (100 Hz), in the middle (1 kHz) and on the
// shelf (10 kHz), at the three common rates, each channel at its own level:
// the filters re-derived for the rate read as the standard's.
TEST(LoudnessMeter, SinesReadAsLibebur128AtEveryRate)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (double hz : { 100.0, 1000.0, 10000.0 })
        {
            SCOPED_TRACE(testing::Message() << hz << " Hz at " << fs << " Hz");
            const auto frames = static_cast<size_t>(10.0 * fs);
            std::vector<float> left(frames), right(frames);
            for (size_t i = 0; i < frames; ++i)
            {
                const double phase = 2.0 * pi * hz * static_cast<double>(i) / fs;
                left[i] = static_cast<float>(amplitudeOf(-20.0) * std::sin(phase));
                right[i] = static_cast<float>(amplitudeOf(-26.0) * std::sin(phase + 1.0));
            }
            const auto readings = integratedOf(left, right, fs);
            EXPECT_NEAR(readings.ours, readings.reference, referenceTolerance);
        }
}

// Real mixes, resampled to each rate, with their quiet and loud passages and
// the gates at work: every third of them, 12 s each.
TEST(LoudnessMeter, RealMixesReadAsLibebur128AtEveryRate)
{
    KELDRA_REQUIRE_REAL_MIXES();
    const auto paths = keldra::test::realMixPaths();
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (size_t m = 0; m < paths.size(); m += 3)
        {
            const auto mix = keldra::test::loadRealMix(paths[m], 20.0, 12.0, fs);
            SCOPED_TRACE(mix.name + " at " + std::to_string(fs));
            ASSERT_EQ(mix.channels.size(), 2u);
            const auto readings = integratedOf(mix.channels[0], mix.channels[1], fs);
            EXPECT_GT(readings.reference, -40.0); // the excerpt is music, not silence
            EXPECT_NEAR(readings.ours, readings.reference, referenceTolerance);
        }
}

// ----------------------------------------------------------------------------
// Silence, resets, gates

TEST(LoudnessMeter, SilenceReadsTheFloor)
{
    LoudnessMeter meter;
    meter.prepare(48000.0);
    for (int n = 1; n <= 2 * 48000; ++n)
    {
        meter.process(0.0f, 0.0f);
        if (n >= meter.windowLength() / 4)
        {
            ASSERT_EQ(meter.momentary(), silenceLufs) << "sample " << n;
        }
        ASSERT_EQ(meter.integrated(), floorLufs) << "sample " << n;
    }
    EXPECT_EQ(meter.shortTerm(), silenceLufs);
}

// Adding and removing very loud squares leaves a rounding residue in running
// sums; silence afterwards must still read the floor, and no sample, however
// absurd, may make a reading non-finite.
TEST(LoudnessMeter, SilenceAfterHostileMaterialReadsTheFloor)
{
    struct Burst
    {
        const char* name;
        float amplitude;
        double seconds;
    };
    const Burst bursts[] = { { "loud noise", 30.0f, 10.0 }, { "float maximum", std::numeric_limits<float>::max(), 0.05 } };
    for (const auto& burst : bursts)
    {
        SCOPED_TRACE(burst.name);
        LoudnessMeter meter;
        meter.prepare(48000.0);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        const int loudSamples = static_cast<int>(burst.seconds * 48000.0);
        for (int n = 0; n < loudSamples; ++n)
            meter.process(burst.amplitude * uniform(rng), burst.amplitude * uniform(rng));
        EXPECT_TRUE(std::isfinite(meter.momentary()));

        for (int n = 0; n < 4 * 48000; ++n)
            meter.process(0.0f, 0.0f);
        EXPECT_EQ(meter.momentary(), silenceLufs);
        EXPECT_EQ(meter.shortTerm(), silenceLufs);
        EXPECT_TRUE(std::isfinite(meter.integrated()));
        EXPECT_GT(meter.integrated(), 0.0f); // the loud blocks stay in the integrated value
    }
}

TEST(LoudnessMeter, IntegratedResetKeepsMomentaryAndShortTermRunning)
{
    constexpr double fs = 48000.0;
    LoudnessMeter meter;
    meter.prepare(fs);
    int frame = 0;
    const auto play = [&](double seconds, double dbfs) {
        const double gain = amplitudeOf(dbfs);
        for (const int end = frame + static_cast<int>(seconds * fs); frame < end; ++frame)
        {
            const float x = static_cast<float>(gain * std::sin(2.0 * pi * 1000.0 * frame / fs));
            meter.process(x, x);
        }
    };
    play(3.0, -10.0);
    play(3.0, -30.0); // ends on a block boundary
    ASSERT_GT(meter.integrated(), -20.0f) << "the loud blocks dominate before the reset";

    const float momentaryBefore = meter.momentary(), shortTermBefore = meter.shortTerm();
    meter.resetIntegrated();
    EXPECT_EQ(meter.integrated(), floorLufs);
    EXPECT_EQ(meter.momentary(), momentaryBefore);
    EXPECT_EQ(meter.shortTerm(), shortTermBefore);

    play(double(meter.hopLength() - 1) / fs, -30.0);
    EXPECT_EQ(meter.integrated(), floorLufs) << "one sample before the next block";
    play(1.0 / fs, -30.0);
    EXPECT_NEAR(meter.integrated(), -29.99f, 0.01f);

    play(5.0, -30.0);
    EXPECT_NEAR(meter.integrated(), -29.99f, 0.01f) << "only blocks after the reset count";
    EXPECT_NEAR(meter.momentary(), -29.99f, 0.01f);
}

// The reset empties the gated history: a block 13 LU below a loud one is gated
// out by the mean of those two alone, not by a mean diluted by old entries.
TEST(LoudnessMeter, IntegratedResetStartsFromAnEmptyHistory)
{
    LoudnessMeter meter;
    meter.prepare(48000.0);
    for (int i = 0; i < 100; ++i)
        meter.addBlock(1.0);
    meter.resetIntegrated();
    meter.addBlock(1.0);
    meter.addBlock(0.05);
    EXPECT_EQ(meter.integrated(), static_cast<float>(vmkd::powerToLoudness(1.0)));
}

TEST(LoudnessMeter, ResetReturnsToTheFreshlyPreparedState)
{
    LoudnessMeter used, fresh;
    used.prepare(44100.0);
    fresh.prepare(44100.0);
    std::mt19937 rng(3);
    std::normal_distribution<float> white(0.0f, 0.3f);
    for (int n = 0; n < 100000; ++n)
        used.process(white(rng), white(rng));
    used.reset();

    EXPECT_EQ(used.momentary(), floorLufs);
    EXPECT_EQ(used.shortTerm(), floorLufs);
    EXPECT_EQ(used.integrated(), floorLufs);
    for (int n = 1; n <= 3 * 44100; ++n)
    {
        const float l = white(rng), r = 0.5f * white(rng);
        used.process(l, r);
        fresh.process(l, r);
        if (n % 4410 == 0)
        {
            ASSERT_EQ(used.momentary(), fresh.momentary()) << "sample " << n;
            ASSERT_EQ(used.shortTerm(), fresh.shortTerm()) << "sample " << n;
            ASSERT_EQ(used.integrated(), fresh.integrated()) << "sample " << n;
        }
    }
}

// A block at -70 LUFS after rounding to float does not pass the absolute gate,
// even when its double loudness lies a hair above.
TEST(LoudnessMeter, AbsoluteGateIsStrictOnTheFloatLoudness)
{
    const double atGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
    const double hairAbove = atGate * (1.0 + 1e-9);
    ASSERT_EQ(static_cast<float>(vmkd::powerToLoudness(atGate)), -70.0f);
    ASSERT_GT(vmkd::powerToLoudness(hairAbove), -70.0);
    ASSERT_EQ(static_cast<float>(vmkd::powerToLoudness(hairAbove)), -70.0f);

    struct Case
    {
        double power;
        bool counted;
    };
    const Case cases[] = { { atGate, false }, { hairAbove, false }, { atGate * 1.001, true } };
    for (const auto& c : cases)
    {
        LoudnessMeter meter;
        meter.prepare(48000.0);
        meter.addBlock(c.power);
        if (c.counted)
            EXPECT_FLOAT_EQ(meter.integrated(), static_cast<float>(vmkd::powerToLoudness(c.power)));
        else
            EXPECT_EQ(meter.integrated(), floorLufs) << "power " << c.power;
    }
}

// Two blocks, loud and quiet, where the quiet one equals the relative
// threshold 0.1 * mean exactly: it is left out, one step above it counts.
TEST(LoudnessMeter, BlockExactlyAtRelativeThresholdIsNotCounted)
{
    const auto thresholdOf = [](double loud, double quiet) { return 0.1 * ((loud + quiet) / 2); };
    double loud = 0.5, quiet = 0.0;
    bool exact = false;
    for (int attempt = 0; attempt < 64 && !exact; ++attempt)
    {
        // The threshold is a contraction of the quiet power (slope 1/20), so
        // iterating reaches its fixed point unless rounding makes it alternate;
        // then another loud power is tried.
        loud *= 1.0625;
        quiet = loud / 19.0;
        for (int i = 0; i < 100 && !exact; ++i)
        {
            quiet = thresholdOf(loud, quiet);
            exact = thresholdOf(loud, quiet) == quiet;
        }
    }
    ASSERT_TRUE(exact) << "no exact fixed point found";
    const double justAbove = std::nextafter(quiet, 1.0);
    ASSERT_GT(justAbove, thresholdOf(loud, justAbove));

    LoudnessMeter meter;
    meter.prepare(48000.0);
    meter.addBlock(loud);
    meter.addBlock(quiet);
    EXPECT_EQ(meter.integrated(), static_cast<float>(vmkd::powerToLoudness(loud)));

    meter.resetIntegrated();
    meter.addBlock(loud);
    meter.addBlock(justAbove);
    EXPECT_EQ(meter.integrated(), static_cast<float>(vmkd::powerToLoudness((loud + justAbove) / 2)));
}

// One hour of blocks: the next one overwrites the oldest, so a loud first
// block stops counting once 36000 later blocks have passed the gate.
TEST(LoudnessMeter, GateStoreKeepsTheLastHour)
{
    constexpr double loud = 100.0, steady = 0.01;
    LoudnessMeter meter;
    meter.prepare(48000.0);
    meter.addBlock(loud);
    for (int i = 1; i < LoudnessMeter::gateCapacity; ++i)
        meter.addBlock(steady);
    const double withLoud = (loud + (LoudnessMeter::gateCapacity - 1) * steady) / LoudnessMeter::gateCapacity;
    EXPECT_NEAR(meter.integrated(), vmkd::powerToLoudness(withLoud), 1e-3);

    meter.addBlock(steady);
    EXPECT_NEAR(meter.integrated(), vmkd::powerToLoudness(steady), 1e-3);
}

// The block path keeps its running state in locals and writes it back at the
// end: any state it failed to carry over, or any hop or window boundary it
// mishandled inside a block, shows as a reading that differs in some bit from
// the same programme fed one frame at a time. 40 s of noise with a loud
// passage and a near-silent one, so the sums are rebuilt and both gates act,
// in blocks of random length from 1 frame to beyond a whole window.
TEST(LoudnessMeter, BlocksOfAnyLengthReadExactlyAsFrameByFrame)
{
    constexpr double rate = 48000.0;
    constexpr int frames = 40 * 48000;
    std::mt19937 rng(29);
    std::normal_distribution<float> white(0.0f, 1.0f);
    std::vector<float> left(frames), right(frames);
    for (int i = 0; i < frames; ++i)
    {
        const int second = i / 48000;
        const float level = second >= 10 && second < 14 ? 0.9f : (second >= 25 && second < 30 ? 1e-5f : 0.1f);
        left[static_cast<size_t>(i)] = level * white(rng);
        right[static_cast<size_t>(i)] = 0.5f * level * white(rng);
    }

    LoudnessMeter perFrame, perBlock;
    perFrame.prepare(rate);
    perBlock.prepare(rate);
    std::uniform_int_distribution<int> blockLength(1, 25000);
    for (int start = 0; start < frames;)
    {
        const int n = std::min(blockLength(rng), frames - start);
        for (int i = start; i < start + n; ++i)
            perFrame.process(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]);
        perBlock.processBlock(left.data() + start, right.data() + start, n);
        start += n;
        ASSERT_EQ(perBlock.momentary(), perFrame.momentary()) << "after frame " << start;
        ASSERT_EQ(perBlock.shortTerm(), perFrame.shortTerm()) << "after frame " << start;
        ASSERT_EQ(perBlock.integrated(), perFrame.integrated()) << "after frame " << start;
    }
    EXPECT_GT(perBlock.integrated(), -30.0f); // the programme was measured, not left at the floor
}

// Two meters fed together share one pass while their windows stand at the
// same place, and each must still read exactly as if it ran alone; a pair out
// of step (one meter a frame ahead) must take them one at a time. Two
// different programmes, with absurd and infinite samples for the input clamp,
// in blocks of random length.
TEST(LoudnessMeter, PairOfMetersReadsExactlyAsEachMeterAlone)
{
    constexpr double rate = 48000.0;
    constexpr int frames = 30 * 48000;
    std::mt19937 rng(41);
    std::normal_distribution<float> white(0.0f, 1.0f);
    std::vector<float> programme[4];
    for (int lane = 0; lane < 4; ++lane)
    {
        auto& samples = programme[lane];
        samples.resize(frames);
        for (int i = 0; i < frames; ++i)
        {
            const int second = i / 48000;
            const float level = (second + lane) % 7 == 2 ? 0.9f : ((second + lane) % 9 == 4 ? 1e-5f : 0.1f);
            samples[static_cast<size_t>(i)] = level * white(rng);
        }
        samples[static_cast<size_t>(12345 + lane)] = 1e20f;
        samples[static_cast<size_t>(54321 + lane)] = -std::numeric_limits<float>::infinity();
    }

    LoudnessMeter aloneA, aloneB, pairedA, pairedB;
    for (auto* meter : { &aloneA, &aloneB, &pairedA, &pairedB })
        meter->prepare(rate);
    const auto at = [&](int lane, int start) { return programme[lane].data() + start; };
    const auto expectSameReadings = [&](int start) {
        for (const auto& [alone, paired] : { std::pair { &aloneA, &pairedA }, std::pair { &aloneB, &pairedB } })
        {
            ASSERT_EQ(paired->momentary(), alone->momentary()) << "after frame " << start;
            ASSERT_EQ(paired->shortTerm(), alone->shortTerm()) << "after frame " << start;
            ASSERT_EQ(paired->integrated(), alone->integrated()) << "after frame " << start;
        }
    };

    std::uniform_int_distribution<int> blockLength(1, 25000);
    for (int start = 0; start < frames;)
    {
        // Ten seconds in step, then B one frame ahead, then both reset.
        if (start >= 10 * 48000 && start < 10 * 48000 + 25000)
        {
            aloneB.process(0.3f, -0.3f);
            pairedB.process(0.3f, -0.3f);
        }
        if (start >= 20 * 48000 && start < 20 * 48000 + 25000)
            for (auto* meter : { &aloneA, &aloneB, &pairedA, &pairedB })
                meter->reset();

        const int n = std::min(blockLength(rng), frames - start);
        aloneA.processBlock(at(0, start), at(1, start), n);
        aloneB.processBlock(at(2, start), at(3, start), n);
        LoudnessMeter::processBlockPair(pairedA, at(0, start), at(1, start), pairedB, at(2, start), at(3, start), n);
        start += n;
        expectSameReadings(start);
    }
    EXPECT_GT(pairedB.integrated(), -40.0f); // the programme was measured, not left at the floor
}

TEST(LoudnessMeter, ProcessAndReadoutsNeitherAllocateNorLock)
{
    LoudnessMeter meter;
    meter.prepare(48000.0);
    std::mt19937 rng(11);
    std::normal_distribution<float> white(0.0f, 0.2f);
    std::vector<float> noise(2 * 48000);
    for (auto& v : noise)
        v = white(rng);

    float sink = 0.0f;
    keldra::test::RealtimeGuard guard;
    for (int pass = 0; pass < 3; ++pass)
    {
        for (size_t i = 0; i < noise.size(); i += 2)
        {
            meter.process(noise[i], noise[i + 1]);
            if (i % 1024 == 0)
                sink += meter.momentary() + meter.shortTerm() + meter.integrated();
        }
        meter.resetIntegrated();
    }
    meter.processBlock(noise.data(), noise.data() + 1, static_cast<int>(noise.size()) - 1);
    meter.addBlock(0.01);
    meter.reset();
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace

} // namespace keldra::test
