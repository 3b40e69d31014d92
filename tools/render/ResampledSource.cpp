/*
 * Converts another source to a new sample rate while it is being read. read hands out frames from
 * `converted` and, when that is used up, has convertNextChunk pull one fixed-size chunk from the
 * source through libsoxr. Once the source has ended, further calls drain the filter until it
 * yields nothing, and only then does read return fewer frames than wanted.
 */
#include "ResampledSource.h"

#include "ExitStatus.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace keldra::render
{
namespace
{
constexpr std::int64_t chunkFrames = 4096;
} // namespace

ResampledSource::ResampledSource(std::unique_ptr<AudioSource> from, double sampleRate)
    : source(std::move(from)), rate(sampleRate)
{
    // Asked of the member, since `from` has already been moved out of.
    const auto channelCount = static_cast<unsigned>(source->channels());
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t error = nullptr;
    resampler = soxr_create(source->sampleRate(), rate, channelCount, &error, &io, &quality, nullptr);
    if (error != nullptr)
        throw RenderError { exitRuntimeError, std::string("cannot resample: ") + error };
    chunk.resize(static_cast<size_t>(chunkFrames) * channelCount);
}

ResampledSource::~ResampledSource() { soxr_delete(resampler); }

// For example, 100000 frames at 44100 Hz become 108843.54 at 48000 Hz, reported as 108844.
std::int64_t ResampledSource::frames() const
{
    return std::llround(static_cast<double>(source->frames()) * rate / source->sampleRate());
}

// Overwrites `converted`, so it may run only when all its frames have been handed out, as read
// makes sure. From 44100 to 48000 Hz the room is 4459 + 1024 = 5483 frames per pass.
void ResampledSource::convertNextChunk()
{
    const auto channelCount = static_cast<size_t>(source->channels());
    std::int64_t got = 0;
    if (! sourceEnded)
    {
        got = source->read(chunk.data(), chunkFrames);
        sourceEnded = got < chunkFrames;
    }
    // Room for the chunk at the new rate and what the filter still holds.
    const auto room = static_cast<size_t>(std::ceil(static_cast<double>(chunkFrames) * rate / source->sampleRate())) + 1024;
    converted.clear();
    convertedStart = 0;
    size_t fed = 0;
    // libsoxr may take only part of the input, so the rest is offered again. The body runs once
    // even with nothing to feed, which is the draining call.
    do
    {
        const size_t before = converted.size();
        converted.resize(before + room * channelCount);
        size_t taken = 0, made = 0;
        // A null input tells libsoxr that the source has ended: it drains its filter.
        const float* input = got > 0 ? chunk.data() + fed * channelCount : nullptr;
        const soxr_error_t error = soxr_process(resampler, input, static_cast<size_t>(got) - fed, &taken,
                                                converted.data() + before, room, &made);
        if (error != nullptr)
            throw RenderError { exitRuntimeError, std::string("cannot resample: ") + error };
        converted.resize(before + made * channelCount);
        fed += taken;
        // No output alone does not mean the end: the filter may still be filling up on a real
        // chunk.
        flushed = got == 0 && made == 0;
    } while (fed < static_cast<size_t>(got));
}

std::int64_t ResampledSource::read(float* interleaved, std::int64_t wanted)
{
    const auto channelCount = static_cast<size_t>(source->channels());
    std::int64_t done = 0;
    while (done < wanted)
    {
        const size_t available = converted.size() / channelCount - convertedStart;
        if (available == 0)
        {
            if (flushed)
                break;
            convertNextChunk();
            continue;
        }
        const auto count = static_cast<size_t>(std::min<std::int64_t>(wanted - done, static_cast<std::int64_t>(available)));
        std::copy_n(converted.begin() + static_cast<std::ptrdiff_t>(convertedStart * channelCount), count * channelCount,
                    interleaved + static_cast<size_t>(done) * channelCount);
        convertedStart += count;
        done += static_cast<std::int64_t>(count);
    }
    return done;
}

} // namespace keldra::render
