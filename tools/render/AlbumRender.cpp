/*
 * Renders a set of songs as one album and reports on it as text or JSON. One job is made for each
 * batch task, the jobs go through renderSet together, and the outcome supplies the shared target
 * and delivery along with one kept attempt per song. From those attempts come the album's own
 * figures and then each song's report, matched to its job by index. The finished album report
 * feeds either printer and decides the exit status.
 */
#include "AlbumRender.h"

#include "BatchRender.h"
#include "DeliverySearch.h"
#include "FigureText.h"
#include "RenderJob.h"
#include "ReportJson.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>

namespace keldra::render
{
namespace
{
using MeasurementOf = const LoudnessMeasurement& (*)(const Attempt&);

// The album as one programme, from one side of every song's render.
SignalFigures albumFigures(const std::vector<std::unique_ptr<Attempt>>& kept, MeasurementOf side)
{
    // Negative infinity is the neutral start for std::max: the first song's value replaces it,
    // even a very low one, and with no songs the peaks and loudness maxima stay at it.
    constexpr double nothing = -std::numeric_limits<double>::infinity();
    SignalFigures figures;
    figures.truePeakDbtp = figures.samplePeakDbfs = figures.maximumMomentaryLufs = figures.maximumShortTermLufs = nothing;
    std::vector<const LoudnessMeasurement*> parts;
    for (const auto& a : kept)
    {
        // Keeps the address of the measurement, not a copy, so `side` must return a reference into
        // the attempt itself, and the attempts must outlive `parts`.
        parts.push_back(&side(*a));
        const auto song = signalFigures("", side(*a));
        figures.truePeakDbtp = std::max(figures.truePeakDbtp, song.truePeakDbtp);
        figures.samplePeakDbfs = std::max(figures.samplePeakDbfs, song.samplePeakDbfs);
        figures.maximumMomentaryLufs = std::max(figures.maximumMomentaryLufs, song.maximumMomentaryLufs);
        figures.maximumShortTermLufs = std::max(figures.maximumShortTermLufs, song.maximumShortTermLufs);
        // Runs are counted within each song: songs with 2 and 3 runs, the longest 10 and 4
        // samples, add 5 runs and give a longest of 10. A run is not joined across the border
        // between two songs.
        figures.clippedRuns += song.clippedRuns;
        figures.longestClippedRun = std::max(figures.longestClippedRun, song.longestClippedRun);
    }
    // Integrated loudness and range cannot be had from the songs' finished numbers by a sum or a
    // maximum, so both are worked out from all the measurements together.
    figures.integratedLufs = LoudnessMeasurement::integratedLufs(parts);
    figures.loudnessRangeLu = LoudnessMeasurement::loudnessRangeLu(parts);
    return figures;
}

AlbumReport finishAlbum(const std::vector<std::unique_ptr<RenderJob>>& jobs, SetOutcome& outcome)
{
    AlbumReport album;
    // The return type is spelled out because a deduced one would be a value, and the lambda would
    // then not convert to MeasurementOf.
    album.input = albumFigures(outcome.kept, [](const Attempt& a) -> const LoudnessMeasurement& { return *a.input; });
    album.output = albumFigures(outcome.kept, [](const Attempt& a) -> const LoudnessMeasurement& { return a.delivered(); });
    album.target = outcome.target;
    album.delivery = outcome.delivery;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        // Job i, kept attempt i and verdict i must belong to the same song, so `kept` needs an
        // entry for every job, in the same order.
        auto song = jobs[i]->finish(*outcome.kept[i]);
        song.target = outcome.target;
        if (outcome.delivery)
        {
            // The song takes over the album's delivery details, but its verdict is replaced by its
            // own, so a song can fail while the album passes. The verdicts are read only when
            // there is a delivery.
            song.delivery = outcome.delivery;
            song.delivery->verdict = outcome.songVerdicts[i];
        }
        album.songs.push_back(std::move(song));
    }
    return album;
}
} // namespace

int renderAlbum(const RenderOptions& options, const RenderPlan& plan)
{
    // `jobs` owns the renders and `set` only points at them. Growing `jobs` moves the unique_ptrs,
    // not the RenderJob objects, so pointers taken earlier stay valid.
    std::vector<std::unique_ptr<RenderJob>> jobs;
    std::vector<const RenderJob*> set;
    for (const auto& task : batchTasks(options))
    {
        jobs.push_back(std::make_unique<RenderJob>(options, plan, task));
        set.push_back(jobs.back().get());
    }
    auto outcome = renderSet(plan, set, true);
    const auto album = finishAlbum(jobs, outcome);
    if (options.json)
        std::cout << albumJson(album) << std::endl;
    else if (! options.quiet)
        printAlbumReport(std::cout, album);
    // One song whose input ended early is enough to change the status for the whole album; the
    // report has been printed by then.
    const bool anyCutShort = std::any_of(album.songs.begin(), album.songs.end(),
                                         [](const RenderReport& r) { return r.inputCutShort; });
    return anyCutShort ? exitInputEndedEarly : exitSuccess;
}

void printAlbumReport(std::ostream& out, const AlbumReport& album)
{
    std::vector<BatchEntry> entries;
    for (const auto& song : album.songs)
        entries.push_back({ FileTask { song.input.file, song.output.file, "", "", false }, song, "", exitSuccess });
    out << "keldra-render: album of " << album.songs.size() << " songs, one output trim\n" << batchTable(entries);
    char line[256];
    // snprintf cuts the text to fit the 256 bytes with their terminator, so an overlong line would
    // lose its end, newline included, rather than overrun the buffer.
    std::snprintf(line, sizeof(line), "album: in %s, out %s, range %s, largest true peak %s\n",
                  figureText(album.input.integratedLufs, "LUFS").c_str(), figureText(album.output.integratedLufs, "LUFS").c_str(),
                  measuredText(album.output.loudnessRangeLu, "LU").c_str(),
                  formattedNumber(album.output.truePeakDbtp, "%.2f dBTP", "-inf dBTP").c_str());
    out << line;
    if (album.target)
        out << targetText(*album.target) << '\n';
    if (album.delivery)
        printDelivery(out, *album.delivery);
    for (const auto& song : album.songs)
        if (song.delivery && ! song.delivery->verdict.passed())
            out << "  " << song.input.file << " fails: " << song.delivery->verdict.failures() << '\n';
}

std::string albumJson(const AlbumReport& album)
{
    nlohmann::json files = nlohmann::json::array();
    for (const auto& song : album.songs)
        files.push_back(reportObject(song));
    auto output = figuresObject(album.output);
    // The figures here cover the whole album, so the entry naming a single file is dropped from
    // both objects.
    output.erase("file");
    auto input = figuresObject(album.input);
    input.erase("file");
    const nlohmann::json object {
        { "album",
          { { "input", input },
            { "output", output },
            { "target", album.target ? nlohmann::json(album.target->targetLufs) : nlohmann::json(nullptr) },
            { "trimDb", album.target ? nlohmann::json(splitOutputGain(album.target->gainDb).trimDb) : nlohmann::json(nullptr) },
            { "attenuationDb",
              album.target ? nlohmann::json(splitOutputGain(album.target->gainDb).attenuationDb) : nlohmann::json(nullptr) },
            { "delivery", album.delivery ? deliveryObject(*album.delivery) : nlohmann::json(nullptr) } } },
        { "files", files },
    };
    return object.dump(2);
}

} // namespace keldra::render
