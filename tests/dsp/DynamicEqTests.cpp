#include "dsp/DynamicEq.h"
#include "dsp/DspMath.h"

#include "StageDriver.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace keldra::test
{

namespace
{
using vmkd::DynamicEq;

constexpr double fs = 48000.0;
using vmkd::pi;

int samplesOf(double seconds, double rate = fs) { return static_cast<int>(seconds * rate); }

// A band at 1 kHz, Q 1, ABOVE with a hard knee and no gain: tests set what
// they need and then prepare.
DynamicEq plainEq()
{
    DynamicEq eq;
    eq.settings.on = true;
    eq.settings.frequency = 1000.0f;
    eq.settings.range = 1;
    eq.settings.q = 1.0f;
    eq.settings.gainDb = 0.0f;
    eq.settings.mode = 0;
    eq.settings.tune = false;
    eq.settings.post = false;
    eq.settings.crest = 1;
    eq.settings.threshold = -20.0f;
    eq.settings.knee = 0.0f;
    eq.settings.attackMs = 1.0f;
    eq.settings.releaseMs = 50.0f;
    eq.settings.autoRelease = 0.0f;
    eq.settings.dbMax = 15.0f;
    return eq;
}

float sine(int i, float amplitude, double hz, double rate = fs)
{
    return amplitude * static_cast<float>(std::sin(2.0 * pi * hz * i / rate));
}

// First time, in (fractional) samples, at which the trace passes `level` in
// the given direction; slew-limited movement is linear, so interpolating
// between samples gives the crossing exactly. -1 if never.
double crossing(const std::vector<float>& trace, float level, bool rising)
{
    for (size_t i = 1; i < trace.size(); ++i)
    {
        const float a = trace[i - 1], b = trace[i];
        if (rising ? (a < level && b >= level) : (a > level && b <= level))
            return static_cast<double>(i - 1) + (level - a) / (b - a);
    }
    return -1.0;
}

// The centre frequency and Q a band-pass was designed with, recovered from its
// stored coefficients: a1 = -2 cos(w0) / (1 + alpha), a2 = (1 - alpha) / (1 + alpha).
struct BandDesign
{
    double centreHz;
    double q;
};

BandDesign designOf(const vmkd::Biquad& f, double rate)
{
    const double a1 = f.a1, a2 = f.a2;
    const double cosW0 = -a1 / (1.0 + a2);
    const double alpha = (1.0 - a2) / (1.0 + a2);
    const double w0 = std::acos(cosW0);
    return { w0 * rate / (2.0 * pi), std::sin(w0) / (2.0 * alpha) };
}

TEST(DynamicEq, BandCentreFollowsRangeWithinLimits)
{
    struct Case
    {
        float frequency;
        int range;
        float q;
        double rate;
        float expectedCentre;   // what the meters show
        double expectedDesignHz; // what the filter is designed at
        double expectedQ;
    };
    const Case cases[] = {
        { 2000.0f, 2, 1.0f, 44100.0, 20000.0f, 19845.0, 1.0 }, // 0.45 fs
        { 2000.0f, 2, 1.0f, 96000.0, 20000.0f, 20000.0, 1.0 },
        { 250.0f, 2, 1.2f, 48000.0, 2500.0f, 2500.0, 1.2 },
        { 600.0f, 0, 0.8f, 48000.0, 60.0f, 60.0, 0.8 },
        { 100.0f, 0, 1.0f, 48000.0, 20.0f, 20.0, 1.0 },     // 10 Hz lifted to 20
        { 1000.0f, 7, 1.0f, 48000.0, 10000.0f, 10000.0, 1.0 }, // range clamped to x10
        { 1000.0f, 1, 0.05f, 48000.0, 1000.0f, 1000.0, 0.2 },  // Q floor
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.frequency << " Hz, range " << k.range << ", Q " << k.q << ", fs "
                                        << k.rate);
        DynamicEq eq = plainEq();
        eq.settings.frequency = k.frequency;
        eq.settings.range = k.range;
        eq.settings.q = k.q;
        eq.prepare(k.rate, 2);
        EXPECT_FLOAT_EQ(eq.centreFrequency(), k.expectedCentre);
        for (const auto& filter : eq.bandFilters())
        {
            const BandDesign d = designOf(filter, k.rate);
            // Single-precision coefficients resolve low centres to a fraction of a hertz.
            EXPECT_NEAR(d.centreHz, k.expectedDesignHz, 0.5 + 1e-4 * k.expectedDesignHz);
            EXPECT_NEAR(d.q, k.expectedQ, 0.01 * k.expectedQ);
        }
    }
}

// MAN is a static bell: the gain heads for the (limited) setting at the attack
// rate whatever the level, and at the centre the output is exactly that gain.
TEST(DynamicEq, ManualBandSettlesAtItsLimitedGainAtTheAttackRate)
{
    struct Case
    {
        float gainDb;
        float dbMax;
        float amplitude;
        float expectedDb;
        int crest = 1;
        float attackMs = 10.0f;
        double expectedAttackMs = 10.0; // per 24 dB
    };
    const Case cases[] = {
        { -6.0f, 4.0f, 0.001f, -4.0f }, // dB-max limits, quiet input
        { -6.0f, 4.0f, 0.9f, -4.0f },   // ... and loud input
        { 6.0f, 15.0f, 0.1f, 6.0f },
        { -20.0f, 15.0f, 0.1f, -12.0f }, // the gain control's own limit
        { 5.0f, 1.0f, 0.1f, 2.0f },      // dB-max never below 2
        // The crest positions' shortest attacks.
        { -6.0f, 15.0f, 0.1f, -6.0f, 1, 0.01f, 0.2 },
        { -6.0f, 15.0f, 0.1f, -6.0f, 3, 0.1f, 0.8 },
        { -6.0f, 15.0f, 0.1f, -6.0f, 5, 1.0f, 4.0 },
        { -6.0f, 15.0f, 0.1f, -6.0f, 6, 1.0f, 4.0 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "gain " << k.gainDb << " dB-max " << k.dbMax << " amplitude "
                                        << k.amplitude << " crest " << k.crest << " attack " << k.attackMs);
        DynamicEq eq = plainEq();
        eq.settings.mode = 3;
        eq.settings.gainDb = k.gainDb;
        eq.settings.dbMax = k.dbMax;
        eq.settings.crest = k.crest;
        eq.settings.attackMs = k.attackMs;
        eq.prepare(fs, 1);
        std::vector<float> trace { 0.0f }; // the gain before the first sample
        const int settle = samplesOf(0.1), measure = samplesOf(0.1); // whole periods of 1 kHz
        double inPower = 0.0, outPower = 0.0;
        drive(eq, 1, settle + measure, [&](int i, int) { return sine(i, k.amplitude, 1000.0); },
              [&](int i, const Frame& in, const Frame& out) {
                  trace.push_back(eq.state().currentGainDb);
                  if (i >= settle)
                  {
                      inPower += double(in[0]) * in[0];
                      outPower += double(out[0]) * out[0];
                  }
              });
        // The first 1.5 dB of travel.
        const float firstDb = k.expectedDb < 0.0f ? -1.5f : 1.5f;
        const double samplesTo1p5Db = crossing(trace, firstDb, k.expectedDb > 0.0f);
        EXPECT_NEAR(samplesTo1p5Db / fs * 1000.0 * 24.0 / 1.5, k.expectedAttackMs, k.expectedAttackMs * 0.002);
        EXPECT_FLOAT_EQ(eq.state().currentGainDb, k.expectedDb);
        EXPECT_NEAR(10.0 * std::log10(outPower / inPower), k.expectedDb, 0.01);
    }
}

// A constant detector input makes both envelopes read its level exactly, so
// the target can be read against the detector's distance from the threshold.
TEST(DynamicEq, TargetFollowsModeKneeAndDepth)
{
    struct Case
    {
        int mode;
        float gainDb;
        float knee;
        float overDb;
        float expectedDb;
        float dbMax = 15.0f;
    };
    const Case cases[] = {
        // ABOVE: the full change 12 dB over, none under.
        { 0, -6.0f, 0.0f, 6.0f, -3.0f },
        { 0, -6.0f, 0.0f, 12.0f, -6.0f },
        { 0, -6.0f, 0.0f, 20.0f, -6.0f },
        { 0, -6.0f, 0.0f, -3.0f, 0.0f },
        { 0, -6.0f, 6.0f, 0.0f, -0.375f }, // quadratic knee: 3^2 / 12 dB counts
        { 0, -6.0f, 6.0f, 3.0f, -1.5f },
        { 0, -6.0f, 6.0f, -3.0f, 0.0f },
        { 0, -6.0f, 0.0f, 12.0f, -2.0f, 2.0f }, // dB-max
        // BELOW: the mirror image.
        { 1, -6.0f, 0.0f, -6.0f, -3.0f },
        { 1, -6.0f, 0.0f, -12.0f, -6.0f },
        { 1, -6.0f, 0.0f, 6.0f, 0.0f },
        { 1, -6.0f, 6.0f, 0.0f, -0.375f },
        // THRU: the opposite change below the threshold.
        { 2, 4.0f, 0.0f, -12.0f, -4.0f },
        { 2, 4.0f, 0.0f, 12.0f, 4.0f },
        { 2, 4.0f, 0.0f, 6.0f, 2.0f },
        { 2, 4.0f, 0.0f, -6.0f, -2.0f },
        { 2, 4.0f, 12.0f, -12.0f, -4.0f },
        { 2, 4.0f, 12.0f, 12.0f, 4.0f },
        { 2, 4.0f, 12.0f, 6.0f, 2.0f },    // the cubic meets the line at the knee's edge
        { 2, 4.0f, 12.0f, 3.0f, 0.75f },   // inside: 2 * 9 / 6 - 27 / 36 = 2.25 dB counts
        { 2, 4.0f, 12.0f, -3.0f, -0.75f },
        { 2, 4.0f, 12.0f, 0.0f, 0.0f },
    };
    const float input = 0.5f;
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " gain " << k.gainDb << " knee " << k.knee
                                        << " over " << k.overDb << " dB-max " << k.dbMax);
        DynamicEq eq = plainEq();
        eq.settings.mode = k.mode;
        eq.settings.gainDb = k.gainDb;
        eq.settings.knee = k.knee;
        eq.settings.dbMax = k.dbMax;
        eq.settings.threshold = vmkd::amplitudeToDb(input) - k.overDb;
        eq.prepare(fs, 1);
        drive(eq, 1, samplesOf(0.2), [&](int, int) { return input; });
        EXPECT_NEAR(eq.state().targetGainDb, k.expectedDb, 0.01);
        EXPECT_NEAR(eq.state().currentGainDb, k.expectedDb, 0.01);
    }
}

