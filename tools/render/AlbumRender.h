#pragma once

#include "FileRender.h"
#include "LoudnessReport.h"

#include <optional>
#include <string>
#include <vector>

namespace keldra::render
{

// --album: the songs rendered with one output trim (and, for a profile, one
// ceiling), and the album measured as one programme: the gating blocks of
// every song together, as a receiver measures an album played through.
struct AlbumReport
{
    std::vector<RenderReport> songs;
    SignalFigures input, output; // the album; peaks are the largest song's, clipped runs the sum
    std::optional<TargetOutcome> target;
    std::optional<DeliveryReport> delivery; // its verdict: the album's loudness
};

// Renders the inputs as an album into the places a batch would put them,
// prints the report (or with --json one object) and returns the exit status.
// Throws RenderError: an album is delivered whole or not at all.
int renderAlbum(const RenderOptions& options, const RenderPlan& plan);

void printAlbumReport(std::ostream& out, const AlbumReport& album);
std::string albumJson(const AlbumReport& album);

} // namespace keldra::render
