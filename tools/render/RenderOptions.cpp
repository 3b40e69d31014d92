/*
 * Turns the command line into options for a run, or into an exit code when nothing is left to run.
 * The add functions bind each CLI11 option to a field of one RenderOptions or of ParsedExtras, and
 * the parse fills those fields while validators refuse bad values. What needs another form, such
 * as the plot size or the inverted dither flag, is converted only after a successful parse.
 * Listings come next, and the check for combinations that make no sense comes last, so a listing
 * request wins over such a combination but not over a value that fails to parse.
 */
#include "RenderOptions.h"

#include "DeliveryProfiles.h"
#include "OutputFormats.h"
#include "ParameterSettings.h"
#include "ResampledSource.h"

#include "dsp/DspMath.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <tuple>

#ifndef KELDRA_VERSION
// Used when the build defines no version. A definition from the build has to be a quoted string as
// well, because it is appended to a std::string for --version.
#define KELDRA_VERSION "unknown"
#endif

namespace keldra::render
{
namespace
{
constexpr const char* description =
    "keldra-render: runs an audio file through the Velmora Keldra processor and writes the result,\n"
    "sample-aligned with the input and of the same length. Without INPUT it renders a built-in\n"
    "demo programme (8 s of drums, bass and pad at 48 kHz, stereo); with several, each of them.";

// Plain text, so the numbers in it (plot size, rate range, ceilings, exit statuses 3, 5 and 6) do
// not follow the constants the code uses and have to be changed by hand along with them. The last
// line must stay the "Exit status:" heading, since footerText() appends the status lines directly
// after it.
constexpr const char* footer =
    "Order of settings: --state is restored first, then --preset is applied, then a --deliver\n"
    "profile's ceiling and true-peak mode, then every --set in command-line order; a later setting\n"
    "of the same parameter wins.\n"
    "\n"
    "--set values are in the parameter's own units. Float parameters take a number; a value outside\n"
    "the range is clamped, with a warning. Choice parameters take an item text (case and spaces\n"
    "ignored, e.g. limTruePeak=4x, compScHpf=\"90 Hz\") or else the item index. Switches take\n"
    "on/off, true/false, yes/no or 1/0. --list-parameters shows every ID with its range or items;\n"
    "--list-presets the factory presets.\n"
    "\n"
    "Output: the container follows --format, else the extension of the output file (.wav, .wave,\n"
    ".bwf, .aiff, .aif, .aifc, .flac, .w64, .rf64, .caf, and the lossy .mp3, .ogg, .oga, .opus;\n"
    "any other is refused, so that x.m4a never holds a WAV file), else, for a name without one,\n"
    "the input's container. Without -o the output goes next to INPUT as <stem>-keldra<INPUT's\n"
    "extension>, .wav where the tool does not write INPUT's container losslessly\n"
    "(keldra-demo.wav in the current directory for the demo). Samples\n"
    "are 32-bit float unless --bits says otherwise; FLAC holds 16 or 24-bit PCM and defaults to\n"
    "24. 16-bit output is TPDF-dithered unless --no-dither. The output\n"
    "appears only when complete: it is written to a temporary file beside it, then renamed.\n"
    "\n"
    "The processor's latency is removed: silence of that length is fed after the input to flush\n"
    "the look-ahead, and as many samples are dropped from the start.\n"
    "\n"
    "Report: input and output integrated loudness (LUFS), loudness range (LU, EBU Tech 3342), true\n"
    "peak (dBTP) and peak-to-loudness ratio (true peak minus integrated loudness), as libebur128\n"
    "measures them (within 0.01 LU and 0.01 dB, checked against it), and\n"
    "the largest gain change of each stage over the file as the processor's meters showed it\n"
    "after each block: dynamic EQ cut and boost, auto level gain, compressor and limiter\n"
    "reduction, safe clip, and the final threshold offsets of the auto-handoff when it is on.\n"
    "On stdout; with --json as one JSON object (the stage figures under \"stages\") and nothing\n"
    "else on stdout. A progress bar goes to stderr for inputs longer than 10 s when stderr is a\n"
    "terminal (--progress forces it).\n"
    "\n"
    "Meter trace (--meters FILE): JSON Lines, one object per processed block, flush blocks\n"
    "included, each holding the meters the processor published after that block. \"t\" (s) and\n"
    "\"start\" (samples) place the block's first output sample on the output timeline, which is\n"
    "the input's (the latency removed); blocks whose output is the dropped lead-in start before\n"
    "0. The input meters see the audio as it enters, so on this timeline they run ahead of the\n"
    "output meters by the latency. \"length\" is the block's sample count; \"flush\" marks blocks\n"
    "holding silence fed after the input. Then: momentaryIn/Out, shortTermIn/Out,\n"
    "integratedIn/Out (LUFS, -120 while unmeasured); peakInDb, peakOutDb (dBFS per channel, -240\n"
    "for silence) and clipIn, clipOut (latched) for the file's channels; deqGainDb (cut\n"
    "negative), deqDetectorDb, deqFrequency (Hz); autoLevelGainDb, autoLevelHolding;\n"
    "compGainReductionDb, limGainReductionDb, safeClipDb (dB, positive); crestDb, crestValid;\n"
    "handoffActive, handoffShare and handoffOffsetsDb (dynamic EQ, compressor, limiter);\n"
    "deClipActive. A value that is not a finite number is null. Like the audio, the trace\n"
    "appears only when complete.\n"
    "\n"
    "Loudness target (--target LUFS): the file is rendered with the limiter's output trim\n"
    "(limOutput, -10 to +10 dB in 0.1 dB steps) searched by a few full renders, starting from the\n"
    "trim the settings give, until the output's integrated loudness is within 0.05 LU of the target\n"
    "(or as close as a 0.1 dB step allows). The limiter turns the trim into reduction, so peaks stay\n"
    "under its ceiling (true peaks as far as limTruePeak detects them). Below a trim of -10 dB the\n"
    "search goes on with up to 30 dB of attenuation after the processor, which only lowers the\n"
    "peaks (the meter trace shows the processor's meters, before it; the plot puts it in). A\n"
    "target out of reach writes nothing and exits with status 3, naming the loudness reached\n"
    "at the end of the range. The report gives the trim (and attenuation) chosen and the\n"
    "renders taken; the limiter must be on, bypass and delta listen off, the file not mono.\n"
    "\n"
    "Plot (--plot FILE.png): a picture of the run, --plot-size pixels (default 1280x720): momentary\n"
    "and short-term loudness in and out as the processor's meters showed them (the first two\n"
    "channels), the target if any, and beneath them each stage's gain change (negative: reduction).\n"
    "\n"
    "Several inputs: every file is rendered with the same settings, on as many threads as the\n"
    "machine has cores, into the folder -o names (under the input's file name, its extension\n"
    "following --format) or, without -o, beside each input as above. --meters and --plot then name\n"
    "folders too, and get one <output stem>.jsonl or .png per file. A line on stderr reports each\n"
    "file as it finishes; a table of all of them follows on stdout (with --json one object with the\n"
    "reports under \"files\"). A file that fails does not stop the others.\n"
    "\n"
    "An input that ends before its header says (a recording cut short) is rendered as far as it\n"
    "goes, with a warning, and the run exits with status 5.\n"
    "\n"
    "Delivery (--deliver PROFILE): the profile's loudness becomes the target (as --target), the\n"
    "limiter's ceiling its true-peak maximum and limTruePeak 4x, after the state and the preset\n"
    "and before every --set, which wins. The written file is then read back\n"
    "(decoded, for a lossy container) and checked as a receiver checks it: integrated loudness\n"
    "within the tolerance, true peak at or under the maximum, no clipped runs (3 or\n"
    "more samples in a row at full scale). A true peak over the maximum lowers the ceiling by the\n"
    "overshoot and the trim is searched again, down to a ceiling of -3 dBFS; a file that still\n"
    "fails is not written and the run exits with status 3. --list-profiles gives the profiles.\n"
    "\n"
    "Check (--check FILE... [--deliver PROFILE]): measures the files as they are and writes\n"
    "nothing: integrated loudness, the largest momentary and short-term loudness, loudness range,\n"
    "true peak, sample peak, clipped runs and PLR; with a profile, a verdict on each of its\n"
    "rules. Exits with status 6 when some file breaks a rule.\n"
    "\n"
    "Album (--album with several inputs): one output trim for all of them, searched so that the\n"
    "album, measured as one programme, meets the target; the songs keep their differences in\n"
    "loudness. The report gives every song and the album.\n"
    "\n"
    "Rate (--rate HZ, 8000 to 384000): the input is first resampled by libsoxr (very high\n"
    "quality), so that the processor, its ceiling and its meters work at the delivered rate.\n"
    "\n"
    "Lossy containers (.mp3, .ogg, .opus, or --format mp3|ogg|opus) are encoded at the codec's\n"
    "best quality, then decoded again: the report gives the decoded loudness and true peak. MP3\n"
    "holds 8 to 48 kHz and at most 2 channels, Opus only 8, 12, 16, 24 and 48 kHz.\n"
    "\n"
    "Exit status:";

// The footer, with one line for each exit status.
std::string footerText()
{
    std::string text = footer;
    // The lines come from the exitStatuses table, so a status added there shows up in the help by
    // itself. Each one starts with its own line break because the footer ends without one: code 3
    // becomes a new line "  3  " followed by its meaning.
    for (const auto& status : exitStatuses)
        text += "\n  " + std::to_string(status.code) + "  " + status.meaning;
    return text;
}

// CLI11's range check lets a NaN through: every comparison with it is false.
CLI::Validator finiteNumber()
{
    // CLI11 takes an empty return as acceptance and any other string as the error message. The
    // empty description in the second argument keeps the validator from adding text to the
    // option's help line.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so the end pointer has to reach
            // the end of the text: "-14" passes, "-14x" stops at the x and is refused. Empty text
            // needs its own test, because there the end pointer equals both start and end. The
            // isfinite test catches "nan" and "inf", which strtod reads as numbers, and "1e999",
            // which overflows to infinity.
            if (text.empty() || end != text.c_str() + text.size() || ! std::isfinite(value))
                return "expected a finite number, got \"" + text + "\"";
            return {};
        },
        "");
}

