#include "Lv2TestHost.h"

#include "support/FloatWav.h"
#include "support/RealMixes.h"
#include "support/ShellCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

// lilv's own command-line tools run the built bundle: lv2apply processes a
// file with it as keldra-render does, lv2bench times it.
namespace keldra::test
{
namespace
{
namespace fs = std::filesystem;

struct ScratchFolder
{
    fs::path path = [] {
        std::string pattern = (fs::temp_directory_path() / "keldra-lilv-tools-XXXXXX").string();
        return fs::path(::mkdtemp(pattern.data()) != nullptr ? pattern : std::string());
    }();
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};
} // namespace

// A real mix through lv2apply, with four controls set on its command line,
// is keldra-render's rendering of it with the same settings, sample for
// sample, once the latency lv2apply leaves in is taken out.
TEST(LilvTools, Lv2applyProcessesAFileAsKeldraRenderDoes)
{
    KELDRA_REQUIRE_REAL_MIXES();
    ScratchFolder scratch;
    const auto mix = loadRealMix(realMixPaths().back(), 40.0, 6.0, 48000.0);
    const auto input = scratch.path / "mix.wav";
    ASSERT_TRUE(writeFloatWav(input.string(), mix.channels, 48000.0));

    const std::vector<std::pair<std::string, std::string>> settings {
        { "deqFreq", "600" }, { "compRatio", "4" }, { "limCeiling", "-0.3" }, { "compLtInt", "40" } };
    Lv2SearchFolder searchPath;
    std::string lv2apply = "LV2_PATH='" + searchPath.path() + "' lv2apply -i '" + input.string() + "' -o '"
                           + (scratch.path / "lv2apply.wav").string() + "'";
    std::string render = std::string("'") + KELDRA_RENDER_EXE + "' '" + input.string() + "' -o '"
                         + (scratch.path / "render.wav").string() + "'";
    for (const auto& [symbol, value] : settings)
    {
        lv2apply += " -c " + symbol + " " + value;
        render += " --set " + symbol + "=" + value;
    }
    lv2apply += " " KELDRA_LV2_URI;

    const auto applied = runCommand(lv2apply);
    ASSERT_EQ(applied.status, 0) << lv2apply << "\n" << applied.output;
    const auto rendered = runCommand(render);
    ASSERT_EQ(rendered.status, 0) << render << "\n" << rendered.output;

    const auto viaLv2 = readAudioFile((scratch.path / "lv2apply.wav").string());
    const auto viaRenderer = readAudioFile((scratch.path / "render.wav").string());
    ASSERT_EQ(viaLv2.size(), 2u);
    ASSERT_EQ(viaRenderer.size(), 2u);
    ASSERT_EQ(viaLv2[0].size(), mix.frames());
    ASSERT_EQ(viaRenderer[0].size(), mix.frames());

    constexpr size_t latency = 224;
    double largest = 0.0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i + latency < mix.frames(); ++i)
            largest = std::max(largest, std::abs(static_cast<double>(viaLv2[c][i + latency]) - viaRenderer[c][i]));
    EXPECT_EQ(largest, 0.0);
    // And the plug-in did work on it: it is no copy of the input.
    EXPECT_NE(viaRenderer[0], mix.channels[0]);
}

TEST(LilvTools, Lv2benchRunsThePlugin)
{
    Lv2SearchFolder searchPath;
    const auto bench = runCommand("LV2_PATH='" + searchPath.path() + "' lv2bench -n 65536 " KELDRA_LV2_URI);
    ASSERT_EQ(bench.status, 0) << bench.output;
    // One line per plug-in run: the seconds it took, then its URI. A plug-in
    // needing what lv2bench does not offer is skipped with a message instead.
    bool timed = false;
    std::istringstream lines(bench.output);
    for (std::string line; std::getline(lines, line);)
    {
        char* end = nullptr;
        const double seconds = std::strtod(line.c_str(), &end);
        timed = timed || (end != line.c_str() && seconds > 0.0 && std::string(end) == " " KELDRA_LV2_URI);
    }
    EXPECT_TRUE(timed) << bench.output;
    EXPECT_EQ(bench.output.find("skipping"), std::string::npos) << bench.output;
}

} // namespace keldra::test
