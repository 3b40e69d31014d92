#include "dsp/AutoLevel.h"
#include "dsp/DspMath.h"

#include "BlockFeeding.h"
#include "support/RealtimeGuard.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace keldra::test
{

namespace
{

constexpr double twoPi = 6.283185307179586;
constexpr int hostBlockSize = 512;

using Frame = std::array<float, vmkd::maxChannels>;
// Fills one frame of input for the sample at `index` (counted from the start).
using Source = std::function<void(long index, Frame& frame)>;

struct BlockReading
{
    double seconds; // when the 100 ms block finished
    float loudness;
    float currentDb;
    bool holding;
};

// Drives a stage the way the chain does: the hand-over before every host
// block, then one process call per sample. Keeps the sample position, so
// successive calls continue the same signal.
struct Driver
{
    vmkd::AutoLevel stage;
    double sampleRate = 48000.0;
    int channels = 2;
    long position = 0;
    std::vector<BlockReading> readings;

    Driver(double fs, int numChannels, bool on, float target, float range = 3.0f)
        : sampleRate(fs), channels(numChannels)
    {
        stage.prepare(fs, numChannels);
        stage.settings.on = on;
        stage.settings.target = target;
        stage.settings.range = range;
    }

    // Runs `seconds` of `source`; `onSample` sees each input and output frame.
    void run(double seconds, const Source& source,
             const std::function<void(const Frame& in, const Frame& out)>& onSample = nullptr)
    {
        const long end = position + std::lround(seconds * sampleRate);
        while (position < end)
        {
            stage.configure(stage.settings);
            for (int i = 0; i < hostBlockSize && position < end; ++i, ++position)
            {
                Frame in {};
                source(position, in);
                Frame out = in;
                stage.process(out.data(), channels);
                if (stage.state().sampleCount == 0)
                    readings.push_back({ static_cast<double>(position + 1) / sampleRate, stage.state().loudness, stage.state().currentDb, stage.state().holding });
                if (onSample)
                    onSample(in, out);
            }
        }
    }
};

// A 1 kHz tone on left and right (a quarter period apart): every 100 ms block
// holds a whole number of periods at 48 kHz, so the window reads steadily.
Source stereoTone(double fs, float amplitude)
{
    return [fs, amplitude](long index, Frame& frame) {
        const double phase = twoPi * 1000.0 * static_cast<double>(index) / fs;
        frame[0] = amplitude * static_cast<float>(std::sin(phase));
        frame[1] = amplitude * static_cast<float>(std::cos(phase));
    };
}

// The tone's amplitude at which the stage's own window reads `lufs`.
float toneAmplitudeFor(float lufs)
{
    Driver probe(48000.0, 2, false, -14.0f);
    probe.run(3.0, stereoTone(48000.0, 1.0f));
    return vmkd::dbToGain(lufs - probe.stage.state().loudness);
}

// Least-squares time constant of an exponential approach to `finalDb`.
double fittedTimeConstant(const std::vector<BlockReading>& readings, float finalDb)
{
    double st = 0.0, sy = 0.0, stt = 0.0, sty = 0.0;
    for (const auto& r : readings)
    {
        const double y = std::log(std::fabs(static_cast<double>(finalDb) - r.currentDb));
        st += r.seconds;
        sy += y;
        stt += r.seconds * r.seconds;
        sty += r.seconds * y;
    }
    const double n = static_cast<double>(readings.size());
    const double slope = (n * sty - st * sy) / (n * stt - st * st);
    return -1.0 / slope;
}

TEST(AutoLevel, RidesTowardTheTargetWithinRangeAtItsTimeConstants)
{
    struct Case
    {
        float target;
        float windowSeconds;
        float finalDb;
        double timeConstant;
        int firstRidingBlock; // 1-based: once half the window is measured
    };
    const Case cases[] = {
        { -14.0f, 2.5f, 3.0f, 1.8, 13 },
        { -24.0f, 2.5f, -3.0f, 0.9, 13 },
        { -14.0f, 1.0f, 3.0f, 1.8, 5 },
    };
    const float amplitude = toneAmplitudeFor(-20.0f);
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << "target " << tc.target << ", window " << tc.windowSeconds);
        Driver driver(48000.0, 2, true, tc.target);
        driver.stage.settings.window = tc.windowSeconds;
        double inPower = 0.0, outPower = 0.0;
        driver.run(8.0, stereoTone(48000.0, amplitude), [&](const Frame& in, const Frame& out) {
            if (driver.position < 7 * 48000)
                return;
            inPower += static_cast<double>(in[0]) * in[0] + static_cast<double>(in[1]) * in[1];
            outPower += static_cast<double>(out[0]) * out[0] + static_cast<double>(out[1]) * out[1];
        });
        const auto& readings = driver.readings;
        ASSERT_EQ(readings.size(), 80u);

        for (int k = 0; k + 1 < tc.firstRidingBlock; ++k)
        {
            EXPECT_TRUE(readings[static_cast<size_t>(k)].holding) << "block " << k + 1;
            EXPECT_EQ(readings[static_cast<size_t>(k)].currentDb, 0.0f) << "block " << k + 1;
        }
        const std::vector<BlockReading> riding(readings.begin() + tc.firstRidingBlock - 1,
                                               readings.begin() + tc.firstRidingBlock + 39);
        EXPECT_NEAR(riding.front().loudness, -20.0f, 0.05f);
        EXPECT_FALSE(riding.front().holding);
        EXPECT_NE(riding.front().currentDb, 0.0f);
        for (const auto& r : riding)
            ASSERT_LE(std::fabs(r.currentDb), std::fabs(tc.finalDb)) << "approaches from inside the range";

        const double tau = fittedTimeConstant(riding, tc.finalDb);
        EXPECT_NEAR(tau, tc.timeConstant, 0.05 * tc.timeConstant);
        RecordProperty("fitted_time_constant_s_target" + std::to_string(static_cast<int>(tc.target)),
                       std::to_string(tau));

        // The samples carry the ridden gain: over the last second the output
        // is louder than the input by the gain of the blocks before (the
        // per-sample smoothing lags by 25 ms).
        double meanGainDb = 0.0;
        for (size_t k = 69; k < 79; ++k)
            meanGainDb += readings[k].currentDb / 10.0;
        EXPECT_NEAR(10.0 * std::log10(outPower / inPower), meanGainDb, 0.02);
    }
}

