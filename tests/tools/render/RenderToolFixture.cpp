/*
 * Lets tests run a command-line program on audio files and inspect what it produced. Audio passes
 * to and from disk through libsndfile as interleaved floats, and libebur128 measures it. A run
 * forks a child whose current directory is `work`, while captured output goes to files in `root`,
 * so the captures don't appear in the listing of `work`. The parent waits for the child to end
 * before it reads them back.
 */
#include "tools/render/RenderToolFixture.h"

#include <ebur128.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace keldra::test
{

Audio silentAudio(int channels, int sampleRate, sf_count_t frames)
{
    Audio audio;
    audio.channels = channels;
    audio.sampleRate = sampleRate;
    audio.samples.assign(static_cast<size_t>(frames * channels), 0.0f);
    return audio;
}

// A failed open ends only this function, since ASSERT_NE returns from where it stands; the calling
// test runs on, marked as failed.
void writeAudio(const fs::path& path, const Audio& audio, int format)
{
    SF_INFO info {};
    info.channels = audio.channels;
    info.samplerate = audio.sampleRate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    EXPECT_EQ(sf_writef_float(file, audio.samples.data(), audio.frames()), audio.frames());
    sf_close(file);
}

// When the file can't be opened, the test is marked as failed and the caller gets an Audio with no
// channels, whose frames() is 0.
Audio readAudio(const fs::path& path)
{
    Audio audio;
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file == nullptr)
        return audio;
    audio.channels = info.channels;
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    audio.samples.resize(static_cast<size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_float(file, audio.samples.data(), info.frames), info.frames);
    sf_close(file);
    return audio;
}

std::pair<double, double> measureStereo(const Audio& audio)
{
    // The audio must be stereo: libebur128 reads two floats per frame, whatever `channels` says.
    ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(audio.sampleRate),
                                        EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(state, audio.samples.data(), static_cast<size_t>(audio.frames()));
    double loudness = 0.0, peak = 0.0;
    ebur128_loudness_global(state, &loudness);
    for (unsigned c = 0; c < 2; ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak(state, c, &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    ebur128_destroy(&state);
    // The louder channel's linear peak in decibels: 1.0 gives 0 dB, 0.5 about -6.02 dB, and
    // silence minus infinity.
    return { loudness, 20.0 * std::log10(peak) };
}

void expectSameSamples(const Audio& expected, const Audio& actual)
{
    ASSERT_EQ(actual.channels, expected.channels);
    ASSERT_EQ(actual.sampleRate, expected.sampleRate);
    ASSERT_EQ(actual.frames(), expected.frames());
    // Samples must match exactly, with no tolerance. In stereo, index 5 is reported as frame 2,
    // channel 1.
    for (size_t i = 0; i < expected.samples.size(); ++i)
        if (expected.samples[i] != actual.samples[i])
        {
            ADD_FAILURE() << "frame " << i / static_cast<size_t>(expected.channels) << " channel "
                          << i % static_cast<size_t>(expected.channels) << ": expected " << expected.samples[i]
                          << ", got " << actual.samples[i];
            return;
        }
}

// Empty text gives no records. Parsing stops at the first bad line, a blank one included, and
// returns the records before it.
std::vector<nlohmann::json> readTrace(const std::string& text)
{
    std::vector<nlohmann::json> records;
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "last line unterminated";
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        nlohmann::json record;
        try
        {
            record = nlohmann::json::parse(line);
        }
        catch (const nlohmann::json::exception& e)
        {
            ADD_FAILURE() << "line " << records.size() + 1 << " is not JSON (" << e.what() << "): " << line;
            return records;
        }
        EXPECT_TRUE(record.is_object()) << "line " << records.size() + 1 << ": " << line;
        records.push_back(std::move(record));
    }
    return records;
}

ToolRun RenderToolTest::render(const std::vector<std::string>& args, const RunSettings& settings) const
{
    return runProgram(KELDRA_RENDER_EXE, args, settings);
}

ToolRun RenderToolTest::runProgram(const std::string& exe, const std::vector<std::string>& args,
                                   const RunSettings& settings) const
{
    const std::string outPath = settings.standardOutput.empty() ? (root / "stdout").string() : settings.standardOutput;
    const std::string errPath = (root / "stderr").string();
    const std::string workPath = work.string();
    // Built before the fork because allocating in the child isn't async-signal-safe. The pointers
    // borrow from `exe` and `args`, and execv needs the closing null.
    std::vector<char*> argv { const_cast<char*>(exe.c_str()) };
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A path chosen by the caller is opened without truncation, and its content isn't read back
    // into `out`.
    const bool truncateOut = settings.standardOutput.empty();
    const bool limitFileSize = settings.fileSizeLimit.has_value();
    // The soft and hard limits are equal; the zeros used without a limit are never applied.
    const rlimit fileSize { settings.fileSizeLimit.value_or(0), settings.fileSizeLimit.value_or(0) };

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // Only async-signal-safe calls between fork and exec.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | (truncateOut ? O_TRUNC : 0), 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The opens come before chdir, so a relative output path starts from the test's own
        // directory, not `work`. Exit code 126 means this setup failed, 127 that execv did.
        if (out < 0 || err < 0 || ::chdir(workPath.c_str()) != 0
            || (limitFileSize && ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0))
            ::_exit(126);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ToolRun run;
    int status = 0;
    rusage usage {};
    // wait4 gives the usage of this child alone, so earlier runs don't affect the peak. If fork or
    // the wait fails, exitCode stays -1.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return run;
    // Follows the shell's convention: a normal exit keeps its code, while death by signal 9 gives
    // 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakResidentKilobytes = usage.ru_maxrss;
    if (truncateOut)
        run.out = contents(outPath);
    run.err = contents(errPath);
    return run;
}

std::set<std::string> RenderToolTest::filesInWork() const
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work))
        names.insert(entry.path().filename().string());
    return names;
}

// A file that can't be opened reads as an empty string, without a test failure.
std::string RenderToolTest::contents(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace keldra::test