// Every other sample at 0.5, the rest silent: the peak envelope holds -6.02 dB
// (less 0.015 dB of decay over a silent sample) while the power is half,
// -9.03 dB. The crest position sets the blend; AUTO
// leans to the peak when the programme sits 12 dB or more under the threshold
// and to RMS 12 dB or more over it.
TEST(DynamicEq, CrestPositionBlendsPeakAndRmsLevels)
{
    struct Case
    {
        int crest;
        float programmeOverThresholdDb;
        float rmsWeight;
    };
    const Case cases[] = {
        { 1, 0.0f, 0.0f },    { 2, 0.0f, 0.25f },  { 3, 0.0f, 0.5f },
        { 4, 0.0f, 0.75f },   { 5, 0.0f, 1.0f },   { 6, -12.0f, 0.35f },
        { 6, -20.0f, 0.35f }, { 6, 0.0f, 0.675f }, { 6, 12.0f, 1.0f },
    };
    const float peakDb = vmkd::amplitudeToDb(0.5f);
    const float rmsDb = peakDb - 10.0f * std::log10(2.0f);
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "crest " << k.crest << " programme " << k.programmeOverThresholdDb
                                        << " dB over the threshold");
        DynamicEq eq = plainEq();
        eq.settings.crest = k.crest;
        eq.settings.threshold = rmsDb - k.programmeOverThresholdDb;
        eq.prepare(fs, 1);
        drive(eq, 1, samplesOf(5.0), [&](int i, int) { return i % 2 == 0 ? 0.5f : 0.0f; });
        // Single-precision one-poles with long time constants stall a little
        // short of their input (steps under half an ulp): about 0.01 dB here.
        EXPECT_NEAR(eq.state().slowLevel, rmsDb, 0.02);
        EXPECT_NEAR(eq.state().detectorLevel, (1.0f - k.rmsWeight) * peakDb + k.rmsWeight * rmsDb, 0.02);
    }
}

