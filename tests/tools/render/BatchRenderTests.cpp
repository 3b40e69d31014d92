// Several inputs at once: every file of a batch comes out as a single render
// of it would, whatever the others do, and the batch says when some failed.

#include "tools/render/RenderToolFixture.h"

#include "render/BatchRender.h"
#include "render/DemoProgramme.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace keldra::test
{

namespace
{

// Three files that differ in every way a render depends on: channels, rate,
// length, level and container.
void writeBatchInputs(const fs::path& folder)
{
    const auto demo = keldra::render::makeDemoProgramme();
    Audio stereo;
    stereo.channels = 2;
    stereo.sampleRate = 48000;
    // Interleaved samples: 2 channels times 4 seconds times 48000 makes 384000 values.
    stereo.samples.assign(demo.interleaved.begin(), demo.interleaved.begin() + 2 * 4 * 48000);
    writeAudio(folder / "a.wav", stereo);

    // Three seconds at 44100 make 132300 frames of six channels. Even channels take the demo's
    // left samples and odd ones its right, copied without rate conversion. The highest index read
    // is 2 * 132299 + 1 = 264599, inside the stretch already used for the stereo file.
    auto bed = silentAudio(6, 44100, 3 * 44100);
    for (sf_count_t i = 0; i < bed.frames(); ++i)
        for (int c = 0; c < 6; ++c)
            bed.at(i, c) = 0.6f * demo.interleaved[static_cast<size_t>(2 * i + (c % 2))];
    writeAudio(folder / "b.wav", bed);

    Audio quiet = stereo;
    // The product is 240000 samples, or 120000 stereo frames: 2.5 seconds. The factor of 0.1 below
    // then puts it 20 dB under the first file.
    quiet.samples.resize(2 * 5 * 48000 / 2);
    for (auto& s : quiet.samples)
        s *= 0.1f;
    writeAudio(folder / "c.flac", quiet, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
}

// Compares the samples as bytes, so even 0.0 and -0.0 count as different. The sizes are compared
// first, which keeps memcmp within both buffers.
bool sameBits(const Audio& a, const Audio& b)
{
    return a.channels == b.channels && a.sampleRate == b.sampleRate && a.samples.size() == b.samples.size()
           && std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)) == 0;
}

class BatchRenderTest : public RenderToolTest
{
};

// Named for the sanitizer run of the cross-thread tests: under ThreadSanitizer
// the tool itself is instrumented, and a race in its workers fails the render.
class BatchConcurrencyTest : public RenderToolTest
{
};

// Renders the three files once as a batch and once each alone with the same settings, then
// compares audio, meter logs and plots exactly. State shared between workers, or a result that
// depends on timing, would show as a difference.
TEST_F(BatchConcurrencyTest, FilesRenderedSideBySideAreBitIdenticalToSingleRenders)
{
    writeBatchInputs(work);
    for (const char* folder : { "batch", "single", "batch-meters", "batch-plots" })
        fs::create_directory(at(folder));
    const std::vector<std::string> settings { "--preset", "Loud Master", "--set", "limCeiling=-0.5" };
    const auto batch = render(joined({ "a.wav", "b.wav", "c.flac", "-o", "batch", "--meters", "batch-meters",
                                       "--plot", "batch-plots", "--json" },
                                     settings));
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    nlohmann::json report;
    ASSERT_NO_THROW(report = nlohmann::json::parse(batch.out)) << batch.out;
    ASSERT_EQ(report["files"].size(), 3u);
    EXPECT_EQ(report["allRendered"], true);

    for (const char* name : { "a.wav", "b.wav", "c.flac" })
    {
        SCOPED_TRACE(name);
        const std::string stem = fs::path(name).stem().string();
        // A single render takes full file names where the batch takes folders, so the names the
        // batch derives from each input's stem are spelled out here.
        const auto single = render(joined({ name, "-o", "single/" + std::string(name), "--meters",
                                            "single/" + stem + ".jsonl", "--plot", "single/" + stem + ".png", "-q" },
                                          settings));
        ASSERT_EQ(single.exitCode, 0) << single.err;
        EXPECT_TRUE(sameBits(readAudio(at("single/" + std::string(name))), readAudio(at("batch/" + std::string(name)))));
        EXPECT_EQ(contents(at("batch-meters/" + stem + ".jsonl")), contents(at("single/" + stem + ".jsonl")));
        EXPECT_EQ(contents(at("batch-plots/" + stem + ".png")), contents(at("single/" + stem + ".png")));
        EXPECT_NE(batch.err.find(std::string(name) + " -> batch/" + name), std::string::npos) << batch.err;
    }
    // The report keeps the order of the command line, whichever file finishes first: entry 1 is
    // the six-channel b.wav and entry 2 the FLAC file.
    EXPECT_EQ(report["files"][1]["channels"], 6);
    EXPECT_EQ(report["files"][2]["output"]["container"], "FLAC");
}

TEST_F(BatchRenderTest, UnreadableFileFailsAloneAndTheBatchSaysSo)
{
    writeBatchInputs(work);
    // Replaces the good b.wav with text. The stream is a temporary, so it is flushed and closed at
    // the end of this statement, before the tool reads the file.
    std::ofstream(at("b.wav")) << "this is text, not audio\n";
    fs::create_directory(at("out"));
    const auto run = render({ "a.wav", "b.wav", "c.flac", "-o", "out" });
    // Exit code 4 reports a batch in which some file failed, although the other two were rendered
    // and stay in place.
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_TRUE(fs::exists(at("out/a.wav")));
    EXPECT_TRUE(fs::exists(at("out/c.flac")));
    // Lists whatever the folder holds instead of looking for known names, so a temporary file
    // under any name raises the count above two.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(at("out")))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left.size(), 2u) << "a failed file or a temporary left behind";
    EXPECT_NE(run.err.find("b.wav: error: cannot read \"b.wav\""), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("failed: cannot read \"b.wav\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 of 3 rendered, 1 failed"), std::string::npos) << run.out;

    // A single render of the good files alongside gives what the batch gave.
    const auto single = render({ "a.wav", "-o", "single.wav", "-q" });
    ASSERT_EQ(single.exitCode, 0) << single.err;
    EXPECT_TRUE(sameBits(readAudio(at("single.wav")), readAudio(at("out/a.wav"))));
}

// Each case is a command line that must end with exit code 2 and its own message before anything
// is written.
TEST_F(BatchRenderTest, NamesThatWouldCollideAreRefusedBeforeAnyRender)
{
    writeBatchInputs(work);
    fs::create_directory(at("sub"));
    fs::copy_file(at("a.wav"), at("sub/a.wav"));
    fs::create_directory(at("out"));
    const auto fixtures = filesInWork();
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        const char* messagePart;
    };
    const Case cases[] = {
        { "same output name", { "a.wav", "sub/a.wav", "-o", "out" }, "two files of the batch would be written to" },
        { "output not a folder", { "a.wav", "c.flac", "-o", "out.wav" }, "-o names a folder" },
        { "plot not a folder", { "a.wav", "c.flac", "--plot", "plot.png" }, "--plot names a folder" },
        { "output onto an input", { "a.wav", "out/a.wav", "-o", "out" }, "one of its inputs" },
    };
    // Copied before the loop because the last case needs it as an input. It is also the one entry
    // that the count at the end of each case expects in the folder.
    fs::copy_file(at("a.wav"), at("out/a.wav"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto run = render(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.messagePart), std::string::npos) << run.err;
        // The plot case gives no -o, so a look into the out folder alone would not notice masters
        // written beside the inputs.
        EXPECT_FALSE(fs::exists(at("a-keldra.wav")));
        EXPECT_FALSE(fs::exists(at("c-keldra.flac")));
        EXPECT_EQ(std::distance(fs::directory_iterator(at("out")), fs::directory_iterator()), 1);
    }
}

TEST(BatchWorkers, OneThreadPerFileUpToTheCores)
{
    // The standard lets hardware_concurrency return 0 when the number is unknown; that counts as
    // one core.
    const auto cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(keldra::render::batchWorkerCount(1), 1);
    EXPECT_EQ(keldra::render::batchWorkerCount(2), std::min(2, cores));
    // However many files there are, the count stops at the cores and at 32: 8 cores give 8
    // workers, 64 cores give 32.
    EXPECT_EQ(keldra::render::batchWorkerCount(10000), std::min(cores, 32));
}

} // namespace

} // namespace keldra::test
