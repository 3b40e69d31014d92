#include "dsp/Compressor.h"
#include "dsp/DspMath.h"

#include "StageDriver.h"
#include "VariedProgramme.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace keldra::test
{

namespace
{
using vmkd::Compressor;

constexpr double fs = 48000.0;
using vmkd::pi;
constexpr float minus6Dbfs = 0.5012f;

int samplesOf(double seconds) { return static_cast<int>(seconds * fs); }

// A compressor with everything optional switched off: hard knee, no side-chain
// filter, no ENV, no LT-INT, no FILL, no make-up, full link. Tests change
// what they need and then prepare.
Compressor plainCompressor()
{
    Compressor comp;
    comp.settings.on = true;
    comp.settings.threshold = -18.0f;
    comp.settings.ratio = 4.0f;
    comp.settings.knee = 0.0f;
    comp.settings.crest = 1;
    comp.settings.attackMs = 1.0f;
    comp.settings.releaseMs = 100.0f;
    comp.settings.ltInt = 0.0f;
    comp.settings.env = 0.0f;
    comp.settings.scHpfHz = 0;
    comp.settings.fillDb = -31.0f;
    comp.settings.autogain = false;
    comp.settings.gainDb = 0.0f;
    comp.settings.stereoLink = 1.0f;
    return comp;
}

// Gain reduction in dB that one output sample shows against its input.
float appliedReductionDb(float in, float out) { return -20.0f * std::log10(out / in); }

// First time, in (fractional) samples, at which the trace passes `level` in the
// given direction at or after `from`; slew-limited movement is linear, so
// interpolating between samples gives the crossing exactly. -1 if never.
double crossing(const std::vector<float>& trace, float level, bool rising, size_t from = 1)
{
    for (size_t i = std::max<size_t>(from, 1); i < trace.size(); ++i)
    {
        const float a = trace[i - 1], b = trace[i];
        const bool passes = rising ? (a < level && b >= level) : (a > level && b <= level);
        if (passes)
            return static_cast<double>(i - 1) + (level - a) / (b - a);
    }
    return -1.0;
}

// Milliseconds the trace takes per 10 dB between two levels.
double msPer10Db(const std::vector<float>& trace, float from, float to, size_t start = 1)
{
    const bool rising = to > from;
    const double t0 = crossing(trace, from, rising, start);
    const double t1 = crossing(trace, to, rising, start);
    if (t0 < 0.0 || t1 < 0.0)
        return -1.0;
    return (t1 - t0) / fs * 1000.0 * 10.0 / std::fabs(to - from);
}

float cosineBurst(int i, float amplitude, double hz)
{
    return amplitude * static_cast<float>(std::cos(2.0 * pi * hz * i / fs));
}

TEST(Compressor, SettlesOnTheStaticCurveForConstantInput)
{
    struct Case
    {
        int crest;
        float ratio;
        float knee;
        float input;
        float expectedDb;
    };
    const float atThreshold = std::pow(10.0f, -18.0f / 20.0f);
    const Case cases[] = {
        // -6 dBFS against -18 dB at 4:1 is 12 dB over, three quarters of it reduced.
        { 1, 4.0f, 0.0f, minus6Dbfs, 9.0f },
        { 2, 4.0f, 0.0f, minus6Dbfs, 9.0f },
        { 3, 4.0f, 0.0f, minus6Dbfs, 9.0f },
        { 4, 4.0f, 0.0f, minus6Dbfs, 9.0f },
        { 5, 4.0f, 0.0f, minus6Dbfs, 9.0f },
        { 6, 4.0f, 0.0f, minus6Dbfs, 9.0f },
        // Soft knee of 12 dB: at the threshold 0.75 * 6^2 / 24; beyond its
        // upper edge the straight line; at its lower edge nothing.
        { 1, 4.0f, 12.0f, atThreshold, 1.125f },
        { 6, 4.0f, 12.0f, atThreshold, 1.125f },
        { 1, 4.0f, 12.0f, minus6Dbfs, 9.0f },
        { 1, 4.0f, 12.0f, std::pow(10.0f, -24.0f / 20.0f), 0.0f },
        { 1, 4.0f, 0.0f, 0.05f, 0.0f }, // -26 dBFS, under a hard knee
        { 1, 1.0f, 0.0f, minus6Dbfs, 0.0f }, // 1:1 never reduces
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "crest " << k.crest << " ratio " << k.ratio << " knee " << k.knee
                                        << " input " << k.input);
        Compressor comp = plainCompressor();
        comp.settings.crest = k.crest;
        comp.settings.ratio = k.ratio;
        comp.settings.knee = k.knee;
        comp.prepare(fs, 1);
        Frame lastIn {}, lastOut {};
        // Ten RMS time constants of the slowest position.
        drive(comp, 1, samplesOf(5.0), [&](int, int) { return k.input; },
              [&](int, const Frame& in, const Frame& out) {
                  lastIn = in;
                  lastOut = out;
              });
        // A single-precision one-pole with a 0.5 s time constant stalls 0.14 %
        // short of its input's power (its steps fall under half an ulp), which
        // costs position 6 up to 0.006 dB of level.
        EXPECT_NEAR(comp.state().reductionMeter, k.expectedDb, 0.01);
        EXPECT_NEAR(appliedReductionDb(lastIn[0], lastOut[0]), k.expectedDb, 0.01);
    }
}

// Every other sample at 0.5, the rest silent: the peak envelope holds -6.02 dB
// (less 0.015 dB of decay over a silent sample) while the power is half of
// it, -9.03 dB.
// The crest position sets how far the level sits between the two.
TEST(Compressor, CrestPositionBlendsPeakAndRmsLevels)
{
    struct Case
    {
        int crest;
        float rmsWeight;
    };
    const Case cases[] = { { 1, 0.0f }, { 2, 0.2f }, { 3, 0.4f }, { 4, 0.6f }, { 5, 0.8f }, { 6, 1.0f } };
    const float peakDb = vmkd::amplitudeToDb(0.5f);
    const float rmsDb = peakDb - 10.0f * std::log10(2.0f);
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "crest " << k.crest);
        Compressor comp = plainCompressor();
        comp.settings.crest = k.crest;
        comp.settings.threshold = -40.0f;
        comp.settings.ratio = 2.0f;
        comp.prepare(fs, 1);
        drive(comp, 1, samplesOf(5.0), [&](int i, int) { return i % 2 == 0 ? 0.5f : 0.0f; });
        const float levelDb = (1.0f - k.rmsWeight) * peakDb + k.rmsWeight * rmsDb;
        EXPECT_NEAR(comp.state().reductionMeter, 0.5f * (levelDb + 40.0f), 0.01); // 0.02 dB of level
    }
}