TEST(AutoLevel, HoldsTheGainBelowTheGate)
{
    struct Case
    {
        const char* name;
        double loudLeadInSeconds; // at -20 LUFS before the quiet part
    };
    const Case cases[] = { { "quiet from the start", 0.0 }, { "quiet after a ride down", 4.0 } };
    const float loud = toneAmplitudeFor(-20.0f);
    const float quiet = toneAmplitudeFor(-55.0f);
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        // Without the gate the quiet part would ride up to +3 dB.
        Driver driver(48000.0, 2, true, -24.0f);
        driver.run(tc.loudLeadInSeconds, stereoTone(48000.0, loud));
        const float gainBeforeQuiet = driver.stage.state().currentDb;
        if (tc.loudLeadInSeconds > 0.0)
        {
            ASSERT_LT(gainBeforeQuiet, -1.0f);
        }

        // The loud blocks leave the window within its 2.5 s; from then on nothing moves.
        driver.run(3.0, stereoTone(48000.0, quiet));
        ASSERT_TRUE(driver.stage.state().holding);
        ASSERT_NEAR(driver.stage.state().loudness, -55.0f, 0.05f);
        const float heldDb = driver.stage.state().currentDb;
        EXPECT_LE(heldDb, 3.0f);
        if (tc.loudLeadInSeconds == 0.0)
        {
            EXPECT_EQ(heldDb, 0.0f);
        }

        driver.readings.clear();
        driver.run(4.0, stereoTone(48000.0, quiet));
        for (const auto& r : driver.readings)
        {
            ASSERT_TRUE(r.holding) << r.seconds;
            ASSERT_EQ(r.currentDb, heldDb) << r.seconds;
        }
        // A float one-pole this slow stalls a few ulps per coefficient short of its goal.
        EXPECT_NEAR(driver.stage.state().smoothedGain, vmkd::dbToGain(heldDb), 1e-4f);
    }
}

