#include "dsp/DeClipper.h"
#include "dsp/DspMath.h"

#include "BlockFeeding.h"
#include "ClippingProgrammes.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace keldra::test
{

namespace
{

using Signal = std::vector<float>;
constexpr int delay = vmkd::DeClipper::delaySamples;

// Runs every channel through a prepared stage and returns the output shifted
// back by the stage's delay, so out[c][i] lines up with in[c][i].
std::vector<Signal> runAligned(vmkd::DeClipper& stage, const std::vector<Signal>& in)
{
    const int channels = static_cast<int>(in.size());
    const size_t length = in[0].size();
    std::vector<Signal> out(in.size(), Signal(length));
    for (size_t i = 0; i < length + delay; ++i)
    {
        std::array<float, vmkd::maxChannels> frame {};
        for (int c = 0; c < channels; ++c)
            frame[static_cast<size_t>(c)] = i < length ? in[static_cast<size_t>(c)][i] : 0.0f;
        stage.process(frame.data(), channels);
        if (i >= static_cast<size_t>(delay))
            for (int c = 0; c < channels; ++c)
                out[static_cast<size_t>(c)][i - delay] = frame[static_cast<size_t>(c)];
    }
    return out;
}

Signal repairMono(const Signal& in, bool on = true)
{
    vmkd::DeClipper stage;
    stage.prepare(1);
    stage.settings.on = on;
    return runAligned(stage, { in })[0];
}

Signal sine(int length, float amplitude, double periodSamples, double phaseSamples)
{
    Signal s(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        s[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::cos(twoPi * (i + phaseSamples) / periodSamples));
    return s;
}

Signal hardClip(Signal s, float level)
{
    for (auto& v : s)
        v = vmkd::clampValue(v, -level, level);
    return s;
}

double rmsError(const Signal& a, const Signal& b, const std::vector<size_t>& at)
{
    double sum = 0.0;
    for (size_t i : at)
        sum += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    return std::sqrt(sum / static_cast<double>(at.size()));
}

std::vector<size_t> everyIndex(size_t length)
{
    std::vector<size_t> all(length);
    for (size_t i = 0; i < length; ++i)
        all[i] = i;
    return all;
}

TEST(DeClipper, DelaysEveryChannelByExactly128SamplesWhenOffOrUntouched)
{
    struct Case
    {
        const char* name;
        bool on;
        float peak;
        bool clipped; // at 0.99, into flat runs the repair would change
    };
    const Case cases[] = {
        { "off, clipped input", false, 1.5f, true },
        { "on, input below the clip threshold", true, 0.9f, false },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::vector<Signal> in(vmkd::maxChannels);
        for (size_t c = 0; c < in.size(); ++c)
        {
            in[c] = sine(1000, tc.peak, 40.0 + 7.0 * static_cast<double>(c), 0.5);
            for (auto& v : in[c])
                v = 0.9f * v + 0.1f * tc.peak * uniform(random);
            if (tc.clipped)
                in[c] = hardClip(in[c], 0.99f);
        }
        if (tc.clipped)
        {
            ASSERT_NE(repairMono(in[0]), in[0]) << "the fixture holds repairable runs";
        }
        vmkd::DeClipper stage;
        stage.prepare(vmkd::maxChannels);
        stage.settings.on = tc.on;

        std::array<float, vmkd::maxChannels> frame {};
        for (size_t i = 0; i < in[0].size(); ++i)
        {
            for (size_t c = 0; c < in.size(); ++c)
                frame[c] = in[c][i];
            stage.process(frame.data(), vmkd::maxChannels);
            for (size_t c = 0; c < in.size(); ++c)
            {
                const float expected = i < static_cast<size_t>(delay) ? 0.0f : in[c][i - delay];
                ASSERT_EQ(frame[c], expected) << "channel " << c << " sample " << i;
            }
        }
    }
}

TEST(DeClipper, ResetClearsTheDelayLine)
{
    vmkd::DeClipper stage;
    stage.prepare(2);
    std::array<float, vmkd::maxChannels> frame {};
    for (int i = 0; i < 300; ++i)
    {
        frame = { 0.5f, -0.5f };
        stage.process(frame.data(), 2);
    }
    stage.reset();
    for (int i = 0; i < delay; ++i)
    {
        frame = { 0.25f, 0.25f };
        stage.process(frame.data(), 2);
        ASSERT_EQ(frame[0], 0.0f);
        ASSERT_EQ(frame[1], 0.0f);
    }
}

// A cosine with a period of 96 samples and its crests between two samples,
// clipped at 0.98: every half period a flat run of exactly 10 samples at
// +-0.98, whose neighbours (0.964) lie below the 0.97 threshold.
TEST(DeClipper, RestoresFlatTopsOfAClippedSineAlongTheOriginalCurve)
{
    const Signal original = sine(960, 1.03f, 96.0, 0.5);
    const Signal clipped = hardClip(original, 0.98f);
    const Signal repaired = repairMono(clipped);

    // Runs whole inside the signal: the first crest (at the start) has no
    // good samples before it.
    std::vector<size_t> runSamples;
    for (size_t start = 43; start + 12 < clipped.size(); start += 48)
    {
        SCOPED_TRACE(start);
        ASSERT_LT(std::fabs(clipped[start - 1]), 0.97f);
        float crest = 0.0f;
        for (size_t k = start; k < start + 10; ++k)
        {
            ASSERT_EQ(std::fabs(clipped[k]), 0.98f);
            crest = std::max(crest, std::fabs(repaired[k]));
            EXPECT_EQ(repaired[k] > 0.0f, clipped[k] > 0.0f);
            runSamples.push_back(k);
        }
        ASSERT_LT(std::fabs(clipped[start + 10]), 0.97f);
        EXPECT_GT(crest, 0.98f);
        EXPECT_NEAR(crest, 1.03f, 0.02f);
    }
    const double clippedError = rmsError(clipped, original, runSamples);
    const double repairedError = rmsError(repaired, original, runSamples);
    EXPECT_LT(repairedError, 0.25 * clippedError) << "clipped " << clippedError << ", repaired " << repairedError;

    // Smoothly joined: no step anywhere, and the good samples are untouched.
    // The ends are skipped: there the crests are cut off by the edges of the signal.
    for (size_t i = 20; i + 20 < repaired.size(); ++i)
    {
        const float step = repaired[i + 1] - repaired[i];
        const float originalStep = original[i + 1] - original[i];
        ASSERT_NEAR(step, originalStep, 0.006f) << "at " << i;
        if (std::fabs(clipped[i]) < 0.97f)
        {
            ASSERT_EQ(repaired[i], clipped[i]);
        }
    }
}

// A cosine with a period of 16 samples and a crest of 1.04 on a sample; its
// neighbours (0.961) lie below the threshold, so each clipped crest is one sample.
TEST(DeClipper, RepairsASingleClippedSampleOnlyNearFullScale)
{
    struct Case
    {
        float clipLevel;
        bool repaired;
    };
    const Case cases[] = { { 0.985f, false }, { 0.9985f, false }, { 0.9995f, true }, { 1.0f, true } };
    const Signal original = sine(400, 1.04f, 16.0, 0.0);
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.clipLevel);
        const Signal clipped = hardClip(original, tc.clipLevel);
        const Signal out = repairMono(clipped);
        for (size_t i = 16; i + 16 < out.size(); i += 8)
        {
            ASSERT_EQ(std::fabs(clipped[i]), tc.clipLevel);
            if (tc.repaired)
            {
                // Pulled out toward the true crest, not left at the clip level.
                EXPECT_GT(std::fabs(out[i]), tc.clipLevel + 0.02f) << i;
                EXPECT_LT(std::fabs(out[i] - original[i]), std::fabs(clipped[i] - original[i])) << i;
            }
            else
            {
                EXPECT_EQ(out[i], clipped[i]) << i;
            }
        }
    }
}

// Crests on a sample: every neighbouring pair above the threshold differs by
// more than the flatness tolerance, so nothing looks clipped.
TEST(DeClipper, LeavesLoudUnclippedCrestsAlone)
{
    struct Case
    {
        float amplitude;
        double period;
    };
    const Case cases[] = { { 0.99f, 64.0 }, { 1.0f, 48.0 }, { 1.4f, 20.0 } };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.amplitude);
        const Signal in = sine(1000, tc.amplitude, tc.period, 0.0);
        EXPECT_EQ(repairMono(in), in);
    }
}

