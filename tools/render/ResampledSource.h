#pragma once

#include "AudioFiles.h"

#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

namespace keldra::render
{

// --rate: the delivered rates the resampler accepts.
inline constexpr int minimumDeliveryRate = 8000;
inline constexpr int maximumDeliveryRate = 384000;

// Another source at another sample rate, converted by libsoxr with its very
// high quality recipe (linear phase, steep band edge) as the frames are read,
// so that a long file never sits in memory whole. The source is pulled in
// chunks of a fixed size, whatever the reader asks for, so that the samples
// do not depend on the host block size the render plays.
class ResampledSource final : public AudioSource
{
public:
    ResampledSource(std::unique_ptr<AudioSource> source, double sampleRate); // throws RenderError (runtime)
    ~ResampledSource() override;
    ResampledSource(const ResampledSource&) = delete;
    ResampledSource& operator=(const ResampledSource&) = delete;

    int channels() const override { return source->channels(); }
    double sampleRate() const override { return rate; }
    // libsoxr delivers the source's duration at the new rate, rounded to a frame.
    std::int64_t frames() const override;
    bool cutShort() const override { return source->cutShort(); }
    bool endedEarly() const override { return source->endedEarly(); }
    int containerFormat() const override { return source->containerFormat(); }
    std::vector<int> channelMap() const override { return source->channelMap(); }
    std::int64_t read(float* interleaved, std::int64_t frames) override;

    double sourceSampleRate() const { return source->sampleRate(); }

private:
    void convertNextChunk();

    std::unique_ptr<AudioSource> source;
    double rate;
    soxr* resampler = nullptr;
    std::vector<float> chunk, converted;
    size_t convertedStart = 0; // frames of `converted` already handed out
    bool sourceEnded = false, flushed = false;
};

} // namespace keldra::render