TEST(Compressor, AutomaticMakeUpCompensatesTheCurveAtFullScale)
{
    struct Case
    {
        bool autogain;
        float threshold;
        float ratio;
        float knee;
        float attackMs;
        float expectedDb;
    };
    const Case cases[] = {
        { true, -18.0f, 2.0f, 0.0f, 0.05f, 9.0f },
        { true, -18.0f, 2.0f, 0.0f, 30.0f, 8.1f },
        { true, -18.0f, 2.0f, 0.0f, 100.0f, 8.1f },    // the easing stops at 30 ms
        { true, -18.0f, 2.0f, 0.0f, 1.2247449f, 8.55f }, // geometric middle: half the easing
        { true, -3.0f, 2.0f, 12.0f, 0.05f, 1.6875f },  // 0 dBFS inside the knee: 0.5 * 9^2 / 24
        { true, 6.0f, 2.0f, 0.0f, 0.05f, 0.0f },       // threshold above full scale
        { true, -18.0f, 1.0f, 0.0f, 0.05f, 0.0f },     // 1:1
        { false, -18.0f, 2.0f, 0.0f, 0.05f, 0.0f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "autogain " << k.autogain << " threshold " << k.threshold << " ratio "
                                        << k.ratio << " knee " << k.knee << " attack " << k.attackMs);
        Compressor comp = plainCompressor();
        comp.settings.autogain = k.autogain;
        comp.settings.threshold = k.threshold;
        comp.settings.ratio = k.ratio;
        comp.settings.knee = k.knee;
        comp.settings.attackMs = k.attackMs;
        comp.prepare(fs, 1);
        EXPECT_NEAR(comp.automaticMakeupDb(), k.expectedDb, 1e-4);

        // A quiet signal, far under every knee, comes out raised by the make-up alone.
        const float quiet = 1e-4f;
        Frame lastOut {};
        drive(comp, 1, 256, [&](int, int) { return quiet; },
              [&](int, const Frame&, const Frame& out) { lastOut = out; });
        EXPECT_NEAR(-appliedReductionDb(quiet, lastOut[0]), k.expectedDb, 1e-3);
    }
}

