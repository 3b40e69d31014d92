#include "AudioFiles.h"

#include "RenderOptions.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>

namespace keldra::render
{
namespace fs = std::filesystem;

namespace
{
// 16-bit quantisation step for libsndfile's normalised float input.
constexpr float pcm16Step = 1.0f / 32768.0f;

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// The temporary files open now, for the signal handler: the audio output, the
// meter trace and the plot of each file a batch renders at once. An empty slot
// is free. Renders on several threads take and free slots under the lock; the
// handler only reads.
constexpr int temporarySlots = 3 * 32;
// Fixed character arrays let the handler read the paths without allocating or locking, neither of
// which a signal handler may do.
char temporariesForSignal[temporarySlots][4096] = {};
std::mutex temporarySlotsLock;

extern "C" void removeTemporariesAndReraise(int signalNumber)
{
    for (const auto& path : temporariesForSignal)
        if (path[0] != '\0')
            ::unlink(path);
    // With the default action back in place, raising the signal again ends the process by that
    // signal, so the parent sees the true cause rather than a normal exit.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// Returns the slot, or -1 when the path is too long or no slot is free (the
// file is then still removed on failure, only not on a signal).
int watchSignals(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(temporarySlotsLock);
    for (int slot = 0; slot < temporarySlots; ++slot)
    {
        auto& entry = temporariesForSignal[slot];
        // An entry holds 4095 characters and the terminator. A longer path is refused by every
        // slot, so the loop runs out and returns -1.
        if (entry[0] != '\0' || path.size() >= sizeof(entry))
            continue;
        std::memcpy(entry, path.c_str(), path.size() + 1);
        // The path is in the table before the handlers are installed, so the first signal they
        // catch already finds it.
        for (const int s : { SIGINT, SIGTERM, SIGHUP })
            std::signal(s, removeTemporariesAndReraise);
        return slot;
    }
    return -1;
}

void stopWatchingSignals(int& slot)
{
    // Resetting the slot to -1 makes a second call harmless: commit() releases it, and the
    // destructor then calls here again.
    if (slot < 0)
        return;
    const std::lock_guard<std::mutex> lock(temporarySlotsLock);
    temporariesForSignal[slot][0] = '\0';
    slot = -1;
    // Other renders may still have temporaries open, so the default signal actions return only
    // when the last slot is empty.
    for (const auto& path : temporariesForSignal)
        if (path[0] != '\0')
            return;
    for (const int s : { SIGINT, SIGTERM, SIGHUP })
        std::signal(s, SIG_DFL);
}

// libsndfile reads a file whose header promises more than it holds up to its
// real end, without an error, and says so only in the log of the opening: a
// data chunk (or, in W64, the whole file) that is "N (should be M)" bytes
// long, or an RF64 frame count above the one it calculated. One byte more is
// a missing pad byte, not missing audio.
bool logSaysCutShort(SNDFILE* file)
{
    std::vector<char> log(1 << 14);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    std::istringstream lines(std::string(log.data()));
    for (std::string line; std::getline(lines, line);)
    {
        char chunk[8] = {};
        long long claimed = 0, present = 0;
        if (std::sscanf(line.c_str(), " %7s : %lld (should be %lld)", chunk, &claimed, &present) == 3
            && (std::strcmp(chunk, "data") == 0 || std::strcmp(chunk, "SSND") == 0 || std::strcmp(chunk, "riff") == 0)
            && claimed > present + 1)
            return true;
        if (std::sscanf(line.c_str(), "*** Calculated frame count %lld does not match value from 'ds64' chunk of %lld",
                        &present, &claimed)
                == 2
            && claimed > present)
            return true;
    }
    return false;
}

// ".<name>.partial-<pid>" beside `target`, after checking that the target can
// be a file there.
std::string temporaryPathBeside(const std::string& target)
{
    const fs::path path(target);
    // A bare name such as "out.wav" has an empty parent path, which is_directory would reject, so
    // it is taken as the current directory.
    const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::error_code error;
    if (! fs::is_directory(directory, error))
        throw RenderError { exitRuntimeError, "cannot write " + inQuotes(target) + ": the directory "
                                                  + inQuotes(directory.string()) + " does not exist" };
    if (fs::is_directory(path, error))
        throw RenderError { exitRuntimeError, "cannot write " + inQuotes(target) + ": it is a directory" };
    // The rename at the end would put a regular file in the place of a device
    // or a pipe (as root, even of /dev/null).
    if (fs::exists(path, error) && ! fs::is_regular_file(path, error))
        throw RenderError { exitRuntimeError, "cannot write " + inQuotes(target) + ": it is not a regular file" };
    // For "/a/out.wav" and process 4711 this gives "/a/.out.wav.partial-4711". Staying in the
    // target's directory keeps both names on one file system, as rename needs.
    return (directory / ("." + path.filename().string() + ".partial-" + std::to_string(::getpid()))).string();
}
} // namespace

SoundFileSource::SoundFileSource(const std::string& inputPath) : path(inputPath)
{
    std::error_code error;
    if (! fs::exists(path, error))
        throw RenderError { exitRuntimeError, "input file " + inQuotes(path) + " does not exist" };
    if (fs::is_directory(path, error))
        throw RenderError { exitRuntimeError, "input " + inQuotes(path) + " is a directory, not an audio file" };

    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw RenderError { exitRuntimeError, "cannot read " + inQuotes(path) + " as audio: " + sf_strerror(nullptr) };
    if (info.channels < 1 || info.samplerate < 1)
        throw RenderError { exitRuntimeError, inQuotes(path) + " has no usable channels or sample rate" };

    headerPromisesMore = logSaysCutShort(file);

    std::vector<int> map(static_cast<size_t>(info.channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) == SF_TRUE)
        positions = std::move(map);
}

SoundFileSource::~SoundFileSource()
{
    if (file != nullptr)
        sf_close(file);
}

std::int64_t SoundFileSource::read(float* interleaved, std::int64_t frames)
{
    std::int64_t done = 0;
    while (done < frames)
    {
        const auto got = sf_readf_float(file, interleaved + done * info.channels, frames - done);
        if (got <= 0)
            break;
        done += got;
    }
    if (done < frames && sf_error(file) != SF_ERR_NO_ERROR)
        throw RenderError { exitRuntimeError, "error reading " + inQuotes(path) + ": " + sf_strerror(file) };
    framesDone += done;
    return done;
}

BufferSource::BufferSource(std::vector<float> interleaved, int channels, double sampleRate)
    : samples(std::move(interleaved)), numChannels(channels), rate(sampleRate)
{
}

std::int64_t BufferSource::read(float* interleaved, std::int64_t frames)
{
    // The parameter hides the method of the same name, hence this->. With 1000 stereo frames and
    // position at 900, a request for 512 copies 100 frames, or 200 floats, and the next call
    // returns 0.
    const auto count = std::min(frames, this->frames() - position);
    std::copy_n(samples.begin() + position * numChannels, count * numChannels, interleaved);
    position += count;
    return count;
}

TemporaryBeside::TemporaryBeside(const std::string& target)
    : targetPath(target), temporaryPath(temporaryPathBeside(target))
{
    // The name is registered before the owner creates the file, so there is no moment when the
    // file exists unwatched; unlinking a name that does not exist yet does no harm.
    signalSlot = watchSignals(temporaryPath);
}

TemporaryBeside::~TemporaryBeside()
{
    // Unlinking comes before the slot is released, so a signal between the two still finds the
    // path.
    if (! committed)
        ::unlink(temporaryPath.c_str());
    stopWatchingSignals(signalSlot);
}

void TemporaryBeside::commit()
{
    // The rename replaces an existing target in one step. If it fails, committed stays false and
    // the destructor removes the temporary.
    if (std::rename(temporaryPath.c_str(), targetPath.c_str()) != 0)
        throw RenderError { exitRuntimeError, "cannot write " + inQuotes(targetPath) + ": " + std::strerror(errno) };
    committed = true;
    stopWatchingSignals(signalSlot);
}

PartialOutputFile::PartialOutputFile(const std::string& targetPath, const OutputFormat& format, int channels,
                                     double sampleRate, const std::vector<int>& channelMap)
    : temporary(targetPath), numChannels(channels), dither(format.dither)
{
    SF_INFO info {};
    info.channels = channels;
    info.samplerate = static_cast<int>(sampleRate);
    info.format = format.sndfileFormat;
    file = sf_open(temporary.path().c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw RenderError { exitRuntimeError, "cannot write " + inQuotes(targetPath) + ": " + sf_strerror(nullptr) };
    // Float samples beyond full scale must saturate in PCM, not wrap around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // A delivery is encoded at the codec's best: its smallest compression.
    if (format.lossy)
    {
        double bestQuality = 0.0;
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &bestQuality, sizeof(bestQuality));
    }
    // Containers without channel positions refuse the map; that is not an error.
    if (static_cast<int>(channelMap.size()) == channels)
        sf_command(file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(channelMap.data()),
                   static_cast<int>(channelMap.size() * sizeof(int)));
}

PartialOutputFile::~PartialOutputFile()
{
    // This body runs before the members are destroyed, so an uncommitted file is closed before
    // temporary unlinks it. After commit() the handle is null.
    if (file != nullptr)
        sf_close(file);
}

void PartialOutputFile::write(const float* interleaved, std::int64_t frames)
{
    const float* samples = interleaved;
    if (dither)
    {
        // Triangular noise of +-1 step decorrelates the quantisation error from the signal.
        std::uniform_real_distribution<float> uniform(-0.5f * pcm16Step, 0.5f * pcm16Step);
        // The caller's samples are const, so noise goes into a copy whose storage is reused
        // between calls. Two draws of up to half a step each add up to at most one step, and the
        // fixed seed makes the noise repeatable.
        dithered.assign(interleaved, interleaved + frames * numChannels);
        for (auto& s : dithered)
            s += uniform(noise) + uniform(noise);
        samples = dithered.data();
    }
    if (sf_writef_float(file, samples, frames) != frames)
        throw RenderError { exitRuntimeError, "error writing " + inQuotes(temporary.target()) + ": " + sf_strerror(file) };
}

void PartialOutputFile::finish()
{
    if (file == nullptr)
        return;
    const int closeError = sf_close(file);
    file = nullptr;
    if (closeError != 0)
        throw RenderError { exitRuntimeError,
                            "error finishing " + inQuotes(temporary.target()) + ": " + sf_error_number(closeError) };
}

void PartialOutputFile::commit()
{
    finish();
    temporary.commit();
}

PartialTextFile::PartialTextFile(const std::string& targetPath) : temporary(targetPath)
{
    file = std::fopen(temporary.path().c_str(), "wb");
    if (file == nullptr)
        throw RenderError { exitRuntimeError, "cannot write " + inQuotes(targetPath) + ": " + std::strerror(errno) };
}

PartialTextFile::~PartialTextFile()
{
    if (file != nullptr)
        std::fclose(file);
}

void PartialTextFile::write(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size())
        throw RenderError { exitRuntimeError, "error writing " + inQuotes(temporary.target()) + ": " + std::strerror(errno) };
}

void PartialTextFile::finish()
{
    // A second call does nothing, so commit() works whether or not finish() was called first. No
    // write() may follow, since the handle is null.
    if (file == nullptr)
        return;
    // A full disk may show only when the buffer goes out, at the close.
    const bool failed = std::ferror(file) != 0;
    // The stream's error flag had to be read before this, because the stream no longer exists
    // after fclose.
    const int closeError = std::fclose(file);
    file = nullptr;
    if (failed || closeError != 0)
        throw RenderError { exitRuntimeError, "error finishing " + inQuotes(temporary.target()) + ": " + std::strerror(errno) };
}

void PartialTextFile::commit()
{
    // If closing fails this throws before the rename, so an existing target keeps its old content.
    finish();
    temporary.commit();
}

} // namespace keldra::render
