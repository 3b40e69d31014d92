#pragma once

#include "LoudnessReport.h"
#include "ParameterSettings.h"
#include "RenderOptions.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace keldra::render
{

// What the command line decides once for every file of a run: the parsed
// --set values, the preset and the saved state.
struct RenderPlan
{
    std::vector<ParameterSetting> settings;
    std::optional<int> preset;
    std::optional<juce::MemoryBlock> state;
};

// Throws RenderError for a bad setting, preset or state file; warnings (values
// clamped into range) go to stderr.
RenderPlan planRender(const RenderOptions& options);

// One file of a run and where its results go.
struct FileTask
{
    std::string inputPath;  // empty: the built-in demo programme
    std::string outputPath; // empty: the default beside the input (or the demo's own name)
    std::string metersPath; // empty: no meter trace
    std::string plotPath;   // empty: no plot
    bool progressAllowed = true; // a batch draws no bars: its files run side by side
};

// Renders one file with the plan's settings (searching the output trim first
// when the options name a target), writes its outputs and returns the report.
// Nothing appears under an output's name unless the whole render succeeded.
// Throws RenderError. Needs a JUCE message manager; may run on any thread, one
// file per thread.
RenderReport renderFile(const RenderOptions& options, const RenderPlan& plan, const FileTask& task);

void warn(const std::string& message);

} // namespace keldra::render