TEST(Compressor, FillAddsACleanCopyThatMakeUpDoesNotRaise)
{
    struct Case
    {
        float fillDb;
        float gainDb;
        float expectedCleanGain;
    };
    const Case cases[] = {
        { -30.5f, 0.0f, 0.0f },       // the bottom of the control is off
        { -40.0f, 0.0f, 0.0f },
        { -30.0f, 0.0f, 0.0316228f }, // just above: present
        { -6.0f, 0.0f, 0.501187f },   // half amplitude
        { -6.0f, 6.0f, 0.501187f },   // manual make-up raises only the compressed part
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "fill " << k.fillDb << " gain " << k.gainDb);
        Compressor comp = plainCompressor();
        comp.settings.threshold = -60.0f;
        comp.settings.ratio = 20.0f; // 0 dBFS is reduced by 57 dB: fully compressed
        comp.settings.fillDb = k.fillDb;
        comp.settings.gainDb = k.gainDb;
        comp.prepare(fs, 1);
        Frame lastIn {}, lastOut {};
        drive(comp, 1, samplesOf(0.1), [&](int, int) { return 1.0f; },
              [&](int, const Frame& in, const Frame& out) {
                  lastIn = in;
                  lastOut = out;
              });
        ASSERT_NEAR(comp.state().reductionMeter, 57.0f, 0.01f);
        const float compressedPart = lastIn[0] * vmkd::dbToGain(k.gainDb - comp.state().reductionMeter);
        EXPECT_NEAR(lastOut[0] - compressedPart, k.expectedCleanGain * lastIn[0], 1e-5);
    }
}

// The detector level is read back from the reduction: with a 2:1 slope and the
// level above the threshold, reduction = (level - threshold) / 2.
TEST(Compressor, SideChainHighPassShapesOnlyTheDetector)
{
    struct Case
    {
        int scHpfHz;
        double toneHz;
        double expectedDropDb; // detector level under the tone's own RMS level
    };
    const Case cases[] = {
        { 0, 30.0, 0.0 },      // off: even a low tone reaches the detector whole
        { 0, 1000.0, 0.0 },
        { 60, 60.0, 3.0103 },  // half power at the cut-off
        { 60, 1000.0, 0.0 },   // passband
        { 90, 90.0, 3.0103 },
        { 120, 60.0, 12.3045 }, // second-order Butterworth an octave down: 10 log10(1 + 2^4)
    };
    const float amplitude = 0.5f;
    const double toneRmsDb = 20.0 * std::log10(amplitude / std::sqrt(2.0));
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "side chain " << k.scHpfHz << " Hz, tone " << k.toneHz << " Hz");
        Compressor comp = plainCompressor();
        comp.settings.crest = 6; // RMS: a steady reading of the tone's power
        comp.settings.threshold = -40.0f;
        comp.settings.ratio = 2.0f;
        comp.settings.scHpfHz = k.scHpfHz;
        comp.prepare(fs, 1);
        double sum = 0.0;
        int count = 0;
        const int settle = samplesOf(3.5), measure = samplesOf(0.5);
        drive(comp, 1, settle + measure,
              [&](int i, int) { return static_cast<float>(amplitude * std::sin(2.0 * pi * k.toneHz * i / fs)); },
              [&](int i, const Frame&, const Frame&) {
                  if (i >= settle)
                  {
                      sum += comp.state().reductionMeter;
                      ++count;
                  }
              });
        const double detectorDb = -40.0 + 2.0 * (sum / count);
        EXPECT_NEAR(toneRmsDb - detectorDb, k.expectedDropDb, 0.05);
    }
}

