#pragma once

#include "DeliveryProfiles.h"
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
// --set values, the preset, the saved state and the delivery.
struct RenderPlan
{
    std::vector<ParameterSetting> settings; // the --set values
    std::optional<int> preset;
    std::optional<juce::MemoryBlock> state;
    const DeliveryProfile* profile = nullptr; // --deliver
    std::optional<double> targetLufs;          // --target, or the profile's

    // The settings after the state and the preset: the profile's, then every
    // --set, so that a --set still wins.
    std::vector<ParameterSetting> baseSettings() const;
};

// Throws RenderError for a bad setting, preset, profile or state file;
// warnings (values clamped into range) go to stderr.
RenderPlan planRender(const RenderOptions& options);

// One file of a run and where its results go.
struct FileTask
{
    std::string inputPath;  // empty: the built-in demo programme
    std::string outputPath; // empty: the default beside the input (or the demo's own name)
    std::string metersPath; // empty: no meter trace
    std::string plotPath;   // empty: no plot
    bool progressAllowed = true; // a batch draws no bars: its files run side by side
    int rendersAtOnce = 1;       // of the run, side by side: a batch's or an album's workers
};

// Renders one file with the plan's settings (searching the output trim first
// when the plan has a target, and holding the file to the plan's profile),
// writes its outputs and returns the report. Nothing appears under an
// output's name unless the whole render succeeded. Throws RenderError. Needs
// a JUCE message manager; may run on any thread, one file per thread.
RenderReport renderFile(const RenderOptions& options, const RenderPlan& plan, const FileTask& task);

void warn(const std::string& message);

} // namespace keldra::render