// A flat run of `length` samples at 0.99 approached and left on a straight
// steep slope, so a repair of any of its samples would show. A shoulder sample on either
// side, if given, belongs to the run when it lies at or above the 0.97 threshold.
TEST(DeClipper, RepairsOnlyRunsItCanSeeWhole)
{
    struct Case
    {
        int length;
        float shoulder; // 0: none
        int expectedChanged;
    };
    const Case cases[] = {
        { 60, 0.0f, 60 },   { 121, 0.0f, 121 }, { 129, 0.0f, 0 },  { 200, 0.0f, 0 },
        { 300, 0.0f, 0 },   { 60, 0.975f, 62 }, { 60, 0.965f, 60 }, { 119, 0.975f, 121 },
        { 120, 0.975f, 0 },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << "length " << tc.length << ", shoulder " << tc.shoulder);
        Signal run(static_cast<size_t>(tc.length), 0.99f);
        if (tc.shoulder > 0.0f)
        {
            run.insert(run.begin(), tc.shoulder);
            run.push_back(tc.shoulder);
        }
        const Signal slope = { 0.2f, 0.4f, 0.6f, 0.8f };
        Signal in(200, 0.0f);
        in.insert(in.end(), slope.begin(), slope.end());
        in.insert(in.end(), run.begin(), run.end());
        in.insert(in.end(), slope.rbegin(), slope.rend());
        in.resize(in.size() + 200, 0.0f);

        const Signal out = repairMono(in);
        int changed = 0;
        for (size_t i = 0; i < in.size(); ++i)
            changed += out[i] != in[i];
        EXPECT_EQ(changed, tc.expectedChanged);
    }
}

