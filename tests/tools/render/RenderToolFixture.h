#pragma once

// Runs the built keldra-render as a child process in a fresh directory per
// test, and reads and writes the small audio files the tests give it.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace keldra::test
{
namespace fs = std::filesystem;

struct ToolRun
{
    int exitCode = -1;
    std::string out, err;
    long peakResidentKilobytes = 0; // of the tool's process, as the kernel counted it
};

// How the child process runs, where a test needs more than the defaults.
struct RunSettings
{
    std::string standardOutput;             // a path to write stdout to; empty: captured into ToolRun::out
    std::optional<rlim_t> fileSizeLimit;    // bytes, as ulimit -f sets it
};

struct Audio
{
    int channels = 0;
    int sampleRate = 0;
    int format = 0;
    std::vector<float> samples; // interleaved

    sf_count_t frames() const { return channels > 0 ? static_cast<sf_count_t>(samples.size()) / channels : 0; }
    float& at(sf_count_t frame, int channel) { return samples[static_cast<size_t>(frame * channels + channel)]; }
};

Audio silentAudio(int channels, int sampleRate, sf_count_t frames);

// Float WAV unless `format` says otherwise.
void writeAudio(const fs::path& path, const Audio& audio, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT);
Audio readAudio(const fs::path& path);

// Integrated loudness and true peak of a stereo file, measured here independently of the tool's report.
std::pair<double, double> measureStereo(const Audio& audio);

// Reports the first differing sample rather than thousands of failures.
void expectSameSamples(const Audio& expected, const Audio& actual);

// The meter trace, one parsed object per line; a line that is not one JSON
// object fails the test.
std::vector<nlohmann::json> readTrace(const std::string& text);

class RenderToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "keldra-render-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        work = root / "work";
        fs::create_directory(work);
    }

    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(root, error);
    }

    fs::path at(const std::string& name) const { return work / name; }

    // Runs the renderer with `work` as its current directory.
    ToolRun render(const std::vector<std::string>& args, const RunSettings& settings = {}) const;
    // Any program, the same way.
    ToolRun runProgram(const std::string& exe, const std::vector<std::string>& args,
                       const RunSettings& settings = {}) const;

    std::set<std::string> filesInWork() const;

    static std::string contents(const fs::path& path);

    static std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    fs::path root, work;
};

} // namespace keldra::test
