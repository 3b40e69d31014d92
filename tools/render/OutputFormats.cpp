/*
 * Decides which container and sample format an output file gets, and refuses a request that cannot
 * be written by throwing RenderError before any file is opened. chooseOutputFormat runs the steps
 * in order: pick a container, fill in the OutputFormat for its lossless or lossy kind, ask
 * libsndfile whether it takes the combination, and check the length against 32-bit headers. The
 * constant table of containers drives the choice, the default file names and the lists in the
 * error messages, so a new format starts as a new row there.
 */
#include "OutputFormats.h"

#include "ExitStatus.h"

#include <sndfile.h>

#include <array>
#include <cctype>
#include <filesystem>

namespace keldra::render
{
namespace fs = std::filesystem;

namespace
{
// Rows are handed around as pointers and references into constants that live as long as the
// program, so nobody owns or frees them.
struct Container
{
    const char* option;                    // --format value
    const char* name;                      // as reported
    int format;                            // the major format; for a lossy container with its codec
    std::array<const char*, 3> extensions; // the first for default names; unused ones empty
    const char* codec = nullptr;           // lossy containers: the codec, as reported
    std::array<int, 9> rates {};           // lossy containers whose codec takes only these; none: any
};

// Fills all nine places, so a loop over the rates must stop at the array's end and not wait for a
// 0.
constexpr std::array<int, 9> mpegRates { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
// Five rates; the remaining four places are 0, which lossyFormat skips.
constexpr std::array<int, 9> opusRates { 8000, 12000, 16000, 24000, 48000 };

// Order matters: searches run from the top, and the first row is the fallback when nothing else
// decides. The two Ogg rows share a major format and differ only in codec, so .ogg and .opus keep
// them apart.
constexpr Container containers[] = {
    { "wav", "WAV", SF_FORMAT_WAV, { ".wav", ".wave", ".bwf" } },
    { "aiff", "AIFF", SF_FORMAT_AIFF, { ".aiff", ".aif", ".aifc" } },
    { "flac", "FLAC", SF_FORMAT_FLAC, { ".flac", "", "" } },
    { "w64", "W64", SF_FORMAT_W64, { ".w64", "", "" } },
    { "rf64", "RF64", SF_FORMAT_RF64, { ".rf64", "", "" } },
    { "caf", "CAF", SF_FORMAT_CAF, { ".caf", "", "" } },
    { "mp3", "MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, { ".mp3", "", "" }, "mpeg-layer-3", mpegRates },
    { "ogg", "Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, { ".ogg", ".oga", "" }, "vorbis" },
    { "opus", "Ogg Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, { ".opus", "", "" }, "opus", opusRates },
};

// The extended WAV header is still a WAV file; it is kept when the input had it.
constexpr Container wavExtensible { "wav", "WAV", SF_FORMAT_WAVEX, { ".wav", "", "" } };

// WAV and AIFF sizes are 32-bit fields; leave room for the header chunks.
constexpr std::int64_t maximumClassicDataBytes = 0xFFFFFFFFll - (1 << 20);

// The codec name alone marks a row as lossy, so a new lossy row must have one.
bool isLossy(const Container& c) { return c.codec != nullptr; }

// Strips the codec bits that the lossy rows carry; for a lossless row this is the format
// unchanged.
int majorOf(const Container& c) { return c.format & SF_FORMAT_TYPEMASK; }

std::string lowerCase(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, and a plain char holding a
    // non-ASCII byte can be negative, hence the cast to unsigned char first.
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// Ignores case, so "Mix.WAV" finds the WAV row. Null when the path has no extension or an unlisted
// one.
const Container* containerForExtension(const std::string& path)
{
    const auto extension = lowerCase(fs::path(path).extension().string());
    // Unused places must be skipped: a path without an extension would otherwise equal the first
    // empty string in the table and come out as FLAC.
    for (const auto& c : containers)
        for (const auto* e : c.extensions)
            if (*e != '\0' && extension == e)
                return &c;
    return nullptr;
}

std::string writableExtensions()
{
    std::string text;
    for (const auto& c : containers)
        text += std::string(text.empty() ? "" : ", ") + c.extensions[0];
    return text;
}

// The lossless container of an input, to follow when the output names none.
const Container* containerForMajor(int major)
{
    // The extended header has no row in the table, so the search below would miss it.
    if (major == SF_FORMAT_WAVEX)
        return &wavExtensible;
    for (const auto& c : containers)
        if (! isLossy(c) && c.format == major)
            return &c;
    // Reached for lossy inputs too, since their rows are skipped; namedContainer then falls back
    // to WAV.
    return nullptr;
}

// The first source that decides wins: the --format name, the path's extension, the input's
// container, then WAV. A --format choice therefore overrides the extension, so "x.wav" with flac
// holds FLAC.
const Container& namedContainer(const OutputRequest& request)
{
    for (const auto& c : containers)
        if (request.container == c.option)
            return c;
    if (const auto* byExtension = containerForExtension(request.path))
        return *byExtension;
    // A name that promises another format (x.m4a) must not get a WAV file.
    const auto extension = fs::path(request.path).extension().string();
    // Only an extension that is present but unknown is refused; a path without one goes on to
    // follow the input.
    if (! extension.empty())
        throw RenderError { exitUsageError, inQuotes(request.path) + ": the tool does not write " + inQuotes(extension)
                                                + " files; name the output " + writableExtensions()
                                                + ", or choose the container with --format" };
    if (const auto* asInput = containerForMajor(request.inputContainer))
        return *asInput;
    return containers[0];
}

// Swaps in the extended header only when the choice came out as plain WAV and the input had that
// header; an output named .flac stays FLAC.
const Container& chosenContainer(const OutputRequest& request)
{
    const Container& named = namedContainer(request);
    return majorOf(named) == SF_FORMAT_WAV && request.inputContainer == SF_FORMAT_WAVEX ? wavExtensible : named;
}

// Any depth other than 16 or 24 becomes 32-bit float here. The dither request is taken over for
// 16-bit output only.
OutputFormat losslessFormat(const Container& chosen, const OutputRequest& request, int sampleBits)
{
    OutputFormat format;
    format.container = chosen.name;
    int subtype = SF_FORMAT_FLOAT;
    format.sampleFormat = "float32";
    if (sampleBits == 16)
    {
        subtype = SF_FORMAT_PCM_16;
        format.sampleFormat = "pcm16";
        format.dither = request.dither;
    }
    else if (sampleBits == 24)
    {
        subtype = SF_FORMAT_PCM_24;
        format.sampleFormat = "pcm24";
    }
    format.sndfileFormat = chosen.format | subtype;
    return format;
}

OutputFormat lossyFormat(const Container& chosen, const OutputRequest& request)
{
    if (request.bits)
        throw RenderError { exitUsageError, std::string(chosen.name) + " holds no PCM samples; --bits applies to "
                                                                         "lossless containers only" };
    // A 0 in the first place means that the codec has no list, as for Vorbis; the loop then adds
    // nothing and the rate passes.
    const bool anyRate = chosen.rates[0] == 0;
    bool rateTaken = anyRate;
    std::string rates;
    // One pass both tests the rate and collects the list for the message. Opus at 44100 Hz matches
    // none of its five rates and is refused with all of them named.
    for (const int rate : chosen.rates)
        if (rate > 0)
        {
            rateTaken = rateTaken || static_cast<double>(rate) == request.sampleRate;
            rates += (rates.empty() ? "" : ", ") + std::to_string(rate);
        }
    if (! rateTaken)
        throw RenderError { exitUsageError, std::string(chosen.name) + " holds only " + rates + " Hz, and the output is at "
                                                + std::to_string(static_cast<long long>(request.sampleRate))
                                                + " Hz; deliver at one of them with --rate" };
    OutputFormat format;
    format.container = chosen.name;
    format.sampleFormat = chosen.codec;
    format.sndfileFormat = chosen.format;
    format.lossy = true;
    return format;
}

// What this machine's libsndfile was built to write, on the plainest file:
// stereo at 48 kHz.
bool libraryWrites(int sndfileFormat)
{
    SF_INFO plain {};
    plain.channels = 2;
    plain.samplerate = 48000;
    plain.format = sndfileFormat;
    return sf_format_check(&plain) == SF_TRUE;
}

// When libsndfile refuses the combination, the causes are tried from the broadest to the
// narrowest, so that the message names the one the user can act on: a codec absent from the
// library, too many channels, then the combination as a whole.
void checkWritable(const Container& chosen, const OutputFormat& format, const OutputRequest& request, int sampleBits)
{
    SF_INFO probe {};
    probe.channels = request.channels;
    probe.samplerate = static_cast<int>(request.sampleRate);
    probe.format = format.sndfileFormat;
    if (sf_format_check(&probe) == SF_TRUE)
        return;
    // Separates a missing codec from an unsuitable request: if even stereo at 48 kHz fails, no
    // change of channels or rate would help. Both rate lists in the table contain 48000, so that
    // test is fair to each codec.
    if (isLossy(chosen) && ! libraryWrites(format.sndfileFormat))
        throw RenderError { exitUsageError, "this machine's libsndfile (" + std::string(sf_version_string())
                                                + ") cannot write " + chosen.name + " files; choose another container" };
    // The channel count is the limit when fewer channels would do.
    for (probe.channels = request.channels - 1; probe.channels > 0; --probe.channels)
        if (sf_format_check(&probe) == SF_TRUE)
            throw RenderError { exitUsageError, std::string(chosen.name) + " holds at most " + std::to_string(probe.channels)
                                                    + " channels, and the input has " + std::to_string(request.channels)
                                                    + "; write another container (e.g. --format w64)" };
    // FLAC stores integers only, so float fails at every channel count and ends up here. It takes
    // an explicit request for 32 bits, as FLAC defaults to 24.
    const bool floatFlac = majorOf(chosen) == SF_FORMAT_FLAC && sampleBits == 32;
    // The loop above has counted probe.channels down to 0, so the message takes the count from the
    // request; the probe's sample rate is untouched.
    throw RenderError { exitUsageError, std::string(chosen.name) + " cannot hold " + std::to_string(request.channels)
                                            + " channels of "
                                            + (sampleBits == 32 ? "32-bit float" : std::to_string(sampleBits) + "-bit PCM")
                                            + " at " + std::to_string(probe.samplerate) + " Hz"
                                            + (floatFlac ? "; use --bits 16 or 24" : "") };
}

void checkLength(const Container& chosen, const OutputRequest& request, int sampleBits)
{
    const int major = majorOf(chosen);
    const bool classicHeader = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_AIFF;
    // The limit is 4293918719 bytes. Stereo float takes 2 * 4 = 8 bytes a frame, so 536739839
    // frames still fit, a little over three hours at 48 kHz. A frame count of 0 or less skips the
    // check.
    if (classicHeader && request.frames > 0
        && request.frames * request.channels * (sampleBits / 8) > maximumClassicDataBytes)
        throw RenderError { exitUsageError, "the output is too long for a " + std::string(chosen.name)
                                                + " file (4 GiB); write .w64 or .rf64 (or --format w64)" };
}
} // namespace

// Read from the same table that namedContainer searches, so the names offered and the names
// accepted agree.
std::vector<std::string> containerOptionNames()
{
    std::vector<std::string> names;
    for (const auto& c : containers)
        names.emplace_back(c.option);
    return names;
}

// Keeps the input's own spelling, such as ".WAV" or ".aif". A lossy or unknown input gets ".wav",
// so a default name never leads to a lossy output.
std::string outputExtensionFor(const std::string& inputPath)
{
    const auto* container = containerForExtension(inputPath);
    return container != nullptr && ! isLossy(*container) ? fs::path(inputPath).extension().string()
                                                         : std::string(containers[0].extensions[0]);
}

// "music/song.flac" becomes "music/song-keldra.flac", and "music/song.mp3" becomes
// "music/song-keldra.wav", in the input's folder.
std::string defaultOutputPath(const std::string& inputPath)
{
    const fs::path input(inputPath);
    return (input.parent_path() / (input.stem().string() + "-keldra" + outputExtensionFor(inputPath))).string();
}

OutputFormat chooseOutputFormat(const OutputRequest& request)
{
    const Container& chosen = chosenContainer(request);
    // Without --bits the output is float, except for FLAC, which cannot hold it and gets 24 bits.
    const int sampleBits = request.bits.value_or(majorOf(chosen) == SF_FORMAT_FLAC ? 24 : 32);
    const auto format = isLossy(chosen) ? lossyFormat(chosen, request) : losslessFormat(chosen, request, sampleBits);
    // Needs the finished format, whose combined container and codec bits are what libsndfile is
    // asked about.
    checkWritable(chosen, format, request, sampleBits);
    if (! format.lossy)
        checkLength(chosen, request, sampleBits);
    return format;
}

} // namespace keldra::render