// Flat runs whose flanks would draw the curve beyond +-2, above the chords
// leading into the run, or below the clipped level and through zero.
TEST(DeClipper, BoundsTheCurveAboveByItsFlanksAndBelowByTheClip)
{
    struct Case
    {
        const char* name;
        float before[4]; // the four samples before the run, oldest first
        float runLevel;
        int runLength;
        float expectedMiddle;
    };
    const Case cases[] = {
        { "steep approach overshoots", { 0.0f, 0.3f, 0.6f, 0.9f }, 0.99f, 41, 2.0f },
        { "steep approach, negative", { 0.0f, -0.3f, -0.6f, -0.9f }, -0.99f, 41, -2.0f },
        // The flanks end in a jump that the chord over three samples does not follow.
        { "late jump held to the chord", { 0.6f, 0.6f, 0.6f, 0.9f }, 0.99f, 3, 0.9f + 0.1f * 2.0f },
        { "late jump, negative", { -0.6f, -0.6f, -0.6f, -0.9f }, -0.99f, 3, -0.9f - 0.1f * 2.0f },
        { "flanks falling into the run", { 0.93f, 0.92f, 0.91f, 0.9f }, 0.99f, 41, 0.99f },
        { "curve dives through zero", { 0.0f, 0.0f, 0.96f, 0.3f }, 0.99f, 41, 0.99f },
        { "curve dives through zero, negative", { 0.0f, 0.0f, -0.96f, -0.3f }, -0.99f, 41, -0.99f },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        // The run is mirrored: the samples after it are those before it, reversed.
        Signal in(200, 0.0f);
        in.insert(in.end(), std::begin(tc.before), std::end(tc.before));
        in.insert(in.end(), static_cast<size_t>(tc.runLength), tc.runLevel);
        in.insert(in.end(), std::rbegin(tc.before), std::rend(tc.before));
        in.resize(in.size() + 200, 0.0f);

        const Signal out = repairMono(in);
        EXPECT_NEAR(out[200 + 4 + static_cast<size_t>(tc.runLength / 2)], tc.expectedMiddle, 1e-6f);
        for (float v : out)
            ASSERT_LE(std::fabs(v), 2.0f);
    }
}

// Flat runs between samples at the far ends of the float range: the curve's
// arithmetic overflows, and what leaves the stage must still be finite.
TEST(DeClipper, StaysFiniteBetweenAbsurdFiniteFlanks)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Signal in;
    for (int run = 0; run < 200; ++run)
    {
        for (int k = 0; k < 4; ++k)
            in.push_back(k == 3 ? 0.5f : 3.4e38f * uniform(random));
        in.insert(in.end(), 10, 0.99f);
    }
    const Signal out = repairMono(in);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE(std::isfinite(out[i])) << i;
}