// In a bed the detector's mean square divides by every processed channel, the
// silent ones (and a zeroed LFE) included; its peak is the largest.
TEST(DynamicEq, LinkedDetectorAveragesPowerOverEveryProcessedChannel)
{
    struct Case
    {
        int preparedChannels;
        int processedChannels;
        int crest;
        float expectedDb;
    };
    const float loudDb = vmkd::amplitudeToDb(0.5f);
    const Case cases[] = {
        { 12, 12, 5, loudDb - 10.0f * std::log10(12.0f) },
        { 12, 6, 5, loudDb - 10.0f * std::log10(6.0f) },
        { 12, 12, 1, loudDb },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "prepared " << k.preparedChannels << " processed " << k.processedChannels
                                        << " crest " << k.crest);
        DynamicEq eq = plainEq();
        eq.settings.crest = k.crest;
        eq.prepare(fs, k.preparedChannels);
        drive(eq, k.processedChannels, samplesOf(5.0), [&](int, int c) { return c == 0 ? 0.5f : 0.0f; });
        EXPECT_NEAR(eq.state().detectorLevel, k.expectedDb, 0.01);
    }
}

TEST(DynamicEq, TuneOutputsTheBandAloneAndHoldsTheGainAtZero)
{
    DynamicEq eq = plainEq();
    eq.settings.frequency = 250.0f;
    eq.settings.range = 2;
    eq.settings.q = 1.2f;
    eq.settings.mode = 3; // a static cut that tune must not apply
    eq.settings.gainDb = -6.0f;
    eq.settings.tune = true;
    eq.prepare(fs, 2);

    vmkd::Biquad reference[2];
    for (auto& f : reference)
        vmkd::setCoefficients(f, vmkd::designBandPass(2500.0, fs, 1.2));
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    float maxError = 0.0f, maxGain = 0.0f;
    drive(eq, 2, 4800, [&](int, int) { return noise(rng); },
          [&](int, const Frame& in, const Frame& out) {
              for (size_t c = 0; c < 2; ++c)
                  maxError = std::max(maxError, std::fabs(out[c] - reference[c].process(in[c])));
              maxGain = std::max(maxGain, std::fabs(eq.state().currentGainDb));
          });
    EXPECT_LT(maxError, 1e-6f);
    EXPECT_EQ(maxGain, 0.0f);
    EXPECT_GT(eq.state().detectorLevel, -30.0f); // the detector keeps listening
}

