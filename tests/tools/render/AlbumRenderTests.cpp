// --album: one output trim for a set of songs, so that the album measured as
// one programme meets the target while each song keeps its loudness against
// the others, as far as the limiter leaves them alone.

#include "support/RealMixes.h"
#include "tools/render/RenderProgrammes.h"
#include "tools/render/RenderToolFixture.h"

#include <ebur128.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace keldra::test
{

namespace
{

// Only the limiter acts, so that a song's level follows the trim wherever the
// limiter rests.
const std::vector<std::string> limiterOnly { "--set", "deClip=off", "--set", "deqOn=off", "--set", "compOn=off",
                                             "--set", "alOn=off" };

// libebur128's own: each file, and all of them as one programme.
struct AlbumLoudness
{
    // One value for each song in input order, so index i here matches index i of the audio and of
    // the tool's report.
    std::vector<double> songs;
    double album = 0.0;
};

// Measures every song in a state of its own, then reads the album from all the states together.
// The gate then works on the blocks of the whole set, so the album figure is not an average of the
// songs' figures. The states are set up for two channels, so each song must be stereo.
AlbumLoudness measureAlbum(const std::vector<Audio>& songs)
{
    AlbumLoudness loudness;
    std::vector<ebur128_state*> states;
    for (const auto& song : songs)
    {
        auto* state = ebur128_init(2, static_cast<unsigned long>(song.sampleRate), EBUR128_MODE_I);
        ebur128_add_frames_float(state, song.samples.data(), static_cast<size_t>(song.frames()));
        double value = 0.0;
        ebur128_loudness_global(state, &value);
        loudness.songs.push_back(value);
        // Kept alive after the song's own reading, because the album reading below needs the
        // blocks of every state.
        states.push_back(state);
    }
    ebur128_loudness_global_multiple(states.data(), states.size(), &loudness.album);
    for (auto* state : states)
        ebur128_destroy(&state);
    return loudness;
}

struct AlbumCase
{
    std::string name;
    std::array<Audio, 3> songs;
};

// The cases share one shape: three songs at clearly different levels, so that a render that
// levelled them would show. The real songs join only where the mixes are present; the demo case
// runs everywhere.
std::vector<AlbumCase> albums()
{
    std::vector<AlbumCase> cases { { "demo at three levels", { scaledDemo(-4.0), scaledDemo(-9.0), scaledDemo(-15.0) } } };
    if (! realMixPaths().empty())
    {
        const auto folder = realMixFolder() + "/";
        cases.push_back({ "three real songs",
                          { realMixAudio(folder + "hr3-caves.ogg", 20.0, 8.0, -3.0),
                            realMixAudio(folder + "hr-savino-ocean.ogg", 20.0, 8.0, -9.0),
                            realMixAudio(folder + "hr3-laboratory.ogg", 20.0, 8.0, -14.0) } });
    }
    return cases;
}

class AlbumRenderTest : public RenderToolTest
{
};

// Named for the sanitizer run of the cross-thread tests: the songs of an
// album render side by side in the tool.
class AlbumConcurrencyTest : public RenderToolTest
{
};

// Renders each set with one target and checks three things: the album's loudness, the agreement of
// the report with libebur128, and the loudness differences between songs before and after.
TEST_F(AlbumRenderTest, AlbumMeetsTheTargetAndSongsKeepTheirDifferences)
{
    const char* names[] = { "one.wav", "two.wav", "three.wav" };
    for (const auto& album : albums())
    {
        SCOPED_TRACE(album.name);
        // The cases reuse the same three file names, so a master left from the case before could
        // pass for one of this case.
        fs::remove_all(at("masters"));
        fs::create_directory(at("masters"));
        std::vector<Audio> inputs(album.songs.begin(), album.songs.end());
        for (size_t i = 0; i < 3; ++i)
            writeAudio(at(names[i]), inputs[i]);
        const auto run = render(joined({ names[0], names[1], names[2], "--album", "--target", "-16", "-o", "masters",
                                         "--json" },
                                       limiterOnly));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<Audio> outputs;
        for (const auto* name : names)
            outputs.push_back(readAudio(at("masters/" + std::string(name))));
        // Both sides are measured from audio by the same function, the outputs as read back from
        // disk, so the comparison does not lean on the tool's own figures.
        const auto before = measureAlbum(inputs), after = measureAlbum(outputs);
        EXPECT_NEAR(after.album, -16.0, 0.1);

        const auto report = nlohmann::json::parse(run.out);
        ASSERT_EQ(report["files"].size(), 3u);
        EXPECT_NEAR(report["album"]["output"]["integratedLufs"].get<double>(), after.album, 1e-6);
        for (size_t i = 0; i < 3; ++i)
        {
            const auto& song = report["files"][i];
            EXPECT_EQ(song["target"]["trimDb"], report["album"]["trimDb"]) << "one trim for every song";
            // Past 1 dB of reduction a song's level no longer follows the trim, so it is left out
            // of the pairs here and, as the second song of a pair, below.
            if (song["stages"]["limLargestReductionDb"].get<double>() > 1.0)
                continue; // the limiter worked hard on it
            // Running j below i takes each pair once: 1-0, 2-0 and 2-1.
            for (size_t j = 0; j < i; ++j)
            {
                if (report["files"][j]["stages"]["limLargestReductionDb"].get<double>() > 1.0)
                    continue;
                // With songs that measure 5 LU apart before the render, anything from 4.8 to 5.2
                // LU after it passes.
                EXPECT_NEAR(after.songs[i] - after.songs[j], before.songs[i] - before.songs[j], 0.2)
                    << names[i] << " against " << names[j];
            }
        }
    }
}

TEST_F(AlbumConcurrencyTest, ReportListsEverySongAndTheAlbum)
{
    writeAudio(at("a.wav"), scaledDemo(-3.0));
    writeAudio(at("b.wav"), scaledDemo(-12.0));
    fs::create_directory(at("masters"));
    const auto run = render({ "a.wav", "b.wav", "--album", "--deliver", "ebu-r128", "-o", "masters" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* part : { "album of 2 songs", "a.wav", "b.wav", "masters/a.wav", "masters/b.wav", "album: in",
                              "target -23.0 LUFS", "delivery ebu-r128: passes" })
        EXPECT_NE(run.out.find(part), std::string::npos) << part << " missing in:\n" << run.out;
    const auto [loudnessA, peakA] = measureStereo(readAudio(at("masters/a.wav")));
    const auto [loudnessB, peakB] = measureStereo(readAudio(at("masters/b.wav")));
    EXPECT_LE(std::max(peakA, peakB), -1.0);
    // The inputs are set 9 dB apart. The full chain runs here, without the limiter-only settings,
    // so its dynamics may close the gap by up to 1 dB.
    EXPECT_GT(loudnessA - loudnessB, 8.0) << "the quiet song stays quiet";
}

// The target lies far above two very quiet songs. The exit code is 3, and the empty folder shows
// that the album fails as a whole: no song and no temporary file stays behind.
TEST_F(AlbumRenderTest, AlbumOutOfReachWritesNoSong)
{
    writeAudio(at("a.wav"), scaledDemo(-40.0));
    writeAudio(at("b.wav"), scaledDemo(-45.0));
    fs::create_directory(at("masters"));
    const auto run = render(joined({ "a.wav", "b.wav", "--album", "--target", "-6", "-o", "masters" }, limiterOnly));
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("cannot reach -6.0 LUFS"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(at("masters")));
}

} // namespace

} // namespace keldra::test