// Kick, bass and chord normalised to a 0.99 peak; each seed has its own noise.
Signal programme(unsigned seed, int length)
{
    return keldra::test::withPeak(keldra::test::kickBassAndChords(48000.0, length, seed), 0.99);
}

TEST(DeClipper, BringsHardClippedProgrammeCloserToTheOriginal)
{
    const std::vector<Signal> unscaled = { programme(1, 96000), programme(2, 96000) };
    for (float overDriveDb : { 3.0f, 6.0f })
    {
        SCOPED_TRACE(overDriveDb);
        std::vector<Signal> original = unscaled, clipped = unscaled;
        for (size_t c = 0; c < unscaled.size(); ++c)
        {
            for (auto& v : original[c])
                v *= vmkd::dbToGain(overDriveDb);
            clipped[c] = hardClip(original[c], 0.99f);
        }
        vmkd::DeClipper stage;
        stage.prepare(2);
        stage.settings.on = true;
        const auto repaired = runAligned(stage, clipped);

        for (size_t c = 0; c < unscaled.size(); ++c)
        {
            const auto all = everyIndex(original[c].size());
            const double clippedDb = 20.0 * std::log10(rmsError(clipped[c], original[c], all));
            const double repairedDb = 20.0 * std::log10(rmsError(repaired[c], original[c], all));
            EXPECT_LT(repairedDb, clippedDb - 0.5) << "channel " << c;
            RecordProperty("rms_error_db_clipped_" + std::to_string(static_cast<int>(overDriveDb)) + "dB_ch"
                               + std::to_string(c),
                           std::to_string(clippedDb) + " -> " + std::to_string(repairedDb));
        }
    }
}

// Error energy of `signal` against `original`, in dB relative to the original's energy.
double errorDb(const Signal& signal, const Signal& original)
{
    double error = 0.0, energy = 0.0;
    for (size_t i = 0; i < original.size(); ++i)
    {
        const double e = static_cast<double>(signal[i]) - original[i];
        error += e * e;
        energy += static_cast<double>(original[i]) * original[i];
    }
    return 10.0 * std::log10(error / energy);
}

// A master peaking at the clip level, driven into a hard clip at 0.98 as a
// loud master is: the repair must never leave it further from the unclipped
// signal than the clip did, from low-frequency music to bright noise. Every
// good sample passes untouched and no clipped one is drawn toward zero.
TEST(DeClipper, NeverLeavesAHardClippedProgrammeWorseThanTheClip)
{
    constexpr float clipLevel = 0.98f;
    const float candidateLevel = vmkd::DeClipper {}.settings.clipThreshold;
    // Each rate with what the earlier curve, drawn from end slopes of single
    // differences, gained on the low-frequency programme at +3 dB. At 96 kHz
    // most of its clipped runs are longer than the repair reaches.
    struct Rate
    {
        double fs;
        double previousLowFrequencyGainDb;
    };
    const Rate rates[] = { { 44100.0, 13.20 }, { 48000.0, 6.88 }, { 96000.0, 0.06 } };
    for (const auto& [fs, previousLowFrequencyGainDb] : rates)
        for (const auto& p : keldra::test::clippingProgrammes)
        {
            const Signal master = keldra::test::withPeak(p.make(fs, static_cast<int>(2.0 * fs)), clipLevel);
            for (float driveDb : { 1.0f, 3.0f, 6.0f })
            {
                const std::string name = ::testing::PrintToString(fs) + " Hz, " + p.name + ", +"
                                         + ::testing::PrintToString(driveDb) + " dB";
                SCOPED_TRACE(name);
                Signal original = master;
                for (auto& v : original)
                    v *= vmkd::dbToGain(driveDb);
                const Signal clipped = hardClip(original, clipLevel);
                const Signal repaired = repairMono(clipped);

                int goodSamplesChanged = 0, drawnTowardZero = 0;
                for (size_t i = 0; i < clipped.size(); ++i)
                {
                    if (std::fabs(clipped[i]) < candidateLevel)
                        goodSamplesChanged += repaired[i] != clipped[i];
                    else
                        drawnTowardZero += clipped[i] > 0.0f ? repaired[i] < clipped[i] : repaired[i] > clipped[i];
                }
                EXPECT_EQ(goodSamplesChanged, 0);
                EXPECT_EQ(drawnTowardZero, 0);

                const double clippedDb = errorDb(clipped, original);
                const double repairedDb = errorDb(repaired, original);
                EXPECT_LE(repairedDb, clippedDb);
                if (p.lowFrequency && driveDb == 3.0f)
                {
                    EXPECT_GE(clippedDb - repairedDb, previousLowFrequencyGainDb);
                }
                RecordProperty(name,
                               ::testing::PrintToString(clippedDb) + " -> " + ::testing::PrintToString(repairedDb));
            }
        }
}