TEST(Compressor, StereoLinkBlendsSharedAndPerChannelReductions)
{
    struct Case
    {
        float link;
        float expectedLeftDb;
        float expectedRightDb;
    };
    // Left at -6 dBFS wants 9 dB; right at -20 dBFS, under the threshold, wants none.
    const Case cases[] = {
        { 1.0f, 9.0f, 9.0f },   // one gain for both
        { 0.0f, 9.0f, 0.0f },   // each channel its own
        { 0.5f, 9.0f, 4.5f },
        { 0.25f, 9.0f, 2.25f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "link " << k.link);
        Compressor comp = plainCompressor();
        comp.settings.stereoLink = k.link;
        comp.prepare(fs, 2);
        Frame lastIn {}, lastOut {};
        drive(comp, 2, samplesOf(0.2), [&](int, int c) { return c == 0 ? minus6Dbfs : 0.1f; },
              [&](int, const Frame& in, const Frame& out) {
                  lastIn = in;
                  lastOut = out;
              });
        EXPECT_NEAR(appliedReductionDb(lastIn[0], lastOut[0]), k.expectedLeftDb, 0.005);
        EXPECT_NEAR(appliedReductionDb(lastIn[1], lastOut[1]), k.expectedRightDb, 0.005);
        EXPECT_NEAR(comp.state().reductionMeter, 9.0f, 0.005); // the meter shows the deepest channel
    }
}

// In a bed the linked detector's mean square divides by every processed
// channel, the silent ones (and a zeroed LFE) included; its peak is the largest.
TEST(Compressor, LinkedDetectorAveragesPowerOverEveryProcessedChannel)
{
    struct Case
    {
        int preparedChannels;
        int processedChannels;
        int crest;
        float expectedDb;
    };
    // One channel at -6 dBFS among n: its power over n, 2:1 above -30 dB.
    auto rmsCase = [](int n) { return 0.5f * (-6.0f - 10.0f * std::log10(static_cast<float>(n)) + 30.0f); };
    const Case cases[] = {
        { 12, 12, 6, rmsCase(12) },
        { 12, 6, 6, rmsCase(6) }, // fewer channels this block than prepared
        { 12, 12, 1, 0.5f * (-6.0f + 30.0f) },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "prepared " << k.preparedChannels << " processed " << k.processedChannels
                                        << " crest " << k.crest);
        Compressor comp = plainCompressor();
        comp.settings.crest = k.crest;
        comp.settings.threshold = -30.0f;
        comp.settings.ratio = 2.0f;
        comp.prepare(fs, k.preparedChannels);
        drive(comp, k.processedChannels, samplesOf(5.0), [&](int, int c) { return c == 0 ? minus6Dbfs : 0.0f; });
        EXPECT_NEAR(comp.state().reductionMeter, k.expectedDb, 0.01); // the RMS envelope's float stall, as above
    }
}

TEST(Compressor, OffLeavesTheSignalBitIdenticalAndFreezesTheDetector)
{
    Compressor comp = plainCompressor();
    comp.settings.scHpfHz = 90;
    comp.settings.env = 0.5f;
    comp.settings.ltInt = 0.5f;
    comp.settings.fillDb = -6.0f;
    comp.settings.autogain = true;
    comp.settings.stereoLink = 0.5f;
    comp.prepare(fs, 2);
    drive(comp, 2, samplesOf(0.2), [&](int i, int) { return cosineBurst(i, 0.9f, 500.0); });
    ASSERT_GT(comp.state().reductionMeter, 1.0f);

    comp.settings.on = false;
    comp.configure(comp.settings);
    const float peakBefore = comp.state().linked.peak, longTermBefore = comp.state().linked.longTermLevel, channelBefore = comp.state().channelReduction[0];
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int i = 0; i < 4096; ++i)
    {
        Frame in {};
        for (size_t c = 0; c < 2; ++c)
            in[c] = noise(rng);
        Frame out = in;
        comp.process(out.data(), 2);
        ASSERT_EQ(std::memcmp(in.data(), out.data(), sizeof(float) * 2), 0) << "sample " << i;
    }
    EXPECT_EQ(comp.state().reductionMeter, 0.0f);
    EXPECT_EQ(comp.state().linked.reduction, 0.0f);
    EXPECT_EQ(comp.state().linked.peak, peakBefore);
    EXPECT_EQ(comp.state().linked.longTermLevel, longTermBefore);
    EXPECT_EQ(comp.state().channelReduction[0], channelBefore);
}

// Rates are read off the reduction meter between 5 and 15 dB of a 1 kHz tone
// burst that starts at its crest and stops into silence. The threshold sits
// far under the burst, so the target always runs ahead of the slew limiter.
struct RateCase
{
    int crest;
    float timeMs;
    double expectedMsPer10Db;
    float stereoLink = 1.0f; // 0: the per-channel detector alone moves the reduction
};

