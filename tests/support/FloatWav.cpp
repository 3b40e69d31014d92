/*
 * Converts between audio files and one vector of samples per channel, using libsndfile. The
 * library transfers interleaved frames, so both directions pass through a temporary buffer in
 * which frame i of channel c sits at i * channels + c. A failed open or an incomplete transfer
 * comes back as an empty result from the reader and as false from the writer.
 */
#include "support/FloatWav.h"

#include <sndfile.h>

namespace keldra::test
{

std::vector<std::vector<float>> readAudioFile(const std::string& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
    const auto read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    // A short read discards everything, so the caller gets the entire file or nothing.
    if (read != info.frames)
        return {};
    std::vector<std::vector<float>> channels(static_cast<size_t>(info.channels),
                                             std::vector<float>(static_cast<size_t>(info.frames)));
    for (size_t i = 0; i < static_cast<size_t>(info.frames); ++i)
        for (size_t c = 0; c < channels.size(); ++c)
            channels[c][i] = interleaved[i * channels.size() + c];
    return channels;
}

bool writeFloatWav(const std::string& path, const std::vector<std::vector<float>>& channels, double sampleRate)
{
    if (channels.empty())
        return false;
    SF_INFO info {};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    // The first channel sets the length: longer channels are cut to it, and none may be shorter,
    // since the loop below indexes them all up to it.
    const size_t frames = channels.front().size();
    std::vector<float> interleaved(channels.size() * frames);
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels.size(); ++c)
            interleaved[i * channels.size() + c] = channels[c][i];
    const bool written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames))
                         == static_cast<sf_count_t>(frames);
    sf_close(file);
    return written;
}

} // namespace keldra::test