// Host blocks of any length, across the ring's wrap and the stretches it is
// copied in, with the settings changing between blocks: whole blocks come out
// bit for bit as frame-by-frame feeding gives them. Fed more channels than
// prepared, the extra ones pass untouched both ways.
TEST(DeClipper, BlocksOfAnyLengthComeOutExactlyAsFrameByFrame)
{
    struct Case
    {
        int prepared, fed;
    };
    const Case cases[] = { { 1, 1 }, { 2, 2 }, { 6, 6 }, { 12, 12 }, { 2, 6 } };
    constexpr int frames = 60000;
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << tc.prepared << " channels prepared, " << tc.fed << " fed");
        // Drives from light to heavy: runs from single samples to longer than the search.
        keldra::test::Planar in(static_cast<size_t>(tc.fed));
        for (int c = 0; c < tc.fed; ++c)
        {
            const float drive = 1.4f + 0.4f * static_cast<float>(c);
            in[static_cast<size_t>(c)] = programme(static_cast<unsigned>(20 + c), frames);
            for (auto& v : in[static_cast<size_t>(c)])
                v *= c % 2 == 0 ? drive : -drive;
            // Every other channel clipped beyond full scale, where a threshold
            // above it leaves samples of a run that are not candidates.
            in[static_cast<size_t>(c)] = hardClip(in[static_cast<size_t>(c)], c % 2 == 0 ? 0.98f : 1.25f);
        }
        const auto lengths = keldra::test::randomBlockLengths(frames, 3000, static_cast<unsigned>(tc.fed));

        // Every few blocks the stage switches or its search changes.
        auto handOver = [](vmkd::DeClipper& stage, size_t block) {
            const float thresholds[] = { 0.97f, 0.9f, 0.97f, 0.3f, 1.1f };
            vmkd::DeClipper::Settings s;
            s.on = block % 7 != 3;
            s.clipThreshold = thresholds[block % 5];
            s.maxRepairRun = block % 4 == 1 ? 30 : 120;
            s.flatTolerance = block % 6 == 5 ? 0.01f : 0.002f;
            stage.configure(s);
        };
        auto run = [&](keldra::test::Feeding feeding) {
            vmkd::DeClipper stage;
            stage.prepare(tc.prepared);
            keldra::test::Planar out = in;
            keldra::test::feedInBlocks(stage, out, lengths, feeding, handOver, [](vmkd::DeClipper&) {});
            return out;
        };
        const auto frameByFrame = run(keldra::test::Feeding::frameByFrame);
        const auto wholeBlocks = run(keldra::test::Feeding::wholeBlocks);

        long repaired = 0;
        for (size_t i = delay; i < static_cast<size_t>(frames); ++i)
            repaired += frameByFrame[0][i] != in[0][i - delay] ? 1 : 0;
        ASSERT_GT(repaired, 100) << "the fixture holds runs the stage repairs";
        EXPECT_EQ(keldra::test::firstBitDifference(frameByFrame, wholeBlocks), -1);
        for (int c = tc.prepared; c < tc.fed; ++c)
            EXPECT_EQ(wholeBlocks[static_cast<size_t>(c)], in[static_cast<size_t>(c)]) << "channel " << c;
    }
}

TEST(DeClipper, ProcessAllocatesAndLocksNothing)
{
    vmkd::DeClipper stage;
    stage.prepare(vmkd::maxChannels);
    stage.settings.on = true;
    const Signal clipped = hardClip(programme(3, 4800), 0.8f);
    std::array<float, vmkd::maxChannels> frame {};

    keldra::test::RealtimeGuard guard;
    for (float x : clipped)
    {
        frame.fill(x * 1.3f);
        stage.process(frame.data(), vmkd::maxChannels);
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
}

} // namespace

} // namespace keldra::test