TEST(Compressor, AttackRisesTenDbPerAttackTimeHeldToTheCrestMinimum)
{
    const RateCase cases[] = {
        { 1, 10.0f, 10.0 },
        { 3, 30.0f, 30.0 },
        { 1, 0.01f, 0.05 }, // the crest positions' shortest attacks
        { 2, 0.05f, 0.2 },
        { 4, 0.5f, 1.5 },
        { 6, 0.05f, 6.0 },
        { 1, 10.0f, 10.0, 0.0f },
        { 6, 0.05f, 6.0, 0.0f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "crest " << k.crest << " attack " << k.timeMs << " ms, link "
                                        << k.stereoLink);
        Compressor comp = plainCompressor();
        comp.settings.stereoLink = k.stereoLink;
        comp.settings.crest = k.crest;
        comp.settings.attackMs = k.timeMs;
        comp.settings.threshold = -80.0f;
        comp.settings.ratio = 20.0f;
        comp.prepare(fs, 1);
        std::vector<float> trace;
        drive(comp, 1, samplesOf(0.08), [&](int i, int) { return cosineBurst(i, 0.5f, 1000.0); },
              [&](int, const Frame&, const Frame&) { trace.push_back(comp.state().reductionMeter); });
        EXPECT_NEAR(msPer10Db(trace, 5.0f, 15.0f), k.expectedMsPer10Db, k.expectedMsPer10Db * 0.01);
    }
}

TEST(Compressor, ReleaseFallsTenDbPerReleaseTimeHeldToTheCrestMinimum)
{
    const RateCase cases[] = {
        { 1, 300.0f, 300.0 },
        { 2, 1000.0f, 1000.0 },
        { 1, 5.0f, 30.0 }, // the crest positions' shortest releases
        { 3, 50.0f, 150.0 },
        { 1, 300.0f, 300.0, 0.0f },
        { 1, 5.0f, 30.0, 0.0f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "crest " << k.crest << " release " << k.timeMs << " ms, link "
                                        << k.stereoLink);
        Compressor comp = plainCompressor();
        comp.settings.stereoLink = k.stereoLink;
        comp.settings.crest = k.crest;
        comp.settings.releaseMs = k.timeMs;
        comp.settings.threshold = -32.0f; // about 24 dB of reduction during the burst
        comp.settings.ratio = 20.0f;
        comp.prepare(fs, 1);
        const int burst = samplesOf(0.5);
        std::vector<float> trace;
        drive(comp, 1, burst + samplesOf(2.5),
              [&](int i, int) { return i < burst ? cosineBurst(i, 0.5f, 1000.0) : 0.0f; },
              [&](int, const Frame&, const Frame&) { trace.push_back(comp.state().reductionMeter); });
        ASSERT_GT(trace[static_cast<size_t>(burst) - 1], 20.0f);
        EXPECT_NEAR(msPer10Db(trace, 15.0f, 5.0f, static_cast<size_t>(burst)), k.expectedMsPer10Db,
                    k.expectedMsPer10Db * 0.01);
    }
}