// Broadband stereo programme with a level that steps every 0.7 s, so that
// a window off by a block would read differently.
Source programme(double fs, unsigned seed)
{
    auto random = std::make_shared<std::mt19937>(seed);
    auto lowPassed = std::make_shared<float>(0.0f);
    return [fs, random, lowPassed](long index, Frame& frame) {
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        const double t = static_cast<double>(index) / fs;
        const float steps[] = { 0.5f, 0.12f, 0.3f };
        const float level = steps[static_cast<int>(t / 0.7) % 3] * (1.0f + 0.3f * static_cast<float>(std::sin(twoPi * 0.4 * t)));
        *lowPassed += 0.2f * (gauss(*random) - *lowPassed);
        const float bass = static_cast<float>(std::sin(twoPi * 80.0 * t));
        frame[0] = level * (0.5f * bass + 0.3f * *lowPassed);
        frame[1] = level * (0.4f * static_cast<float>(std::sin(twoPi * 80.0 * t + 1.0)) + 0.1f * gauss(*random)
                            + 0.2f * static_cast<float>(std::sin(twoPi * 3000.0 * t)));
    };
}

TEST(AutoLevel, WindowLoudnessAgreesWithLibebur128)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(fs);
        // Short-term mode keeps 3 s of audio, enough for a 2.5 s window query.
        // (ebur128_set_max_window would do the same, but in libebur128 1.2.6 it
        // sizes its buffer in samples per millisecond times a thousand: gigabytes.)
        ebur128_state* reference = ebur128_init(2, static_cast<unsigned long>(fs), EBUR128_MODE_S);
        ASSERT_NE(reference, nullptr);

        Driver driver(fs, 2, false, -14.0f);
        int compared = 0;
        const long halfSecond = std::lround(0.5 * fs);
        std::vector<float> pending; // interleaved frames not yet given to the reference
        pending.reserve(static_cast<size_t>(2 * halfSecond));
        driver.run(7.0, programme(fs, 5), [&](const Frame& in, const Frame&) {
            pending.push_back(in[0]);
            pending.push_back(in[1]);
            if ((driver.position + 1) % halfSecond != 0)
                return;
            ebur128_add_frames_float(reference, pending.data(), pending.size() / 2);
            pending.clear();
            if (driver.position + 1 < std::lround(2.5 * fs))
                return;
            ASSERT_EQ(driver.stage.state().sampleCount, 0) << "comparisons fall on block boundaries";
            double expected = 0.0;
            ASSERT_EQ(ebur128_loudness_window(reference, 2500, &expected), EBUR128_SUCCESS);
            EXPECT_NEAR(driver.stage.state().loudness, expected, 0.01) << "at " << driver.position;
            ++compared;
        });
        EXPECT_GT(compared, 0);
        ebur128_destroy(&reference);
    }
}

// Every processed channel counts, and the sum is scaled by 2 / nCh; the
// reference is the same left and right signal read as a stereo pair.
TEST(AutoLevel, ScalesBedsToTheLoudnessOfAStereoPair)
{
    struct Case
    {
        int channels;
        int signalChannels[2]; // where the stereo pair's left and right go
        double expectedOffsetDb;
    };
    const Case cases[] = {
        { 6, { 0, 1 }, 10.0 * std::log10(1.0 / 3.0) },
        { 12, { 0, 1 }, 10.0 * std::log10(1.0 / 6.0) },
        { 12, { 10, 11 }, 10.0 * std::log10(1.0 / 6.0) },
    };
    Driver stereo(48000.0, 2, false, -14.0f);
    stereo.run(3.0, programme(48000.0, 9));
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << tc.channels << " channels, signal on " << tc.signalChannels[0] << " and "
                                          << tc.signalChannels[1]);
        const Source pair = programme(48000.0, 9);
        Driver bed(48000.0, tc.channels, false, -14.0f);
        bed.run(3.0, [&](long index, Frame& frame) {
            Frame lr {};
            pair(index, lr);
            frame[static_cast<size_t>(tc.signalChannels[0])] = lr[0];
            frame[static_cast<size_t>(tc.signalChannels[1])] = lr[1];
        });
        ASSERT_EQ(bed.readings.size(), stereo.readings.size());
        for (size_t k = 0; k < bed.readings.size(); ++k)
            ASSERT_NEAR(bed.readings[k].loudness - stereo.readings[k].loudness, tc.expectedOffsetDb, 1e-3) << k;
    }
}

TEST(AutoLevel, OffPassesTheSignalUntouchedAndKeepsMeasuring)
{
    Driver driver(48000.0, 2, false, -14.0f);
    const long blockLength = driver.stage.blockLength();
    float previous = driver.stage.state().loudness;
    driver.run(2.0, programme(48000.0, 3), [&](const Frame& in, const Frame& out) {
        ASSERT_EQ(in, out);
        const bool blockFinished = driver.position % blockLength == blockLength - 1;
        EXPECT_EQ(driver.stage.state().loudness != previous, blockFinished) << "sample " << driver.position;
        previous = driver.stage.state().loudness;
    });
    EXPECT_EQ(driver.readings.size(), 20u);
    EXPECT_TRUE(driver.stage.state().holding);
    EXPECT_EQ(driver.stage.state().currentDb, 0.0f);
}

