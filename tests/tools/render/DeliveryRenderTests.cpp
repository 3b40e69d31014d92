// --deliver end to end: every profile's master, measured here with libebur128
// on the file the tool wrote (decoded, for the lossy containers), lands within
// the profile's loudness tolerance and at or under its true-peak maximum, on
// generated programmes and on real mixes.

#include "support/RealMixes.h"
#include "tools/render/RenderProgrammes.h"
#include "tools/render/RenderToolFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace keldra::test
{

namespace
{

// What each receiver asks for, as the delivery specifications state it; the
// loudness window is how close the master must land (the renderer aims
// within 0.05 LU, so the music services get a tenth of an LU).
struct ProfileExpectation
{
    const char* name;
    double targetLufs;
    double toleranceLu;
    double truePeakMaximumDbtp;
};
constexpr ProfileExpectation profiles[] = {
    { "streaming", -14.0, 0.1, -1.0 }, { "apple", -16.0, 0.1, -1.0 }, { "ebu-r128", -23.0, 0.5, -1.0 },
    { "atsc-a85", -24.0, 2.0, -2.0 },  { "podcast", -16.0, 1.0, -1.0 },
};

// gtest names a case by its profile.
void PrintTo(const ProfileExpectation& profile, std::ostream* out) { *out << profile.name; }

struct Programme
{
    std::string name;
    Audio audio;
};

// Quiet and loud, steady and dynamic, and where the machine has them two real
// mixes: one whose peaks stand far above its loudness, one dense.
std::vector<Programme> deliveryProgrammes()
{
    std::vector<Programme> programmes { { "quiet", scaledDemo(-8.0) },
                                        { "loud", scaledDemo(6.0) },
                                        { "dynamic", dynamicProgramme() } };
    for (const auto& [song, start] : { std::pair { "hr-domina-hunting.ogg", 20.0 }, std::pair { "hr3-jungle.ogg", 40.0 } })
    {
        const std::string path = realMixFolder().empty() ? "" : realMixFolder() + "/" + song;
        auto audio = path.empty() ? Audio {} : realMixAudio(path, start, 8.0);
        if (audio.channels == 2)
            programmes.push_back({ song, std::move(audio) });
    }
    return programmes;
}

nlohmann::json parsedReport(const ToolRun& run)
{
    nlohmann::json report;
    EXPECT_NO_THROW(report = nlohmann::json::parse(run.out)) << run.out << run.err;
    return report;
}

class DeliveryRenderTest : public RenderToolTest, public testing::WithParamInterface<ProfileExpectation>
{
};

TEST_P(DeliveryRenderTest, MastersLandWithinTheProfileOnGeneratedProgrammesAndRealMixes)
{
    const auto& profile = GetParam();
    for (const auto& p : deliveryProgrammes())
    {
        SCOPED_TRACE(p.name);
        writeAudio(at("in.wav"), p.audio);
        const auto run = render({ "in.wav", "-o", "out.wav", "--json", "--deliver", profile.name });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto [loudness, truePeak] = measureStereo(readAudio(at("out.wav")));
        EXPECT_NEAR(loudness, profile.targetLufs, profile.toleranceLu);
        EXPECT_LE(truePeak, profile.truePeakMaximumDbtp);

        const auto report = parsedReport(run);
        const auto& delivery = report["delivery"];
        EXPECT_EQ(delivery["profile"], profile.name);
        EXPECT_EQ(delivery["passed"], true);
        EXPECT_EQ(report["target"]["lufs"].get<double>(), profile.targetLufs);
        // The verdict is the written file's, as measured here.
        EXPECT_EQ(report["written"]["decoded"], false);
        EXPECT_NEAR(report["written"]["truePeakDbtp"].get<double>(), truePeak, 1e-6);
        EXPECT_NEAR(report["written"]["integratedLufs"].get<double>(), loudness, 1e-6);
        EXPECT_LE(delivery["ceilingDb"].get<double>(), profile.truePeakMaximumDbtp);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProfile, DeliveryRenderTest, testing::ValuesIn(profiles),
                         [](const testing::TestParamInfo<ProfileExpectation>& param) {
                             std::string name = param.param.name;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

class DeliveryLeverTest : public RenderToolTest
{
};

// With the detector on sample peaks alone and nothing before the limiter to
// tame the peaks, the first master's true peak overshoots the ceiling: the
// ceiling comes down and the trim is searched again until the written file
// passes.
TEST_F(DeliveryLeverTest, CeilingComesDownUntilTheWrittenTruePeakPasses)
{
    KELDRA_REQUIRE_REAL_MIXES();
    writeAudio(at("in.wav"), realMixAudio(realMixFolder() + "/hr-domina-hunting.ogg", 10.0, 10.0));
    const auto run = render({ "in.wav", "-o", "out.wav", "--json", "--deliver", "streaming", "--set", "compOn=0",
                              "--set", "deqOn=0", "--set", "limTruePeak=OFF" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto [loudness, truePeak] = measureStereo(readAudio(at("out.wav")));
    EXPECT_NEAR(loudness, -14.0, 0.1);
    EXPECT_LE(truePeak, -1.0);

    const auto report = parsedReport(run);
    const auto& rounds = report["delivery"]["rounds"];
    ASSERT_GE(rounds.size(), 2u) << report["delivery"];
    EXPECT_GT(rounds[0]["truePeakDbtp"].get<double>(), -1.0);
    EXPECT_EQ(rounds[0]["ceilingDb"].get<double>(), -1.0);
    EXPECT_LT(report["delivery"]["ceilingDb"].get<double>(), -1.0);
    EXPECT_EQ(report["parameters"]["limTruePeak"]["text"], "OFF") << "the --set wins over the profile's 4x";
}

TEST_F(DeliveryLeverTest, SetAfterTheProfileWinsAndTheFileStillPasses)
{
    writeAudio(at("in.wav"), scaledDemo(6.0));
    const auto run = render({ "in.wav", "-o", "out.wav", "--json", "--deliver", "ebu-r128", "--set", "limCeiling=-2.5" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto report = parsedReport(run);
    EXPECT_NEAR(report["parameters"]["limCeiling"]["value"].get<double>(), -2.5, 1e-6);
    EXPECT_LE(report["delivery"]["ceilingDb"].get<double>(), -2.5 + 1e-6);
    const auto [loudness, truePeak] = measureStereo(readAudio(at("out.wav")));
    EXPECT_NEAR(loudness, -23.0, 0.5);
    EXPECT_LE(truePeak, -2.5 + 0.2) << "the ceiling set holds, within the detector's overshoot";
}

// MP3 and Opus re-create peaks the encoder's filters smeared: the verdict is
// taken on the decoded file, as a player hears it.
TEST_F(DeliveryLeverTest, LossyMastersDecodeAtOrUnderTheProfilesMaximum)
{
    std::vector<Programme> programmes { { "loud demo", scaledDemo(6.0) } };
    if (! realMixPaths().empty())
        programmes.push_back({ "real mix at 48 kHz", realMixAudio(realMixFolder() + "/hr3-desert.ogg", 30.0, 8.0, 0.0, 48000.0) });
    for (const auto& p : programmes)
        for (const char* name : { "out.mp3", "out.opus", "out.ogg" })
        {
            SCOPED_TRACE(p.name + " to " + name);
            writeAudio(at("in.wav"), p.audio);
            const auto run = render({ "in.wav", "-o", name, "--json", "--deliver", "streaming", "--set", "compOn=0" });
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const auto decoded = readAudio(at(name));
            ASSERT_EQ(decoded.sampleRate, 48000);
            const auto [loudness, truePeak] = measureStereo(decoded);
            EXPECT_NEAR(loudness, -14.0, 0.1);
            EXPECT_LE(truePeak, -1.0);
            const auto report = parsedReport(run);
            EXPECT_EQ(report["written"]["decoded"], true);
            EXPECT_NEAR(report["written"]["truePeakDbtp"].get<double>(), truePeak, 1e-6);
            EXPECT_EQ(report["delivery"]["passed"], true);
        }
}

// Whatever this machine's libsndfile was built with: a lossy container it
// writes comes out, one it cannot is refused by name before anything runs.
TEST_F(DeliveryLeverTest, EveryLossyContainerIsWrittenOrRefusedByName)
{
    writeAudio(at("in.wav"), scaledDemo(0.0));
    const struct
    {
        const char* option;
        const char* name;
        int format;
    } lossy[] = { { "mp3", "MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
                  { "ogg", "Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS },
                  { "opus", "Ogg Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS } };
    for (const auto& c : lossy)
    {
        SCOPED_TRACE(c.option);
        SF_INFO plain {};
        plain.channels = 2;
        plain.samplerate = 48000;
        plain.format = c.format;
        const bool writable = sf_format_check(&plain) == SF_TRUE;
        const auto fixtures = filesInWork();
        const auto run = render({ "in.wav", "-o", "out", "--format", c.option, "-q" });
        if (writable)
        {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(readAudio(at("out")).format & SF_FORMAT_TYPEMASK, c.format & SF_FORMAT_TYPEMASK);
            fs::remove(at("out"));
        }
        else
        {
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_NE(run.err.find(std::string("cannot write ") + c.name), std::string::npos) << run.err;
        }
        EXPECT_EQ(filesInWork(), fixtures);
    }
}

} // namespace

} // namespace keldra::test
