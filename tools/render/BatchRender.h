#pragma once

#include "FileRender.h"
#include "Workers.h"

#include <optional>
#include <string>
#include <vector>

namespace keldra::render
{

// Where each input of a batch goes: into the folder -o names (under the input's
// file name, its extension following --format), else beside the input as a
// single render would put it; traces and plots into their folders, named after
// the output. Throws RenderError (usage) for a -o, --meters or --plot that is
// not a folder, and for two files of the batch that would land on one name or
// on an input.
std::vector<FileTask> batchTasks(const RenderOptions& options);

struct BatchEntry
{
    FileTask task;
    std::optional<RenderReport> report; // empty: the render failed
    std::string error;
    int exitCode = 0;
};

// A table of the batch, one row per file in command-line order.
std::string batchTable(const std::vector<BatchEntry>& entries);

// Renders every file of the batch, reports each on stderr as it finishes, then
// prints the table (or with --json one object). Returns exitBatchIncomplete
// when any file failed, else exitInputEndedEarly when any input was cut short,
// else exitSuccess.
int renderBatch(const RenderOptions& options, const RenderPlan& plan);

} // namespace keldra::render