// Crest position 1 follows the peak: a loud low tone far outside a 5 kHz band
// drives a full-band detector, but not one that hears the band alone.
TEST(DynamicEq, PostDetectorIgnoresLevelOutsideTheBand)
{
    struct Case
    {
        bool post;
        double toneHz;
        float expectedDb;
    };
    const Case cases[] = {
        { false, 100.0, -6.0f },
        { true, 100.0, 0.0f },
        { true, 5000.0, -6.0f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "post " << k.post << " tone " << k.toneHz << " Hz");
        DynamicEq eq = plainEq();
        eq.settings.frequency = 5000.0f;
        eq.settings.q = 2.0f;
        eq.settings.gainDb = -6.0f;
        eq.settings.threshold = -30.0f;
        eq.settings.post = k.post;
        eq.prepare(fs, 2);
        drive(eq, 2, samplesOf(0.2), [&](int i, int) { return sine(i, 0.5f, k.toneHz); });
        EXPECT_NEAR(eq.state().currentGainDb, k.expectedDb, 0.01);
    }
}

// A steady programme holds the slow level; changing the gain at a block
// boundary then asks for a release while the programme stays where it was.
TEST(DynamicEq, ReleaseRunsAtItsRateSlowedByAutoReleaseOnALoudProgramme)
{
    struct Case
    {
        float autoReleaseSeconds;
        float programmeOverThresholdDb;
        double expectedMsPer24Db;
        int crest = 1;
        float releaseMs = 200.0f;
    };
    const Case cases[] = {
        { 3.0f, 12.0f, 1000.0 }, // 12 dB or more over: one fifth of the speed
        { 3.0f, 20.0f, 1000.0 },
        { 3.0f, 6.0f, 800.0 },   // three quarters of the way: one quarter
        { 0.0f, 12.0f, 200.0 },  // off
        { 0.05f, 12.0f, 200.0 }, // at the bottom of the control: still off
        // The crest positions' shortest releases.
        { 0.0f, 12.0f, 20.0, 1, 5.0f },
        { 0.0f, 12.0f, 120.0, 3, 50.0f },
        { 0.0f, 12.0f, 600.0, 5, 200.0f },
        { 0.0f, 12.0f, 600.0, 6, 200.0f },
    };
    const float input = 0.5f;
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "auto release " << k.autoReleaseSeconds << " s, programme "
                                        << k.programmeOverThresholdDb << " dB over, crest " << k.crest
                                        << ", release " << k.releaseMs << " ms");
        DynamicEq eq = plainEq();
        eq.settings.gainDb = -6.0f;
        eq.settings.crest = k.crest;
        eq.settings.releaseMs = k.releaseMs;
        eq.settings.autoRelease = k.autoReleaseSeconds;
        eq.settings.threshold = vmkd::amplitudeToDb(input) - k.programmeOverThresholdDb;
        eq.prepare(fs, 1);
        drive(eq, 1, samplesOf(4.0), [&](int, int) { return input; });
        ASSERT_LT(eq.state().currentGainDb, -2.9f);

        eq.settings.gainDb = -1.0f;
        eq.configure(eq.settings);
        std::vector<float> trace;
        drive(eq, 1, samplesOf(1.0), [&](int, int) { return input; },
              [&](int, const Frame&, const Frame&) { trace.push_back(eq.state().currentGainDb); });
        const double samples = crossing(trace, -1.1f, true) - crossing(trace, -2.5f, true);
        EXPECT_NEAR(samples / fs * 1000.0 * 24.0 / 1.4, k.expectedMsPer24Db, k.expectedMsPer24Db * 0.01);
    }
}