// An empty name would otherwise read as the option not given at all.
CLI::Validator nonEmpty()
{
    return CLI::Validator([](std::string& text) -> std::string { return text.empty() ? "must not be empty" : ""; },
                          "");
}

// Runs the same parser that later yields the size, so whatever passes here can be converted after
// the parse without a second error path. The message is built from the limits the parser tests and
// stays in step with them.
CLI::Validator plotSizeValidator()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (parsePlotSize(text))
                return {};
            return "expected WIDTHxHEIGHT, from " + std::to_string(minimumPlotWidth) + "x"
                   + std::to_string(minimumPlotHeight) + " to " + std::to_string(maximumPlotSide) + "x"
                   + std::to_string(maximumPlotSide) + " pixels";
        },
        "");
}
} // namespace

// Reads WIDTHxHEIGHT into a pair with the width first, or gives nullopt when the form or the range
// is wrong. Both the validator and the conversion after the parse call it, so it must depend on
// nothing but the text.
std::optional<std::pair<int, int>> parsePlotSize(const std::string& text)
{
    int width = 0, height = 0;
    char separator = 0, rest = 0;
    // The fourth conversion is there to catch trailing text: "1280x720" gives exactly 3,
    // "1280x720p" gives 4 and "1280x" gives 2, so only the first is taken. The separator is read
    // as any character and tested afterwards, which allows a capital X and refuses "1280*720" or
    // "1280 x720".
    if (std::sscanf(text.c_str(), "%d%c%d%c", &width, &separator, &height, &rest) != 3
        || (separator != 'x' && separator != 'X'))
        return std::nullopt;
    // All limits are inclusive. Width and height have separate minimums but share one maximum.
    if (width < minimumPlotWidth || width > maximumPlotSide || height < minimumPlotHeight || height > maximumPlotSide)
        return std::nullopt;
    return std::pair { width, height };
}


