/*
 * Renders several inputs as one batch and reports on them. Every destination is settled and
 * checked for clashes before the first render starts, so a missing folder or a shared name stops
 * the batch early. The tasks then become entries in command-line order, and workers fill in a
 * report or an error for each while stderr gets a line as it finishes. The finished entries feed
 * the table or the JSON object on stdout and decide the exit code.
 */
#include "BatchRender.h"

#include "AudioFiles.h"
#include "FigureText.h"
#include "ReportJson.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>

namespace keldra::render
{
namespace
{
namespace fs = std::filesystem;

// An option naming a folder: it must exist, so that a typing mistake does not
// scatter the outputs into a new directory.
fs::path folderOption(const std::string& path, const char* option)
{
    // With an error_code, a path that is missing or cannot be examined simply counts as no folder,
    // so it ends in the usage error below rather than a filesystem exception.
    std::error_code error;
    if (! fs::is_directory(path, error))
        throw RenderError { exitUsageError, std::string("with several inputs, ") + option
                                                + " names a folder, and \"" + path + "\" is none" };
    return path;
}

// A key under which different spellings of one path compare equal. weakly_canonical resolves the
// part that exists and tidies the rest, so it also works for outputs not yet written:
// out/../out/a.wav and out/a.wav give the same key. If it fails, the path stands as given.
std::string comparablePath(const fs::path& path)
{
    std::error_code error;
    const auto canonical = fs::weakly_canonical(fs::absolute(path), error);
    return (error ? path : canonical).string();
}

std::string statusLine(const BatchEntry& entry, size_t done, size_t total)
{
    const std::string counter = "[" + std::to_string(done) + "/" + std::to_string(total) + "] ";
    if (! entry.report)
        return "keldra-render: " + counter + entry.task.inputPath + ": error: " + entry.error;
    const auto& r = *entry.report;
    return "keldra-render: " + counter + entry.task.inputPath + " -> " + r.output.file + ": "
           + figureText(r.output.integratedLufs, "LUFS") + ", " + figureText(r.output.truePeakDbtp, "dBTP");
}
} // namespace

std::vector<FileTask> batchTasks(const RenderOptions& options)
{
    std::optional<fs::path> outputFolder, metersFolder, plotFolder;
    if (! options.outputPath.empty())
        outputFolder = folderOption(options.outputPath, "-o");
    if (! options.metersPath.empty())
        metersFolder = folderOption(options.metersPath, "--meters");
    if (! options.plotPath.empty())
        plotFolder = folderOption(options.plotPath, "--plot");

    std::vector<FileTask> tasks;
    // `inputs` is filled before any task is made, so a destination is checked against the inputs
    // still to come, not just its own. `taken` collects the destinations already given out.
    std::set<std::string> inputs, taken;
    for (const auto& input : options.inputPaths)
        inputs.insert(comparablePath(input));
    for (const auto& input : options.inputPaths)
    {
        FileTask task;
        task.inputPath = input;
        task.progressAllowed = false;
        task.rendersAtOnce = batchWorkerCount(options.inputPaths.size());
        if (outputFolder)
        {
            fs::path name = fs::path(input).filename();
            // The option names are the extensions.
            name.replace_extension(! options.container.empty() ? "." + options.container : outputExtensionFor(input));
            task.outputPath = (*outputFolder / name).string();
        }
        else
        {
            task.outputPath = defaultOutputPath(input);
        }
        // Traces and plots take the stem of the output: with --format wav and -o, song.flac
        // becomes song.wav, and from that come song.jsonl and song.png.
        const fs::path stem = fs::path(task.outputPath).stem();
        if (metersFolder)
            task.metersPath = (*metersFolder / stem).string() + ".jsonl";
        if (plotFolder)
            task.plotPath = (*plotFolder / stem).string() + ".png";

        // One set covers outputs, traces and plots alike. With --format wav and -o out, a/song.wav
        // and b/song.wav both become out/song.wav, and the second is refused instead of replacing
        // the first.
        for (const auto* path : { &task.outputPath, &task.metersPath, &task.plotPath })
        {
            if (path->empty())
                continue;
            const auto key = comparablePath(*path);
            if (inputs.count(key) != 0)
                throw RenderError { exitUsageError, "the batch would write \"" + *path + "\", one of its inputs" };
            if (! taken.insert(key).second)
                throw RenderError { exitUsageError, "two files of the batch would be written to \"" + *path
                                                        + "\"; give inputs with distinct names" };
        }
        tasks.push_back(std::move(task));
    }
    return tasks;
}

std::string batchTable(const std::vector<BatchEntry>& entries)
{
    size_t nameWidth = 5;
    for (const auto& e : entries)
        nameWidth = std::max(nameWidth, e.task.inputPath.size());
    std::string table;
    char line[512];
    std::snprintf(line, sizeof(line), "%-*s  %9s  %9s  %7s  %9s  %8s  %s\n", static_cast<int>(nameWidth), "input",
                  "in LUFS", "out LUFS", "LRA LU", "out dBTP", "gain dB", "output");
    table += line;
    size_t failed = 0;
    for (const auto& e : entries)
    {
        if (! e.report)
        {
            ++failed;
            std::snprintf(line, sizeof(line), "%-*s  failed: %s\n", static_cast<int>(nameWidth),
                          e.task.inputPath.c_str(), e.error.c_str());
            table += line;
            continue;
        }
        const auto& r = *e.report;
        // The strings made in this call live until the statement ends, which keeps their c_str()
        // pointers valid; pointers stored beforehand would dangle. Without a target there is no
        // gain, and its column stays blank.
        std::snprintf(line, sizeof(line), "%-*s  %9s  %9s  %7s  %9s  %8s  %s\n", static_cast<int>(nameWidth),
                      e.task.inputPath.c_str(), formattedNumber(r.input.integratedLufs, "%.1f").c_str(),
                      formattedNumber(r.output.integratedLufs, "%.1f").c_str(), formattedNumber(r.output.loudnessRangeLu, "%.1f").c_str(),
                      formattedNumber(r.output.truePeakDbtp, "%.1f").c_str(),
                      r.target ? formattedNumber(r.target->gainDb, "%+.1f").c_str() : "",
                      r.output.file.c_str());
        table += line;
    }
    table += std::to_string(entries.size() - failed) + " of " + std::to_string(entries.size()) + " rendered";
    if (failed > 0)
        table += ", " + std::to_string(failed) + " failed";
    table += '\n';
    return table;
}

int renderBatch(const RenderOptions& options, const RenderPlan& plan)
{
    const auto tasks = batchTasks(options);
    // Sized once, before the workers start: each call writes only entry i, so the entries need no
    // lock and their addresses stay put.
    std::vector<BatchEntry> entries(tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i)
        entries[i].task = tasks[i];

    std::mutex reporting;
    size_t finished = 0;
    forEachOnWorkers(entries.size(), [&](size_t i) {
        auto& entry = entries[i];
        // An exception becomes part of the entry, so the other files carry on. A RenderError
        // brings its own exit code; another std::exception counts as exitRuntimeError.
        try
        {
            entry.report = renderFile(options, plan, entry.task);
        }
        catch (const RenderError& e)
        {
            entry.error = e.message;
            entry.exitCode = e.exitCode;
        }
        catch (const std::exception& e)
        {
            entry.error = e.what();
            entry.exitCode = exitRuntimeError;
        }
        // The count and the line share one lock, so the counters appear in rising order and lines
        // do not mix. Failures are printed even when quiet.
        const std::lock_guard<std::mutex> oneLineAtATime(reporting);
        ++finished;
        if (! entry.report || ! options.quiet)
            std::cerr << statusLine(entry, finished, entries.size()) << std::endl;
    });

    const bool allRendered =
        std::all_of(entries.begin(), entries.end(), [](const BatchEntry& e) { return e.report.has_value(); });
    if (options.json)
    {
        nlohmann::json files = nlohmann::json::array();
        for (const auto& e : entries)
            files.push_back(e.report ? reportObject(*e.report)
                                     : nlohmann::json { { "input", { { "file", e.task.inputPath } } },
                                                        { "error", e.error },
                                                        { "exitCode", e.exitCode } });
        const nlohmann::json batch { { "files", files }, { "allRendered", allRendered } };
        std::cout << batch.dump(2) << std::endl;
    }
    else if (! options.quiet)
    {
        std::cout << batchTable(entries);
    }
    // This return must come before the check below, which reads the report of each entry; a failed
    // one has none.
    if (! allRendered)
        return exitBatchIncomplete;
    const bool anyCutShort = std::any_of(entries.begin(), entries.end(),
                                         [](const BatchEntry& e) { return e.report->inputCutShort; });
    return anyCutShort ? exitInputEndedEarly : exitSuccess;
}

} // namespace keldra::render