// A steady DC programme builds the long-term level and the LF reading (DC is
// the lowest of low tones: the LF filter passes all of it, so the side chain's
// LF content is as large as its peak). Raising the threshold at a block
// boundary then asks for a release while the programme, and with it the
// long-term level, stays where it was.
TEST(Compressor, LongTermLevelAndLowFrequencyContentSlowTheRelease)
{
    struct Case
    {
        float ltInt;
        float env;
        float heightDb; // long-term level above the raised threshold
        double expectedFactor;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 14.0f, 1.0 },
        { 0.25f, 0.0f, 14.0f, 1.0 / 2.5 }, // 1 / (1 + 6 ltInt) at 12 dB or more above
        { 0.5f, 0.0f, 14.0f, 1.0 / 4.0 },
        { 1.0f, 0.0f, 14.0f, 1.0 / 7.0 },
        { 0.5f, 0.0f, 6.0f, 1.0 / 2.5 },   // half way to 12 dB: half the slowdown
        { 0.0f, 0.25f, 14.0f, 1.0 / 2.0 }, // 1 / (1 + 4 env)
        { 0.0f, 0.5f, 14.0f, 1.0 / 3.0 },
        { 0.0f, 0.75f, 14.0f, 1.0 / 4.0 },
        { 0.5f, 0.5f, 14.0f, 1.0 / 12.0 }, // both multiply
    };
    const float releaseMs = 100.0f;
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "ltInt " << k.ltInt << " env " << k.env << " height " << k.heightDb);
        Compressor comp = plainCompressor();
        comp.settings.releaseMs = releaseMs;
        comp.settings.ltInt = k.ltInt;
        comp.settings.env = k.env;
        comp.settings.threshold = -60.0f;
        comp.settings.ratio = 20.0f;
        comp.prepare(fs, 1);
        const float input = 0.5f;
        drive(comp, 1, samplesOf(4.0), [&](int, int) { return input; });
        // ENV takes env times the (fully passed) DC off the detector.
        const float detectorDb = vmkd::amplitudeToDb(input * (1.0f - k.env));
        ASSERT_GT(comp.state().reductionMeter, 36.0f);
        if (k.ltInt > 0.0f)
        {
            ASSERT_NEAR(comp.state().linked.longTermLevel, detectorDb, 0.01f);
        }

        comp.settings.threshold = detectorDb - k.heightDb;
        comp.configure(comp.settings);
        std::vector<float> trace;
        drive(comp, 1, samplesOf(4.5), [&](int, int) { return input; },
              [&](int, const Frame&, const Frame&) { trace.push_back(comp.state().reductionMeter); });
        const double expected = releaseMs / k.expectedFactor;
        EXPECT_NEAR(msPer10Db(trace, 35.0f, 20.0f), expected, expected * 0.01);
    }
}