// Off returns to unity at the next host block; the window keeps filling, so
// switching on again rides from the first finished block.
TEST(AutoLevel, SwitchingOffAndOnAgainKeepsTheMeasurement)
{
    const float amplitude = toneAmplitudeFor(-20.0f);
    Driver driver(48000.0, 2, true, -14.0f);
    driver.run(3.0, stereoTone(48000.0, amplitude));
    ASSERT_GT(driver.stage.state().currentDb, 0.5f);

    driver.stage.settings.on = false;
    driver.run(2.0, stereoTone(48000.0, amplitude), [](const Frame& in, const Frame& out) { ASSERT_EQ(in, out); });
    EXPECT_EQ(driver.stage.state().currentDb, 0.0f);
    EXPECT_NEAR(driver.stage.state().loudness, -20.0f, 0.05f);

    // Unity until the first block finishes (on its last sample), not the gain
    // that was ridden before the stage went off.
    driver.stage.settings.on = true;
    driver.readings.clear();
    ASSERT_EQ(driver.stage.state().sampleCount, 0);
    const long blockEnd = driver.position + driver.stage.blockLength() - 1;
    driver.run(0.1, stereoTone(48000.0, amplitude), [&](const Frame& in, const Frame& out) {
        if (driver.position < blockEnd)
        {
            ASSERT_EQ(in, out) << driver.position;
        }
    });
    ASSERT_EQ(driver.readings.size(), 1u);
    EXPECT_FALSE(driver.readings[0].holding);
    EXPECT_GT(driver.readings[0].currentDb, 0.0f);
}

// Each block's gain step reaches the samples through a 25 ms one-pole, on
// every processed channel alike.
TEST(AutoLevel, SmoothsEachGainStepOnEveryChannel)
{
    const float amplitude = toneAmplitudeFor(-20.0f);
    Driver driver(48000.0, vmkd::maxChannels, true, -14.0f);
    const Source tone = stereoTone(48000.0, amplitude);
    const Source everyChannel = [&tone](long index, Frame& frame) {
        tone(index, frame);
        frame.fill(frame[1]);
    };
    driver.run(2.0, everyChannel);
    ASSERT_FALSE(driver.stage.state().holding);
    ASSERT_EQ(driver.stage.state().sampleCount, 0) << "starts on a block boundary";

    // Within a block the target stands still; record where the applied gain
    // stands after 25 ms.
    const float before = driver.stage.state().smoothedGain;
    const float target = driver.stage.state().targetGain;
    ASSERT_GT(target - before, 1e-3f);
    // 1200 samples (25 ms) into the block the cosine channel stands near a
    // crest, so the ratio of output to input is well defined.
    const long at25ms = driver.position + 1199;
    float after25ms = 0.0f;
    driver.run(0.09, everyChannel, [&](const Frame& in, const Frame& out) {
        for (size_t c = 1; c < out.size(); ++c)
            ASSERT_EQ(out[c], out[0]);
        if (driver.position == at25ms)
        {
            ASSERT_GT(std::fabs(in[0]), 0.5f * amplitude);
            after25ms = out[0] / in[0];
        }
    });
    ASSERT_NE(after25ms, 0.0f);
    const double coveredFraction = (after25ms - before) / (target - before);
    EXPECT_NEAR(coveredFraction, 1.0 - std::exp(-1.0), 0.02);
}

TEST(AutoLevel, ProcessAndHandOverAllocateAndLockNothing)
{
    Driver driver(48000.0, vmkd::maxChannels, true, -14.0f);
    const Source pair = programme(48000.0, 1);
    const Source everyChannel = [&pair](long index, Frame& frame) {
        pair(index, frame);
        for (size_t c = 2; c < frame.size(); ++c)
            frame[c] = frame[c % 2];
    };
    driver.readings.reserve(64);

    keldra::test::RealtimeGuard guard;
    driver.run(3.0, everyChannel);
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
}

