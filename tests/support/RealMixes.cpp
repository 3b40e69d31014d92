/*
 * Finds music files in a folder and loads a stretch of one as a vector of samples per channel. The
 * folder lookup feeds the listing, whose paths suit the loader; the loader seeks, reads
 * interleaved frames, resamples them if the rates differ and only then splits the channels. A
 * missing folder or an unreadable file shows up as an empty result for the caller to check.
 */
#include "support/RealMixes.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace keldra::test
{

std::string realMixFolder()
{
    namespace fs = std::filesystem;
    // A variable that is set but empty counts as unset and leaves the default folder in force.
    const char* override = std::getenv("KELDRA_REAL_MIX_DIR");
    const fs::path folder = override != nullptr && *override != '\0' ? fs::path(override)
                                                                      : fs::path("/usr/share/hyperrogue/music");
    std::error_code error;
    return fs::is_directory(folder, error) ? folder.string() : std::string();
}

std::vector<std::string> realMixPaths()
{
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    const std::string folder = realMixFolder();
    if (folder.empty())
        return paths;
    std::error_code error;
    // With the error code, a folder that cannot be opened yields an end iterator, so the loop does
    // not run.
    for (const auto& entry : fs::directory_iterator(folder, error))
    {
        // The comparison is case-sensitive: a file ending in ".OGG" is passed over.
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file(error) && (extension == ".ogg" || extension == ".wav" || extension == ".flac"))
            paths.push_back(entry.path().string());
    }
    // Directory iteration has no specified order; sorting makes the list repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

namespace
{
std::vector<float> resampled(const std::vector<float>& interleaved, int numChannels, double from, double to)
{
    const size_t inFrames = interleaved.size() / static_cast<size_t>(numChannels);
    // The 16 spare frames leave room for rounding in the output length. One second from 44100 to
    // 48000 Hz reserves 48016 frames, and the resize below trims to what was produced.
    const size_t outFrames = static_cast<size_t>(std::ceil(static_cast<double>(inFrames) * to / from)) + 16;
    std::vector<float> out(outFrames * static_cast<size_t>(numChannels));
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    size_t done = 0;
    const soxr_error_t error = soxr_oneshot(from, to, static_cast<unsigned>(numChannels), interleaved.data(),
                                            inFrames, nullptr, out.data(), outFrames, &done, &io, &quality,
                                            nullptr);
    // soxr reports errors as a message pointer, null meaning success.
    if (error != nullptr)
        return {};
    out.resize(done * static_cast<size_t>(numChannels));
    return out;
}
} // namespace

RealMix loadRealMix(const std::string& path, double startSeconds, double seconds, double sampleRate)
{
    RealMix mix;
    // Set before the file is opened, so a mix that fails to load can still be named.
    mix.name = std::filesystem::path(path).filename().string();

    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return mix;
    const int numChannels = info.channels;
    const auto start = static_cast<sf_count_t>(std::max(0.0, startSeconds) * info.samplerate);
    const auto wanted = static_cast<sf_count_t>(std::max(0.0, seconds) * info.samplerate);
    std::vector<float> interleaved;
    // A start at or past the end skips the read, and the mix is returned without channels.
    if (start < info.frames && sf_seek(file, start, SEEK_SET) >= 0)
    {
        // The request is clipped to what remains: 5 s from second 8 of a 10 s stereo file at 44.1
        // kHz reads 88200 frames, or 176400 floats.
        interleaved.resize(static_cast<size_t>(std::min(wanted, info.frames - start) * numChannels));
        const sf_count_t got = sf_readf_float(file, interleaved.data(),
                                              static_cast<sf_count_t>(interleaved.size()) / numChannels);
        // Keeps only the frames actually decoded, so a short read shortens the mix instead of
        // padding it with zeros.
        interleaved.resize(static_cast<size_t>(std::max<sf_count_t>(got, 0) * numChannels));
    }
    sf_close(file);

    // A rate of zero or less means the file's own rate, which also bypasses the resampler.
    mix.sampleRate = sampleRate > 0.0 ? sampleRate : static_cast<double>(info.samplerate);
    if (mix.sampleRate != static_cast<double>(info.samplerate))
        interleaved = resampled(interleaved, numChannels, info.samplerate, mix.sampleRate);
    if (interleaved.empty())
        return mix;

    const size_t frames = interleaved.size() / static_cast<size_t>(numChannels);
    mix.channels.assign(static_cast<size_t>(numChannels), std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < numChannels; ++c)
            mix.channels[static_cast<size_t>(c)][i] = interleaved[i * static_cast<size_t>(numChannels) + static_cast<size_t>(c)];
    return mix;
}

} // namespace keldra::test
