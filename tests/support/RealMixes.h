#pragma once

#include <string>
#include <vector>

namespace keldra::test
{

// Real mixes for the tests that judge what users hear: the music of Debian's
// hyperrogue-music package (Ogg Vorbis, 44.1 kHz stereo), which
// tools/install-deps.sh installs. KELDRA_REAL_MIX_DIR points elsewhere.
struct RealMix
{
    std::string name;                      // file name without its folder
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;

    size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// The folder that holds the mixes; empty when it is missing.
std::string realMixFolder();

// Every mix in that folder, sorted by name; empty when there is none.
std::vector<std::string> realMixPaths();

// Up to `seconds` of the mix from `startSeconds`, decoded with libsndfile and,
// where `sampleRate` differs from the file's, resampled by libsoxr at its
// highest quality. An unreadable file gives a mix with no channels.
RealMix loadRealMix(const std::string& path, double startSeconds, double seconds, double sampleRate = 0.0);

} // namespace keldra::test

// Skips the calling test, with the reason, on a machine without the mixes.
#define KELDRA_REQUIRE_REAL_MIXES()                                                                     \
    do                                                                                                  \
    {                                                                                                   \
        if (keldra::test::realMixPaths().empty())                                                       \
            GTEST_SKIP() << "no real mixes: install hyperrogue-music (tools/install-deps.sh)";          \
    } while (false)