TEST(DynamicEq, OffLeavesTheSignalBitIdenticalAndDropsTheGain)
{
    DynamicEq eq = plainEq();
    eq.settings.mode = 3;
    eq.settings.gainDb = 6.0f;
    eq.prepare(fs, 2);
    drive(eq, 2, 2000, [&](int i, int) { return sine(i, 0.5f, 1000.0); });
    ASSERT_GT(eq.state().currentGainDb, 5.0f);

    eq.settings.on = false;
    eq.configure(eq.settings);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int i = 0; i < 4096; ++i)
    {
        Frame in {};
        for (size_t c = 0; c < 2; ++c)
            in[c] = noise(rng);
        Frame out = in;
        eq.process(out.data(), 2);
        ASSERT_EQ(std::memcmp(in.data(), out.data(), sizeof(float) * 2), 0) << "sample " << i;
    }
    EXPECT_EQ(eq.state().currentGainDb, 0.0f);
    EXPECT_EQ(eq.state().targetGainDb, 0.0f);
}

TEST(DynamicEq, ProcessAndUpdateNeitherAllocateNorLock)
{
    DynamicEq eq = plainEq();
    eq.settings.crest = 6;
    eq.settings.autoRelease = 2.0f;
    eq.settings.mode = 2;
    eq.settings.knee = 6.0f;
    eq.settings.gainDb = 4.0f;
    eq.prepare(fs, 12);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    keldra::test::RealtimeGuard guard;
    for (int block = 0; block < 8; ++block)
    {
        eq.settings.post = block % 2 == 1;
        eq.configure(eq.settings);
        for (int i = 0; i < 512; ++i)
        {
            float frame[vmkd::maxChannels];
            for (float& s : frame)
                s = noise(rng);
            eq.process(frame, 12);
        }
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
}

// Samples far beyond any real level must not leave non-finite values behind
// in the envelopes, which would corrupt everything after them.
TEST(DynamicEq, HugeFiniteInputLeavesEverythingFinite)
{
    DynamicEq eq = plainEq();
    eq.settings.crest = 6;
    eq.settings.autoRelease = 2.0f;
    eq.settings.gainDb = 6.0f;
    eq.settings.mode = 2;
    eq.prepare(fs, 12);
    bool allFinite = true;
    drive(eq, 12, 2000, [&](int i, int c) { return i < 1000 ? ((i + c) % 2 ? 1e30f : -1e30f) : 0.25f; },
          [&](int, const Frame&, const Frame& out) {
              for (size_t c = 0; c < 12; ++c)
                  allFinite = allFinite && std::isfinite(out[c]);
          });
    EXPECT_TRUE(allFinite);
    EXPECT_TRUE(std::isfinite(eq.state().peak) && std::isfinite(eq.state().meanSquare) && std::isfinite(eq.state().slowLevel)
                && std::isfinite(eq.state().currentGainDb));
}
// The block loop runs its recurrences pass by pass over chunks of a block,
// with the band filters of all channels side by side; any slip in an order, a
// chunk edge, a lane or a state handed from block to block shows as a sample
// or a reading that differs in some bit from the same programme fed one frame
// at a time. Blocks of random length from 1 frame to several chunks, the
// settings changed at every block boundary through every mode, crest position
// (AUTO and pure RMS included), post, tune, off and auto release, on a
// programme whose level steps between loud, quiet and digital silence so the
// gain both moves and settles.
TEST(DynamicEq, BlocksOfAnyLengthGiveExactlyWhatFrameByFrameGives)
{
    const struct
    {
        int prepared;
        int fed;
    } cases[] = { { 1, 1 }, { 2, 2 }, { 5, 5 }, { 6, 6 }, { 12, 12 }, { 6, 8 } };

    const auto settingsFor = [](int block) {
        DynamicEq::Settings s = plainEq().settings;
        s.gainDb = -6.0f;
        s.threshold = -24.0f;
        s.attackMs = 2.0f;
        s.releaseMs = 80.0f;
        switch (block % 9)
        {
            case 0: s.crest = 4; break;
            case 1: s.mode = 1; s.knee = 6.0f; s.crest = 6; s.gainDb = 5.0f; break;
            case 2: s.mode = 2; s.knee = 3.0f; s.post = true; s.autoRelease = 3.0f; s.crest = 2; break;
            case 3: s.mode = 3; s.gainDb = 9.0f; s.dbMax = 4.0f; break;
            case 4: s.tune = true; s.crest = 6; break;
            case 5: s.on = false; break;
            case 6: s.crest = 5; s.autoRelease = 1.0f; s.knee = 4.0f; break;
            case 7: s.mode = 2; s.crest = 6; s.gainDb = 8.0f; s.autoRelease = 2.0f; break;
            default: s.crest = 1; s.post = true; s.frequency = 20000.0f; s.range = 2; break;
        }
        return s;
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.prepared << " channels prepared, " << k.fed << " fed");
        constexpr int frames = 8 * 48000;
        std::mt19937 rng(41 + static_cast<unsigned>(k.fed));
        std::normal_distribution<float> white(0.0f, 1.0f);
        const float levels[] = { 0.5f, 0.05f, 0.0005f, 0.0f, 2.0f };
        std::vector<std::vector<float>> programme(static_cast<size_t>(k.fed), std::vector<float>(frames));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < k.fed; ++c)
                programme[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                    levels[(i / 12000 + c) % 5] * (white(rng) + sine(i, 0.7f, 1000.0 + 300.0 * c));

        DynamicEq perFrame = plainEq(), perBlock = plainEq();
        perFrame.prepare(fs, k.prepared);
        perBlock.prepare(fs, k.prepared);
        std::vector<std::vector<float>> expected = programme, actual = programme;
        float* blockChannels[vmkd::maxChannels] = {};
        std::uniform_int_distribution<int> blockLength(1, 1500);

        keldra::test::RealtimeGuard guard;
        int block = 0;
        for (int start = 0; start < frames; ++block)
        {
            const int n = std::min(block % 4 == 3 ? 1 : blockLength(rng), frames - start);
            perFrame.configure(settingsFor(block));
            perBlock.configure(settingsFor(block));
            for (int i = start; i < start + n; ++i)
            {
                float frame[vmkd::maxChannels] = {};
                for (int c = 0; c < k.fed; ++c)
                    frame[c] = expected[static_cast<size_t>(c)][static_cast<size_t>(i)];
                perFrame.process(frame, k.fed);
                for (int c = 0; c < k.fed; ++c)
                    expected[static_cast<size_t>(c)][static_cast<size_t>(i)] = frame[c];
            }
            for (int c = 0; c < k.fed; ++c)
                blockChannels[c] = actual[static_cast<size_t>(c)].data() + start;
            perBlock.processBlock(blockChannels, k.fed, n);

            for (int c = 0; c < k.fed; ++c)
                ASSERT_EQ(std::memcmp(blockChannels[c], expected[static_cast<size_t>(c)].data() + start,
                                      sizeof(float) * static_cast<size_t>(n)),
                          0)
                    << "channel " << c << ", block " << block << " from frame " << start;
            start += n;
            ASSERT_EQ(perBlock.state().currentGainDb, perFrame.state().currentGainDb) << "block " << block;
            ASSERT_EQ(perBlock.state().targetGainDb, perFrame.state().targetGainDb) << "block " << block;
            ASSERT_EQ(perBlock.state().detectorLevel, perFrame.state().detectorLevel) << "block " << block;
            ASSERT_EQ(perBlock.state().peak, perFrame.state().peak) << "block " << block;
            ASSERT_EQ(perBlock.state().meanSquare, perFrame.state().meanSquare) << "block " << block;
            ASSERT_EQ(perBlock.state().slowLevel, perFrame.state().slowLevel) << "block " << block;
        }
        EXPECT_EQ(guard.allocations(), 0u);
        EXPECT_EQ(guard.locks(), 0u);
        // The extra channels beyond the prepared count pass untouched.
        for (int c = k.prepared; c < k.fed; ++c)
            EXPECT_EQ(actual[static_cast<size_t>(c)], programme[static_cast<size_t>(c)]);
    }
}
} // namespace

} // namespace keldra::test