// A new window length only restarts the measurement: the ring was sized for
// the longest window in prepare, so the hand-over may run on the audio thread.
TEST(AutoLevel, ChangingTheWindowAllocatesNothingAndRestartsTheWindow)
{
    Driver driver(48000.0, 2, true, -14.0f);
    driver.run(1.0, stereoTone(48000.0, toneAmplitudeFor(-20.0f)));
    ASSERT_GT(driver.stage.state().blocksFilled, 0);

    for (const float seconds : { 1.0f, static_cast<float>(vmkd::AutoLevel::maxWindowSeconds), 2.5f })
    {
        SCOPED_TRACE(seconds);
        auto settings = driver.stage.settings;
        settings.window = seconds;
        keldra::test::RealtimeGuard guard;
        driver.stage.configure(settings);
        EXPECT_EQ(guard.allocations(), 0u);
        EXPECT_EQ(driver.stage.numBlocks(), vmkd::AutoLevel::blocksForWindow(seconds));
        EXPECT_EQ(driver.stage.state().blocksFilled, 0);
        EXPECT_TRUE(driver.stage.state().holding);
    }
}

// Host blocks of any length, ending anywhere inside the 100 ms blocks, with
// the settings changing between host blocks (a new window restarts the
// measurement): whole blocks come out bit for bit as frame-by-frame feeding
// gives them, and so does every reading. Fed more channels than prepared,
// the extra ones are ridden but not measured.
TEST(AutoLevel, BlocksOfAnyLengthComeOutExactlyAsFrameByFrame)
{
    struct Case
    {
        double sampleRate;
        int prepared, fed;
    };
    const Case cases[] = { { 48000.0, 1, 1 }, { 48000.0, 2, 2 }, { 44100.0, 6, 6 }, { 48000.0, 12, 12 }, { 48000.0, 2, 6 } };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << tc.sampleRate << " Hz, " << tc.prepared << " channels prepared, " << tc.fed
                                          << " fed");
        const int frames = static_cast<int>(8.0 * tc.sampleRate);
        // Noise whose level steps every half second, from loud to below the gate.
        std::mt19937 random(static_cast<unsigned>(tc.fed));
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        const float levelsDb[] = { -12.0f, -30.0f, -6.0f, -70.0f, -20.0f };
        keldra::test::Planar in(static_cast<size_t>(tc.fed), std::vector<float>(static_cast<size_t>(frames)));
        for (int i = 0; i < frames; ++i)
        {
            const float level = vmkd::dbToGain(levelsDb[static_cast<size_t>(2 * i / static_cast<int>(tc.sampleRate)) % 5]);
            for (auto& channel : in)
                channel[static_cast<size_t>(i)] = level * gauss(random);
        }
        const auto lengths = keldra::test::randomBlockLengths(frames, 6000, static_cast<unsigned>(tc.prepared));

        auto handOver = [](vmkd::AutoLevel& stage, size_t block) {
            vmkd::AutoLevel::Settings s;
            s.on = block % 41 != 40;
            s.target = block % 30 < 15 ? -14.0f : -24.0f;
            s.range = block % 50 < 25 ? 3.0f : 6.0f;
            s.window = block % 120 < 100 ? 2.5f : 1.0f;
            stage.configure(s);
        };
        auto run = [&](keldra::test::Feeding feeding, std::vector<float>& readings) {
            vmkd::AutoLevel stage;
            stage.prepare(tc.sampleRate, tc.prepared);
            keldra::test::Planar out = in;
            keldra::test::feedInBlocks(stage, out, lengths, feeding, handOver, [&readings](const vmkd::AutoLevel& ridden) {
                const auto& s = ridden.state();
                readings.insert(readings.end(), { s.loudness, s.wantedDb, s.currentDb, s.targetGain, s.smoothedGain,
                                                  s.holding ? 1.0f : 0.0f, static_cast<float>(s.blocksFilled),
                                                  static_cast<float>(s.sampleCount) });
            });
            return out;
        };
        std::vector<float> readingsFrameByFrame, readingsWholeBlocks;
        const auto frameByFrame = run(keldra::test::Feeding::frameByFrame, readingsFrameByFrame);
        const auto wholeBlocks = run(keldra::test::Feeding::wholeBlocks, readingsWholeBlocks);

        ASSERT_NE(frameByFrame, in) << "the fixture is ridden";
        EXPECT_EQ(keldra::test::firstBitDifference(frameByFrame, wholeBlocks), -1);
        EXPECT_EQ(readingsFrameByFrame, readingsWholeBlocks);
    }
}

} // namespace

} // namespace keldra::test
