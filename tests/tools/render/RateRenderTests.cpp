// --rate: the input is resampled before the processor, so the processor, its
// ceiling and its meters work at the delivered rate, and what is written
// there holds the ceiling: by libebur128 and by a band-limited reference at
// the output rate.

#include "support/TruePeakReference.h"
#include "dsp/DspMath.h"
#include "support/RealMixes.h"
#include "tools/render/RenderProgrammes.h"
#include "tools/render/RenderToolFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace keldra::test
{

namespace
{

// Kick-like low thumps under a bright 15 kHz line, far above any ceiling: the
// limiter works hard, and the line's inter-sample peaks move when the rate
// changes.
Audio brightBursts(int rate, double seconds)
{
    auto audio = silentAudio(2, rate, static_cast<sf_count_t>(seconds * rate));
    for (sf_count_t i = 0; i < audio.frames(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double beat = std::fmod(t, 0.5);
        const double thump = 1.2 * std::exp(-beat * 12.0) * std::sin(2.0 * vmkd::pi * 55.0 * beat);
        const double line = 0.5 * std::sin(2.0 * vmkd::pi * 15000.0 * t) * (std::fmod(t, 1.0) < 0.3 ? 1.0 : 0.2);
        audio.at(i, 0) = static_cast<float>(thump + line);
        audio.at(i, 1) = static_cast<float>(thump - 0.8 * line);
    }
    return audio;
}

struct RateCase
{
    std::string name;
    Audio audio;
};

std::vector<RateCase> rateCases()
{
    std::vector<RateCase> cases { { "bright bursts at 48 kHz", brightBursts(48000, 6.0) },
                                  { "bright bursts at 96 kHz", brightBursts(96000, 6.0) },
                                  { "demo at 48 kHz", scaledDemo(6.0) } };
    if (! realMixPaths().empty())
        cases.push_back({ "real mix at 96 kHz",
                          realMixAudio(realMixFolder() + "/hr3-hell.ogg", 30.0, 6.0, 3.0, 96000.0) });
    return cases;
}

class RateRenderTest : public RenderToolTest
{
};

TEST_F(RateRenderTest, DeliveredAt44100TheCeilingHoldsAtTheOutputRate)
{
    for (const auto& c : rateCases())
    {
        SCOPED_TRACE(c.name);
        writeAudio(at("in.wav"), c.audio);
        const auto run = render({ "in.wav", "-o", "out.wav", "--rate", "44100", "--deliver", "streaming", "--json" });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto output = readAudio(at("out.wav"));
        EXPECT_EQ(output.sampleRate, 44100);
        EXPECT_EQ(output.frames(), std::llround(static_cast<double>(c.audio.frames()) * 44100.0 / c.audio.sampleRate));
        const auto [loudness, truePeak] = measureStereo(output);
        EXPECT_NEAR(loudness, -14.0, 0.1);
        EXPECT_LE(truePeak, -1.0);
        const double reference = truePeak16xDb(output.samples, 2);
        EXPECT_LE(reference, -1.0 + 0.05) << "16x band-limited peak; libebur128 reads " << truePeak;

        const auto report = nlohmann::json::parse(run.out);
        EXPECT_EQ(report["sampleRate"], 44100.0);
        EXPECT_EQ(report["sourceSampleRate"], static_cast<double>(c.audio.sampleRate));
        // The processor ran at 44.1 kHz: 88 samples of look-ahead and the chain's 128.
        EXPECT_EQ(report["latencySamples"], 216);
    }
}

TEST_F(RateRenderTest, ResampledOutputDoesNotDependOnTheBlockSize)
{
    writeAudio(at("in.wav"), brightBursts(96000, 2.0));
    for (const char* block : { "64", "4096" })
    {
        const auto run = render({ "in.wav", "-o", std::string("out-") + block + ".wav", "--rate", "44100", "--block", block,
                                  "-q" });
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    expectSameSamples(readAudio(at("out-64.wav")), readAudio(at("out-4096.wav")));
}

TEST_F(RateRenderTest, SixteenBitOutputAtAnotherRateKeepsItsDither)
{
    // Digital silence comes out of the processor as zeros; only dither can
    // move a 16-bit code.
    writeAudio(at("silence.wav"), silentAudio(2, 48000, 48000));
    const auto nonZero = [](const Audio& audio) {
        return std::count_if(audio.samples.begin(), audio.samples.end(), [](float s) { return s != 0.0f; });
    };
    ASSERT_EQ(render({ "silence.wav", "-o", "dithered.wav", "--rate", "44100", "--bits", "16", "-q" }).exitCode, 0);
    ASSERT_EQ(render({ "silence.wav", "-o", "rounded.wav", "--rate", "44100", "--bits", "16", "--no-dither", "-q" }).exitCode,
              0);
    const auto dithered = readAudio(at("dithered.wav"));
    EXPECT_EQ(dithered.sampleRate, 44100);
    EXPECT_EQ(dithered.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_GT(nonZero(dithered), static_cast<long>(dithered.samples.size() / 10));
    EXPECT_EQ(nonZero(readAudio(at("rounded.wav"))), 0);
}

} // namespace

} // namespace keldra::test
