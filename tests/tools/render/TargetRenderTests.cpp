// --target end to end: the tool masters programmes of different character to
// delivery loudnesses, measured here with libebur128 on the files it wrote.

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

// A click every second in silence: nearly all blocks are gated away, and what
// is left is far below any ceiling-bound loudness.
Audio sparseProgramme()
{
    auto audio = silentAudio(2, 48000, 6 * 48000);
    // Each click is 48 frames, 1 ms at 48 kHz, and flips its sign on every frame, so it adds up to
    // zero and leaves no DC offset.
    for (sf_count_t second = 0; second < 6; ++second)
        for (sf_count_t i = 0; i < 48; ++i)
            for (int c = 0; c < 2; ++c)
                audio.at(second * 48000 + i, c) = (i % 2 == 0 ? 0.5f : -0.5f);
    return audio;
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class TargetRenderTest : public RenderToolTest
{
};

TEST_F(TargetRenderTest, QuietLoudAndDynamicProgrammesReachEachTargetUnderTheCeiling)
{
    // The dynamic programme's chorus, driven by the largest trim (+10 dB),
    // reads about -9.05 LUFS with its peaks held under the ceiling, so its
    // loudest target is -9.5.
    struct Programme
    {
        const char* name;
        Audio audio;
        double loudestTarget;
    };
    const Programme programmes[] = {
        { "quiet", scaledDemo(-6.0), -9.0 },
        { "loud", scaledDemo(5.0), -9.0 },
        { "dynamic", dynamicProgramme(), -9.5 },
    };
    constexpr double ceilingDb = -1.0;
    const float ceiling = static_cast<float>(std::pow(10.0, ceilingDb / 20.0));
    for (const auto& p : programmes)
    {
        writeAudio(at(std::string(p.name) + ".wav"), p.audio);
        for (const double target : { p.loudestTarget, -14.0, -23.0 })
        {
            SCOPED_TRACE(testing::Message() << p.name << " to " << target << " LUFS");
            const auto run = render({ std::string(p.name) + ".wav", "-o", "out.wav", "--json", "--target",
                                      std::to_string(target), "--set", "limCeiling=" + std::to_string(ceilingDb) });
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const auto output = readAudio(at("out.wav"));
            const auto [loudness, truePeak] = measureStereo(output);
            EXPECT_NEAR(loudness, target, 0.1);
            EXPECT_LE(samplePeak(output), ceiling);

            nlohmann::json report;
            ASSERT_NO_THROW(report = nlohmann::json::parse(run.out)) << run.out;
            const auto& t = report["target"];
            EXPECT_EQ(t["lufs"].get<double>(), target);
            EXPECT_NEAR(report["output"]["integratedLufs"].get<double>(), loudness, 1e-6);
            ASSERT_GE(t["renders"].get<int>(), 1);
            EXPECT_EQ(t["attempts"].size(), t["renders"].get<size_t>());
            // The file is the last render of the search, made with the trim reported.
            const auto& last = t["attempts"].back();
            EXPECT_EQ(last["trimDb"], t["trimDb"]);
            EXPECT_EQ(last["attenuationDb"], t["attenuationDb"]);
            EXPECT_NEAR(last["integratedLufs"].get<double>(), loudness, 1e-6);
            EXPECT_EQ(report["parameters"].contains("limOutput"), false);
        }
    }
}

TEST_F(TargetRenderTest, UnreachableTargetFailsWithItsReasonAndWritesNothing)
{
    writeAudio(at("sparse.wav"), sparseProgramme());
    // Taken after the input is written, so the comparison at the end catches the output, the
    // trace, the plot and any temporary file alike.
    const auto fixtures = filesInWork();
    const auto run = render({ "sparse.wav", "-o", "out.wav", "--target", "-3", "--meters", "trace.jsonl", "--plot",
                              "plot.png" });
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("cannot reach -3.0 LUFS: at the largest output trim (+10.0 dB) the output reads"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(filesInWork(), fixtures) << "output or temporary file left behind";
}

// Each case must be refused with exit code 2, not the 3 of a search that fails, and without an
// output file.
TEST_F(TargetRenderTest, TargetRefusesSettingsWhereTheTrimCannotAct)
{
    writeAudio(at("in.wav"), dynamicProgramme());
    writeAudio(at("mono.wav"), silentAudio(1, 48000, 48000));
    const std::vector<std::string> cases[] = {
        { "in.wav", "--set", "limOn=off" },
        { "in.wav", "--set", "bypass=on" },
        { "in.wav", "--set", "deltaListen=on" },
        { "mono.wav" },
    };
    for (const auto& args : cases)
    {
        // The last argument tells the cases apart: the setting at fault, or the mono file.
        SCOPED_TRACE(args.back());
        const auto run = render(joined(args, { "-o", "out.wav", "--target", "-14" }));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("--target works through the limiter's output trim"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(at("out.wav")));
    }
}

} // namespace

} // namespace keldra::test