namespace
{
// Options whose values are turned into RenderOptions after the parse.
struct ParsedExtras
{
    // Stays empty when --plot-size is not given; the width and height already in RenderOptions
    // then stand.
    std::string plotSize;
    bool noDither = false;
    bool listParameters = false, listPresets = false, listProfiles = false;
};

// CLI11 keeps references to the fields and writes to them during the parse, so the RenderOptions
// passed to this and the other add functions must outlive the app's parse.
void addFileOptions(CLI::App& app, RenderOptions& o)
{
    // Not marked as required: a run without inputs renders the built-in demo, and --check, which
    // does need files, is tested for it after the parse. The validator sees each path on its own,
    // so one empty name among several is refused too.
    app.add_option("input", o.inputPaths,
                   "Audio files to render (WAV, AIFF, FLAC, ...; 1 to " + std::to_string(vmkd::maxChannels) + " channels)")
        ->check(nonEmpty())
        ->type_name("INPUT");
    app.add_option("-o,--output", o.outputPath, "Output file, or folder for several inputs (default: see below)")
        ->check(nonEmpty())
        ->type_name("OUTPUT");
    // The check compares without regard to case but does not change the text, so "WAV" is stored
    // as typed; parseCommandLine() lowers it afterwards.
    app.add_option("--format", o.container, "Output container")
        ->check(CLI::IsMember(containerOptionNames(), CLI::ignore_case))
        ->type_name("FORMAT");
    app.add_option("--bits", o.bits, "Output samples: 16 or 24-bit PCM, or 32-bit float")
        ->check(CLI::IsMember({ 16, 24, 32 }))
        ->type_name("BITS");
    app.add_option("--rate", o.sampleRate, "Resample the input to this rate first (see below)")
        ->check(CLI::Range(minimumDeliveryRate, maximumDeliveryRate))
        ->type_name("HZ");
}

void addSettingOptions(CLI::App& app, RenderOptions& o)
{
    // Accepts 1 to 1048576 samples. The default shown in the help is taken from the field at this
    // moment, so it has to hold its default before this call.
    app.add_option("--block", o.blockSize, "Host block size in samples")
        ->check(CLI::Range(1, 1 << 20))
        ->capture_default_str()
        ->type_name("N");
    // Without allow_extra_args(false) a repeatable option would go on taking values: in "--set
    // compRatio=2.5 song.wav" the file name would be read as a second setting instead of an input.
    // With it each --set takes one value, and the values keep their command-line order, which
    // decides which setting of the same parameter wins.
    app.add_option("--set", o.settings, "Set a parameter, e.g. --set compRatio=2.5 (repeatable)")
        ->allow_extra_args(false)
        ->type_name("ID=VALUE");
    app.add_option("--preset", o.presetName, "Apply a factory preset by name (case-insensitive)")
        ->check(nonEmpty())
        ->type_name("NAME");
    app.add_option("--state", o.statePath, "Restore a saved state document (binary or its XML text)")
        ->check(nonEmpty())
        ->type_name("FILE");
}

void addDeliveryOptions(CLI::App& app, RenderOptions& o)
{
    // Both checks have to pass: the first refuses what is not a finite number, the second what
    // lies outside -70 to 0 LUFS. The pointer is kept so that --deliver can exclude this option.
    auto* target = app.add_option("--target", o.targetLufs, "Master to this integrated loudness, e.g. --target -14 (see below)")
                       ->check(finiteNumber())
                       ->check(CLI::Range(-70.0, 0.0))
                       ->type_name("LUFS");
    // A profile brings its own loudness target, so giving it together with --target would leave
    // two of them; CLI11 reports that as a parse error. Only the name's being non-empty is checked
    // here, not whether such a profile exists.
    app.add_option("--deliver", o.profileName, "Master to a delivery profile and check the written file (see below)")
        ->check(nonEmpty())
        ->excludes(target)
        ->type_name("PROFILE");
    app.add_flag("--album", o.album, "One trim for all inputs: the album as one programme meets the target");
    app.add_flag("--check", o.check, "Measure the inputs as they are, with --deliver judge them; render nothing");
}

void addReportOptions(CLI::App& app, RenderOptions& o, ParsedExtras& extras)
{
    app.add_option("--meters", o.metersPath, "Write a per-block trace of the meters as JSON Lines (a folder for several inputs)")
        ->check(nonEmpty())
        ->type_name("FILE");
    app.add_option("--plot", o.plotPath, "Draw the run's loudness and gain changes into a PNG file (a folder for several inputs)")
        ->check(nonEmpty())
        ->type_name("FILE.png");
    // The default_str text is for the help alone and is not stored in plotSize. It has to match
    // the width and height RenderOptions starts with, or the help would name a size other than the
    // one drawn.
    app.add_option("--plot-size", extras.plotSize, "Size of the plot in pixels")
        ->check(plotSizeValidator())
        ->default_str("1280x720")
        ->type_name("WxH");
    app.add_flag("--no-dither", extras.noDither, "Round 16-bit output without dither");
    app.add_flag("--json", o.json, "Print the report as one JSON object on stdout");
    app.add_flag("-q,--quiet", o.quiet, "No report and no progress bar (warnings and errors still go to stderr)");
    app.add_flag("--progress", o.progress, "Show the progress bar even when stderr is not a terminal");
    app.add_flag("--list-parameters", extras.listParameters, "List the parameter IDs with their ranges and items, then exit");
    app.add_flag("--list-presets", extras.listPresets, "List the factory presets, then exit");
    app.add_flag("--list-profiles", extras.listProfiles, "List the delivery profiles, then exit");
}

// Options that --check, which renders nothing, has no use for.
constexpr const char* renderOnlyOptions[] = { "--output", "--format", "--bits", "--rate", "--block", "--set",
                                              "--preset", "--state", "--target", "--album", "--meters",
                                              "--plot", "--plot-size", "--no-dither", "--progress" };

// Combinations that parse but mean nothing; the message, or empty.
std::string refusedCombination(const CLI::App& app, const RenderOptions& o)
{
    if (o.check)
    {
        // Looks at whether an option was given, not at its value, since a value equal to the
        // default could not be told from an absent one. CLI11's count() throws for a name the app
        // does not know, and this runs after the try block in parseCommandLine(), so the list must
        // hold registered names only. A new option that affects rendering alone belongs in the
        // list; --deliver, --json and --quiet are left out because they go with --check.
        for (const char* name : renderOnlyOptions)
            if (app.count(name) > 0)
                return std::string("--check measures files as they are and renders nothing; ") + name
                       + " does not apply";
        if (o.inputPaths.empty())
            return "--check needs the files to measure";
    }
    // No input at all is refused as well, so --album cannot be used with the demo. Together with
    // --check it has already been refused above.
    if (o.album && o.inputPaths.size() < 2)
        return "--album needs two or more inputs: it finds one trim for a set of songs";
    // An empty string means the combination is accepted.
    return {};
}

// The flags are independent: when several are given, each listing is printed, in this fixed order
// and not in that of the command line.
void printListings(const ParsedExtras& extras)
{
    if (extras.listParameters)
        std::cout << parameterListing();
    if (extras.listPresets)
        std::cout << presetListing();
    if (extras.listProfiles)
        std::cout << profileListing();
}
} // namespace

