/*
 * Turns the command line into a plan shared by all files of a run, and renders a single file by
 * it. planRender parses and looks up everything once; renderFile wraps the file in a RenderJob,
 * passes it through renderSet as a set of one and completes the report.
 */
#include "FileRender.h"

#include "DeliverySearch.h"
#include "RenderJob.h"

#include <iostream>

namespace keldra::render
{

// One write, so that the lines of a batch's files do not interleave.
void warn(const std::string& message) { std::cerr << "keldra-render: warning: " + message + "\n" << std::flush; }

std::vector<ParameterSetting> RenderPlan::baseSettings() const
{
    // Order matters: where both name the same parameter, the later entry is the one meant to hold.
    auto all = profile != nullptr ? profileSettings(*profile) : std::vector<ParameterSetting> {};
    all.insert(all.end(), settings.begin(), settings.end());
    return all;
}

RenderPlan planRender(const RenderOptions& options)
{
    // Everything the command line alone decides is checked before any file is touched.
    RenderPlan plan;
    std::vector<std::string> warnings;
    for (const auto& assignment : options.settings)
        plan.settings.push_back(parseParameterSetting(assignment, warnings));
    if (! options.presetName.empty())
        plan.preset = findFactoryPreset(options.presetName);
    if (! options.profileName.empty())
        plan.profile = &findDeliveryProfile(options.profileName);
    plan.targetLufs = options.targetLufs;
    // A profile's target replaces any --target value.
    if (plan.profile != nullptr)
        plan.targetLufs = plan.profile->targetLufs;
    for (const auto& w : warnings)
        warn(w);
    if (! options.statePath.empty())
        plan.state = loadStateDocument(options.statePath);
    return plan;
}

RenderReport renderFile(const RenderOptions& options, const RenderPlan& plan, const FileTask& task)
{
    const RenderJob job(options, plan, task);
    auto outcome = renderSet(plan, { &job }, false);
    // The job's report comes first; the target and delivery results belong to the search and are
    // added afterwards.
    auto report = job.finish(*outcome.kept.front());
    report.target = outcome.target;
    report.delivery = outcome.delivery;
    return report;
}

} // namespace keldra::render
