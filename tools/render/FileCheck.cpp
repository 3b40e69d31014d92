/*
 * Measures files as they stand and reports on them, rendering nothing. checkFiles looks up the
 * profile, has workers run checkFile on each input, then prints text or JSON and picks the exit
 * status. checkFile streams a file block by block through a LoudnessMeasurement, takes the figures
 * at the end and has them judged when there is a profile. A RenderError while reading becomes text
 * in the result, so one bad file does not stop the others; the printers therefore test that text
 * before they use a figure.
 */
#include "FileCheck.h"

#include "AudioFiles.h"
#include "FigureText.h"
#include "ReportJson.h"
#include "Workers.h"

#include "processor/ChannelLayouts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace keldra::render
{
namespace
{
constexpr std::int64_t checkBlockFrames = 8192;

nlohmann::json checkObject(const FileCheck& c)
{
    // A file that could not be read gets these two keys alone, so its default zeros are never
    // reported as measurements.
    if (! c.error.empty())
        return { { "file", c.file }, { "error", c.error } };
    auto object = figuresObject(c.figures);
    object["channels"] = c.channels;
    object["sampleRate"] = c.sampleRate;
    object["frames"] = c.frames;
    object["verdict"] = c.verdict ? verdictObject(*c.verdict) : nlohmann::json(nullptr);
    return object;
}

// "  true peak         -1.23 dBTP   pass  (at most -1.0 dBTP)"
void printRule(std::ostream& out, const char* label, const std::string& value, const RuleVerdict* verdict)
{
    char line[256];
    if (verdict == nullptr)
        std::snprintf(line, sizeof(line), "  %-16s %s\n", label, value.c_str());
    else
        std::snprintf(line, sizeof(line), "  %-16s %-14s %s  (%s)\n", label, value.c_str(),
                      verdict->passed ? "pass" : "FAIL", verdict->limitText.c_str());
    out << line;
}

// Null both when nothing was judged and when the verdict has no rule of this name; printRule then
// prints the bare value without pass or FAIL. The pointer leads into c's verdict and is good only
// while c lives unchanged.
const RuleVerdict* ruleOf(const FileCheck& c, const char* rule)
{
    if (! c.verdict)
        return nullptr;
    for (const auto& r : c.verdict->rules)
        if (std::string(r.rule) == rule)
            return &r;
    return nullptr;
}
} // namespace

FileCheck checkFile(const std::string& path, const DeliveryProfile* profile)
{
    FileCheck check;
    check.file = path;
    try
    {
        SoundFileSource file(path);
        check.channels = file.channels();
        check.sampleRate = file.sampleRate();
        LoudnessMeasurement measurement(keldra::layoutForChannels(file.channels()), file.sampleRate());
        std::vector<float> block(static_cast<size_t>(checkBlockFrames * file.channels()));
        // A read of 0 frames ends the loop. The last block may be short, so only the frames just
        // read are measured, not the stale rest of the buffer.
        while (const auto got = file.read(block.data(), checkBlockFrames))
        {
            measurement.add(block.data(), static_cast<size_t>(got));
            check.frames += got;
        }
        check.figures = signalFigures(path, measurement);
    }
    catch (const RenderError& e)
    {
        // Also reached when the measurement refuses the channel count or rate. Channels, rate and
        // frames set before the failure stay filled in, so a caller must look at the error first.
        check.error = e.message;
        return check;
    }
    if (profile != nullptr)
        check.verdict = judgeFile(*profile, check.figures);
    return check;
}

void printCheck(std::ostream& out, const FileCheck& c)
{
    out << "keldra-render: check " << c.file << '\n';
    if (! c.error.empty())
    {
        out << "  error: " << c.error << '\n';
        return;
    }
    char line[160];
    // 441000 frames at 44100 Hz print as 10.000 s. The rate cannot be 0 here: the measurement's
    // constructor rejects such a file, which then took the error branch above.
    std::snprintf(line, sizeof(line), "  %d channel%s, %.0f Hz, %.3f s\n", c.channels, c.channels == 1 ? "" : "s",
                  c.sampleRate, static_cast<double>(c.frames) / c.sampleRate);
    out << line;
    const auto& f = c.figures;
    // Judged levels show two decimals, so that a near miss stays visible beside its limit: -14.04
    // would read -14.0 through figureText.
    printRule(out, "integrated", formattedNumber(f.integratedLufs, "%.2f LUFS", "-inf LUFS"), ruleOf(c, "integratedLoudness"));
    printRule(out, "momentary max", figureText(f.maximumMomentaryLufs, "LUFS"), nullptr);
    printRule(out, "short-term max", figureText(f.maximumShortTermLufs, "LUFS"), nullptr);
    printRule(out, "loudness range", measuredText(f.loudnessRangeLu, "LU"), nullptr);
    printRule(out, "true peak", formattedNumber(f.truePeakDbtp, "%.2f dBTP", "-inf dBTP"), ruleOf(c, "truePeak"));
    printRule(out, "sample peak", formattedNumber(f.samplePeakDbfs, "%.2f dBFS", "-inf dBFS"), nullptr);
    // Three runs of which the longest has 12 samples read "3 (longest 12)"; none reads "0".
    printRule(out, "clipped runs",
              std::to_string(f.clippedRuns) + (f.clippedRuns > 0 ? " (longest " + std::to_string(f.longestClippedRun) + ")" : ""),
              ruleOf(c, "clippedRuns"));
    // Silence gives -inf minus -inf, a NaN, which prints as "n/a".
    printRule(out, "PLR", measuredText(peakToLoudnessRatioDb(f), "dB"), nullptr);
    if (c.verdict)
        out << "  " << (c.verdict->passed() ? "passes " : "fails ") << c.verdict->profile << '\n';
}

std::string checkJson(const std::vector<FileCheck>& checks, const DeliveryProfile* profile)
{
    nlohmann::json files = nlohmann::json::array();
    for (const auto& c : checks)
        files.push_back(checkObject(c));
    // A file without a verdict counts as passed once it was read, so without a profile this says
    // only that every file was readable.
    const bool allPassed = std::all_of(checks.begin(), checks.end(), [](const FileCheck& c) {
        return c.error.empty() && (! c.verdict || c.verdict->passed());
    });
    return nlohmann::json { { "profile", profile != nullptr ? nlohmann::json(profile->name) : nlohmann::json(nullptr) },
                            { "files", files },
                            { "allPassed", allPassed } }
        .dump(2);
}

int checkFiles(const RenderOptions& options)
{
    const DeliveryProfile* profile = options.profileName.empty() ? nullptr : &findDeliveryProfile(options.profileName);
    std::vector<FileCheck> checks(options.inputPaths.size());
    // The vector has its full size before the workers start and each writes only its own slot, so
    // no lock is needed and the results keep the order of the inputs.
    forEachOnWorkers(checks.size(), [&](size_t i) { checks[i] = checkFile(options.inputPaths[i], profile); });
    if (options.json)
        std::cout << checkJson(checks, profile) << std::endl;
    else if (! options.quiet)
        for (const auto& c : checks)
            printCheck(std::cout, c);
    // Errors reach stderr even with --quiet, and stdout holds nothing but the document with
    // --json.
    for (const auto& c : checks)
        if (! c.error.empty())
            std::cerr << "keldra-render: error: " << c.error << '\n';
    // An unreadable file outranks a broken rule: one of each returns 1, not 6.
    if (std::any_of(checks.begin(), checks.end(), [](const FileCheck& c) { return ! c.error.empty(); }))
        return exitRuntimeError;
    const bool anyFailed = std::any_of(checks.begin(), checks.end(),
                                       [](const FileCheck& c) { return c.verdict && ! c.verdict->passed(); });
    return anyFailed ? exitCheckFailed : exitSuccess;
}

} // namespace keldra::render