TEST(Compressor, ProcessAndUpdateNeitherAllocateNorLock)
{
    Compressor comp = plainCompressor();
    comp.settings.scHpfHz = 120;
    comp.settings.env = 0.4f;
    comp.settings.ltInt = 0.3f;
    comp.settings.fillDb = -12.0f;
    comp.settings.autogain = true;
    comp.settings.stereoLink = 0.3f;
    comp.prepare(fs, 12);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    keldra::test::RealtimeGuard guard;
    for (int block = 0; block < 8; ++block)
    {
        comp.configure(comp.settings);
        for (int i = 0; i < 512; ++i)
        {
            float frame[vmkd::maxChannels];
            for (float& s : frame)
                s = noise(rng);
            comp.process(frame, 12);
        }
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
}

// Samples far beyond any real level must not leave non-finite values behind
// in the envelopes, which would silence or corrupt everything after them.
TEST(Compressor, HugeFiniteInputLeavesEverythingFinite)
{
    Compressor comp = plainCompressor();
    comp.settings.crest = 3;
    comp.settings.scHpfHz = 60;
    comp.settings.env = 0.5f;
    comp.settings.ltInt = 0.5f;
    comp.settings.stereoLink = 0.5f;
    comp.prepare(fs, 12);
    bool allFinite = true;
    drive(comp, 12, 2000, [&](int i, int c) { return i < 1000 ? ((i + c) % 2 ? 1e30f : -1e30f) : 0.25f; },
          [&](int, const Frame&, const Frame& out) {
              for (size_t c = 0; c < 12; ++c)
                  allFinite = allFinite && std::isfinite(out[c]);
          });
    EXPECT_TRUE(allFinite);
    EXPECT_TRUE(std::isfinite(comp.state().linked.peak) && std::isfinite(comp.state().linked.meanSquare) && std::isfinite(comp.state().linked.reduction)
                && std::isfinite(comp.state().linked.longTermLevel) && std::isfinite(comp.state().linked.lfLevel));
}
// The block entry point must give, bit for bit, what frame-by-frame feeding
// gives, whatever the block lengths (shorter and longer than the block loop's
// internal chunks) and wherever the settings change, in every channel
// specialisation and in the general case with a remainder group.
TEST(Compressor, BlocksOfAnyLengthMatchFrameByFrameBitForBit)
{
    auto settingsOf = [](auto adjust) {
        Compressor::Settings s = plainCompressor().settings;
        adjust(s);
        return s;
    };
    // Visited in turn at random block boundaries: every side-chain option,
    // the pure and blended crest positions, hard and soft knees, FILL and
    // make-up, full and partial link, no ratio, and the stage off.
    const Compressor::Settings schedule[] = {
        settingsOf([](Compressor::Settings& s) {
            s.knee = 6.0f, s.crest = 3, s.scHpfHz = 90, s.env = 0.3f, s.ltInt = 0.2f, s.autogain = true;
        }),
        settingsOf([](Compressor::Settings& s) { s.stereoLink = 0.5f, s.fillDb = -6.0f, s.gainDb = 3.0f; }),
        settingsOf([](Compressor::Settings& s) {
            s.crest = 6, s.ratio = 8.0f, s.threshold = -30.0f, s.ltInt = 0.8f, s.env = 1.0f, s.scHpfHz = 120,
            s.stereoLink = 0.0f, s.attackMs = 0.01f, s.releaseMs = 5.0f;
        }),
        settingsOf([](Compressor::Settings& s) { s.on = false; }),
        settingsOf([](Compressor::Settings& s) { s.crest = 5, s.knee = 12.0f, s.env = 0.6f, s.stereoLink = 0.2f; }),
        settingsOf([](Compressor::Settings& s) { s.ratio = 1.0f, s.scHpfHz = 60, s.ltInt = 0.5f; }),
    };
    struct Case
    {
        int prepared;
        int given;
    };
    const Case cases[] = { { 1, 1 }, { 2, 2 }, { 6, 6 }, { 12, 12 }, { 12, 7 }, { 2, 3 } };
    constexpr int frames = 60000;
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.given << " channels given to a compressor prepared for " << k.prepared);
        std::mt19937 rng(static_cast<unsigned>(17 + k.given));
        std::normal_distribution<float> white(0.0f, 1.0f);
        std::vector<std::vector<float>> input(static_cast<size_t>(k.given), std::vector<float>(frames));
        for (int c = 0; c < k.given; ++c)
            for (int i = 0; i < frames; ++i)
            {
                // Loud and quiet passages, a burst of huge finite values and bass.
                const int section = i / 7000;
                const float level = section % 3 == 0 ? 0.8f : (section % 3 == 1 ? 0.05f : 1e-4f);
                float v = level * white(rng) + 0.3f * static_cast<float>(std::sin(2.0 * pi * 45.0 * i / fs));
                if (i >= 31000 && i < 31050)
                    v = (i + c) % 2 ? 1e30f : -1e30f;
                input[static_cast<size_t>(c)][static_cast<size_t>(i)] = v;
            }

        Compressor perFrame, perBlock;
        perFrame.settings = perBlock.settings = schedule[0];
        perFrame.prepare(fs, k.prepared);
        perBlock.prepare(fs, k.prepared);
        std::vector<std::vector<float>> blockOut = input;
        std::uniform_int_distribution<int> blockLength(1, 3000);
        std::uniform_int_distribution<int> change(0, 2);
        size_t next = 1;
        for (int start = 0; start < frames;)
        {
            const int n = std::min(blockLength(rng), frames - start);
            if (change(rng) == 0)
            {
                const auto& s = schedule[next++ % std::size(schedule)];
                perFrame.configure(s);
                perBlock.configure(s);
            }
            for (int i = start; i < start + n; ++i)
            {
                Frame frame {};
                for (int c = 0; c < k.given; ++c)
                    frame[static_cast<size_t>(c)] = input[static_cast<size_t>(c)][static_cast<size_t>(i)];
                perFrame.process(frame.data(), k.given);
                for (int c = 0; c < k.given; ++c)
                    input[static_cast<size_t>(c)][static_cast<size_t>(i)] = frame[static_cast<size_t>(c)];
            }
            float* channels[vmkd::maxChannels] = {};
            for (int c = 0; c < k.given; ++c)
                channels[c] = blockOut[static_cast<size_t>(c)].data() + start;
            perBlock.processBlock(channels, k.given, n);
            start += n;

            for (int c = 0; c < k.given; ++c)
                ASSERT_EQ(0, std::memcmp(input[static_cast<size_t>(c)].data() + start - n,
                                         blockOut[static_cast<size_t>(c)].data() + start - n, sizeof(float) * static_cast<size_t>(n)))
                    << "channel " << c << " in the block ending at frame " << start;
            ASSERT_EQ(perBlock.state().reductionMeter, perFrame.state().reductionMeter) << "after frame " << start;
            ASSERT_EQ(perBlock.state().linked.reduction, perFrame.state().linked.reduction) << "after frame " << start;
        }
        EXPECT_GE(next, 8u); // every setting was visited
    }
}