// The exit code in the result is set on each path where the program has nothing more to do: help,
// version, a listing or an error. It is left untouched when the options are ready for a run, so a
// caller has to look at it before using them.
CommandLine parseCommandLine(int argc, char** argv)
{
    CommandLine result;
    auto& o = result.options;
    // Declared before the app, like the result, because the app holds references into both.
    ParsedExtras extras;

    CLI::App app { description, "keldra-render" };
    app.footer(footerText());
    app.set_version_flag("--version", std::string("keldra-render ") + KELDRA_VERSION);
    addFileOptions(app, o);
    addSettingOptions(app, o);
    addDeliveryOptions(app, o);
    addReportOptions(app, o, extras);

    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        // --help and --version arrive as parse errors that exit with 0.
        const int code = app.exit(e);
        // CLI11 prints the help, the version or the error message in exit() and returns a code of
        // its own. Any code other than 0 is mapped to the tool's usage error, so the statuses
        // listed in the help hold for parse errors too.
        result.finishedWithExitCode = code == 0 ? exitSuccess : exitUsageError;
        return result;
    }

    // The flag says what to leave out, the option what to do: without --no-dither this gives true.
    o.dither = ! extras.noDither;
    // The result is dereferenced without a test because the validator has already accepted this
    // text with the same function. An empty string never gets that far; it means the option was
    // not given.
    if (! extras.plotSize.empty())
        std::tie(o.plotWidth, o.plotHeight) = *parsePlotSize(extras.plotSize);
    // Brings a name accepted in any case to one form, so "FLAC" becomes "flac" for later
    // comparisons. The cast matters because tolower is undefined for negative values, which a
    // plain char can hold.
    for (auto& c : o.container)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    // Tested before the combinations, so "--list-presets --album" prints the presets and succeeds
    // although --album lacks its inputs. Any inputs given along with a listing are not rendered.
    if (extras.listParameters || extras.listPresets || extras.listProfiles)
    {
        printListings(extras);
        result.finishedWithExitCode = exitSuccess;
    }
    else if (const auto refusal = refusedCombination(app, o); ! refusal.empty())
    {
        // Goes to stderr so that stdout stays free for reports and JSON, and ends with the same
        // status as a parse error.
        std::cerr << "keldra-render: error: " << refusal << '\n';
        result.finishedWithExitCode = exitUsageError;
    }
    return result;
}

} // namespace keldra::render
