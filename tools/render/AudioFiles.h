#pragma once

#include "OutputFormats.h"

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace keldra::render
{

// Where the samples to render come from: a file, or a buffer the tool made.
class AudioSource
{
public:
    virtual ~AudioSource() = default;
    virtual int channels() const = 0;
    virtual double sampleRate() const = 0;
    virtual std::int64_t frames() const = 0; // as announced; reading stops at the real end
    // The file's header promises more audio than the file holds: it was cut
    // short, and frames() counts only what is there.
    virtual bool cutShort() const { return false; }
    // Once read to its end: it held fewer frames than frames() announced.
    virtual bool endedEarly() const { return false; }
    virtual int containerFormat() const = 0; // libsndfile major format, 0 when there is no file
    // The file's own channel positions (SF_CHANNEL_MAP_*), empty when it names none.
    virtual std::vector<int> channelMap() const { return {}; }
    // Fills up to `frames` interleaved frames; returns how many, 0 at the end.
    virtual std::int64_t read(float* interleaved, std::int64_t frames) = 0;
};

class SoundFileSource final : public AudioSource
{
public:
    explicit SoundFileSource(const std::string& path); // throws RenderError (runtime)
    ~SoundFileSource() override;
    SoundFileSource(const SoundFileSource&) = delete;
    SoundFileSource& operator=(const SoundFileSource&) = delete;

    int channels() const override { return info.channels; }
    double sampleRate() const override { return info.samplerate; }
    std::int64_t frames() const override { return info.frames; }
    int containerFormat() const override { return info.format & SF_FORMAT_TYPEMASK; }
    std::vector<int> channelMap() const override { return positions; }
    bool cutShort() const override { return headerPromisesMore; }
    bool endedEarly() const override { return framesDone < info.frames; }
    std::int64_t read(float* interleaved, std::int64_t frames) override;

private:
    std::string path;
    SF_INFO info {};
    std::int64_t framesDone = 0;
    SNDFILE* file = nullptr;
    std::vector<int> positions;
    bool headerPromisesMore = false;
};

class BufferSource final : public AudioSource
{
public:
    BufferSource(std::vector<float> interleaved, int channels, double sampleRate);

    int channels() const override { return numChannels; }
    double sampleRate() const override { return rate; }
    std::int64_t frames() const override { return static_cast<std::int64_t>(samples.size()) / numChannels; }
    int containerFormat() const override { return 0; }
    std::int64_t read(float* interleaved, std::int64_t frames) override;

private:
    std::vector<float> samples;
    int numChannels;
    double rate;
    std::int64_t position = 0;
};

// Where the rendered frames go: a file, or memory for a caller that checks them.
class AudioSink
{
public:
    virtual ~AudioSink() = default;
    virtual void write(const float* interleaved, std::int64_t frames) = 0;
};

// The temporary name under which an output is written until it is complete:
// ".<name>.partial-<pid>" beside the target, renamed over the target by
// commit(). Until then, destruction (a failure) and SIGINT/SIGTERM/SIGHUP
// remove it. The owner closes its file before either happens.
class TemporaryBeside
{
public:
    explicit TemporaryBeside(const std::string& targetPath); // throws RenderError (runtime)
    ~TemporaryBeside();
    TemporaryBeside(const TemporaryBeside&) = delete;
    TemporaryBeside& operator=(const TemporaryBeside&) = delete;

    const std::string& target() const noexcept { return targetPath; }
    const std::string& path() const noexcept { return temporaryPath; }
    void commit(); // throws RenderError (runtime)

private:
    std::string targetPath, temporaryPath;
    bool committed = false;
    int signalSlot = -1;
};

// An output that appears under its name only when complete (TemporaryBeside).
class PartialOutputFile final : public AudioSink
{
public:
    // `channelMap` (SF_CHANNEL_MAP_*) is written where the container holds one.
    PartialOutputFile(const std::string& targetPath, const OutputFormat& format, int channels, double sampleRate,
                      const std::vector<int>& channelMap = {});
    ~PartialOutputFile(); // not copyable, as its temporary is not

    void write(const float* interleaved, std::int64_t frames) override;
    // Closes the file, so that it can be read back before commit() renames it.
    void finish();
    void commit();
    const std::string& temporaryPath() const noexcept { return temporary.path(); }

private:
    TemporaryBeside temporary;
    SNDFILE* file = nullptr;
    int numChannels;
    bool dither;
    std::vector<float> dithered;
    std::minstd_rand noise { 0x6b656c64u };
};

// A text output that, like PartialOutputFile, appears under its name only when
// complete (TemporaryBeside).
class PartialTextFile
{
public:
    explicit PartialTextFile(const std::string& targetPath); // throws RenderError (runtime)
    ~PartialTextFile(); // not copyable, as its temporary is not

    void write(const std::string& text);
    // Closes the temporary file, so that write errors show before anything is
    // renamed; commit() afterwards only renames.
    void finish();
    void commit();

private:
    TemporaryBeside temporary;
    std::FILE* file = nullptr;
};

} // namespace keldra::render
