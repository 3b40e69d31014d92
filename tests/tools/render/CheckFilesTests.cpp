// --check: files made to pass and to fail each rule of a profile are judged
// so, measured as they are, with nothing written and an exit status that
// tells a script whether every file passed.

#include "tools/render/RenderToolFixture.h"
#include "dsp/DspMath.h"

#include "render/ExitStatus.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace keldra::test
{

namespace
{

constexpr int rate = 48000;

// A stereo 997 Hz sine: at a peak of A dBFS it reads A LUFS (the K-weighting
// and the two channels make up for a sine's 3 dB below its peak).
Audio sine(double peakDbfs, double seconds = 6.0)
{
    auto audio = silentAudio(2, rate, static_cast<sf_count_t>(seconds * rate));
    const double amplitude = std::pow(10.0, peakDbfs / 20.0);
    for (sf_count_t i = 0; i < audio.frames(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.at(i, c) = static_cast<float>(amplitude * std::sin(2.0 * vmkd::pi * 997.0 * static_cast<double>(i) / rate));
    return audio;
}

// Once a second, 48 samples of a quarter-rate sine at 45 degrees: its samples
// sit at +-`sample`, its peaks between them 3 dB higher.
Audio withInterSamplePeaks(Audio audio, float sample)
{
    for (sf_count_t second = 1; second < audio.frames() / rate; ++second)
        for (sf_count_t i = 0; i < 48; ++i)
            for (int c = 0; c < 2; ++c)
                audio.at(second * rate + i, c) = (i % 4 < 2 ? sample : -sample);
    return audio;
}

// Runs of `length` samples at full scale in one channel, once a second.
Audio withFullScaleRuns(Audio audio, sf_count_t length)
{
    for (sf_count_t second = 1; second < audio.frames() / rate; ++second)
        for (sf_count_t i = 0; i < length; ++i)
            audio.at(second * rate + 1000 + i, 1) = -1.0f;
    return audio;
}

class CheckFilesTest : public RenderToolTest
{
};

TEST_F(CheckFilesTest, FilesMadeToPassAndToFailEachRuleAreJudgedSo)
{
    struct Case
    {
        const char* file;
        Audio audio;
        std::map<std::string, bool> passes; // rule -> verdict
    };
    const Case cases[] = {
        { "on-target.wav", sine(-14.0), { { "integratedLoudness", true }, { "truePeak", true }, { "clippedRuns", true } } },
        { "just-inside.wav", sine(-13.1), { { "integratedLoudness", true }, { "truePeak", true }, { "clippedRuns", true } } },
        { "too-loud.wav", sine(-12.0), { { "integratedLoudness", false }, { "truePeak", true }, { "clippedRuns", true } } },
        { "too-quiet.wav", sine(-16.0), { { "integratedLoudness", false }, { "truePeak", true }, { "clippedRuns", true } } },
        // Sample peaks at -1.9 dBFS, true peaks over 0 dBTP.
        { "inter-sample-peaks.wav", withInterSamplePeaks(sine(-14.0), 0.8f),
          { { "integratedLoudness", true }, { "truePeak", false }, { "clippedRuns", true } } },
        { "clipped.wav", withFullScaleRuns(sine(-14.0), 5),
          { { "integratedLoudness", true }, { "truePeak", false }, { "clippedRuns", false } } },
        // Single full-scale samples and pairs are peaks, not clipping.
        { "full-scale-pairs.wav", withFullScaleRuns(sine(-14.0), 2),
          { { "integratedLoudness", true }, { "truePeak", false }, { "clippedRuns", true } } },
        { "silent.wav", silentAudio(2, rate, 3 * rate),
          { { "integratedLoudness", false }, { "truePeak", true }, { "clippedRuns", true } } },
    };
    for (const auto& c : cases)
        writeAudio(at(c.file), c.audio, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    const auto fixtures = filesInWork();

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const auto run = render({ "--check", c.file, "--deliver", "streaming", "--json" });
        bool allPass = true;
        for (const auto& [rule, passes] : c.passes)
            allPass = allPass && passes;
        EXPECT_EQ(run.exitCode, allPass ? keldra::render::exitSuccess : keldra::render::exitCheckFailed) << run.err;
        const auto report = nlohmann::json::parse(run.out);
        const auto& verdict = report["files"][0]["verdict"];
        EXPECT_EQ(verdict["passed"], allPass);
        ASSERT_EQ(verdict["rules"].size(), c.passes.size());
        for (const auto& rule : verdict["rules"])
            EXPECT_EQ(rule["passed"], c.passes.at(rule["rule"].get<std::string>())) << rule;
        EXPECT_EQ(report["allPassed"], allPass);
    }
    EXPECT_EQ(filesInWork(), fixtures) << "--check wrote something";
}

// A steady sine at -30 dBFS with one second at -20 in the middle: the
// 400 ms window fits inside the loud second, the 3 s window holds it and two
// quiet seconds, 10 log10((1 x 0.01 + 2 x 0.001) / 3) = -23.98 LUFS.
TEST_F(CheckFilesTest, FiguresAreThoseOfTheFileAsItIs)
{
    auto burst = sine(-30.0, 8.0);
    const auto loud = sine(-20.0, 8.0);
    for (sf_count_t i = 4 * rate; i < 5 * rate; ++i)
        for (int c = 0; c < 2; ++c)
            burst.at(i, c) = loud.samples[static_cast<size_t>(2 * i + c)];
    writeAudio(at("burst.wav"), burst);
    writeAudio(at("runs.wav"), withFullScaleRuns(sine(-20.0), 4), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto run = render({ "--check", "burst.wav", "runs.wav", "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto files = nlohmann::json::parse(run.out)["files"];
    const auto& b = files[0];
    EXPECT_TRUE(b["verdict"].is_null());
    EXPECT_NEAR(b["maximumMomentaryLufs"].get<double>(), -20.0, 0.05);
    EXPECT_NEAR(b["maximumShortTermLufs"].get<double>(), -23.98, 0.05);
    EXPECT_NEAR(b["samplePeakDbfs"].get<double>(), -20.0, 0.01);
    EXPECT_NEAR(b["truePeakDbtp"].get<double>(), -20.0, 0.05);
    EXPECT_NEAR(b["peakToLoudnessRatioDb"].get<double>(), b["truePeakDbtp"].get<double>() - b["integratedLufs"].get<double>(),
                1e-9);
    EXPECT_EQ(b["clippedRuns"], 0);
    EXPECT_EQ(b["frames"], 8 * rate);

    const auto& r = files[1];
    EXPECT_NEAR(r["samplePeakDbfs"].get<double>(), 0.0, 1e-3);
    EXPECT_EQ(r["clippedRuns"], 5);
    EXPECT_EQ(r["longestClippedRun"], 4);
}

TEST_F(CheckFilesTest, ExitStatusSaysWhetherEveryFilePassed)
{
    writeAudio(at("good.wav"), sine(-23.0));
    writeAudio(at("loud.wav"), sine(-18.0));
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> said; // on stdout
    };
    const Case cases[] = {
        { { "--check", "good.wav", "--deliver", "ebu-r128" }, 0, { "good.wav", "pass", "passes ebu-r128" } },
        { { "--check", "good.wav", "loud.wav", "--deliver", "ebu-r128" }, 6, { "loud.wav", "FAIL", "fails ebu-r128" } },
        { { "--check", "loud.wav", "good.wav" }, 0, { "integrated", "momentary max", "short-term max", "loudness range",
                                                      "true peak", "sample peak", "clipped runs", "PLR" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        const auto run = render(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        for (const auto& part : c.said)
            EXPECT_NE(run.out.find(part), std::string::npos) << part << " missing in:\n" << run.out;
    }
}

} // namespace

} // namespace keldra::test