// Huge blocks and the stretch of silence a call without channels stands for
// run without touching the heap or a lock; the silence releases the detector.
TEST(Compressor, BlocksNeitherAllocateNorLock)
{
    Compressor comp = plainCompressor();
    comp.settings.scHpfHz = 90;
    comp.settings.env = 0.3f;
    comp.settings.stereoLink = 0.4f;
    comp.prepare(fs, 12);
    std::vector<std::vector<float>> audio(12, std::vector<float>(20000));
    float* channels[vmkd::maxChannels] = {};
    for (int c = 0; c < 12; ++c)
    {
        for (size_t i = 0; i < audio[0].size(); ++i)
            audio[static_cast<size_t>(c)][i] = i % 2 ? 0.5f : -0.5f; // passes the side-chain high-pass
        channels[c] = audio[static_cast<size_t>(c)].data();
    }
    keldra::test::RealtimeGuard guard;
    comp.processBlock(channels, 12, 20000);
    const float loud = comp.state().reductionMeter;
    comp.processBlock(channels, 0, 2000);
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
    EXPECT_GT(loud, 5.0f);
    EXPECT_LT(comp.state().reductionMeter, loud - 1.0f);
}
TEST(Compressor, FastLevelConversionsKeepTheGainWithinAThousandthOfADbOfLibm)
{
    // The default conversions against libm's, both compressors fed the same
    // long programme in the chain's 512-frame stretches: every output sample
    // is the same input sample through the two gains (make-up and FILL
    // included), so their ratio is the gain difference. The long-term level
    // and ENV integrate the level into the release rate, where an error
    // could build up over a long release.
    struct Case
    {
        const char* name;
        int channels;
        float stereoLink;
        int crest;
        float ltInt;
        float env;
        int scHpfHz;
        float knee;
        float fillDb;
        bool autogain;
        double seconds;
    };
    const Case cases[] = {
        { "stereo, full link, crest 3", 2, 1.0f, 3, 0.0f, 0.0f, 0, 0.0f, -31.0f, false, 30.0 },
        { "stereo, link off, peak, long-term level", 2, 0.0f, 1, 1.0f, 0.0f, 0, 0.0f, -31.0f, false, 30.0 },
        { "stereo, half link, RMS, ENV, high-pass, knee, FILL, auto gain", 2, 0.5f, 6, 0.5f, 1.0f, 90, 6.0f, -12.0f,
          true, 30.0 },
        { "mono, crest 4, long-term level and ENV", 1, 1.0f, 4, 0.6f, 0.6f, 60, 3.0f, -31.0f, false, 15.0 },
        { "5.1, link 0.3, crest 2", 6, 0.3f, 2, 0.3f, 0.0f, 120, 0.0f, -31.0f, false, 15.0 },
        { "7.1.4, full link, crest 5, long-term level", 12, 1.0f, 5, 1.0f, 0.3f, 0, 0.0f, -20.0f, false, 6.0 },
    };
    constexpr int stretch = 512;
    constexpr double bound = 1e-3; // dB

    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        const auto prepared = [&](bool exact) {
            Compressor comp = plainCompressor();
            comp.settings.threshold = -24.0f;
            comp.settings.ratio = 4.0f;
            comp.settings.attackMs = 6.0f;
            comp.settings.releaseMs = 300.0f;
            comp.settings.stereoLink = tc.stereoLink;
            comp.settings.crest = tc.crest;
            comp.settings.ltInt = tc.ltInt;
            comp.settings.env = tc.env;
            comp.settings.scHpfHz = tc.scHpfHz;
            comp.settings.knee = tc.knee;
            comp.settings.fillDb = tc.fillDb;
            comp.settings.autogain = tc.autogain;
            comp.levelConversions.exact = exact;
            comp.prepare(fs, tc.channels);
            return comp;
        };
        Compressor fast = prepared(false);
        Compressor exact = prepared(true);

        const unsigned seed = 11u + static_cast<unsigned>(tc.channels);
        const auto result = keldra::test::compareFastWithExact(
            fast, exact, tc.channels, fs, tc.seconds, seed, stretch,
            [](const Compressor& stage) { return stage.state().reductionMeter; }, tc.name);
        EXPECT_LE(result.worstGainDb, bound);
        EXPECT_LE(result.worstMeterDb, bound);
        // The programme drove the compressor deep into reduction.
        EXPECT_GT(result.deepestReductionDb, 6.0f);
    }
}

} // namespace

} // namespace keldra::test
