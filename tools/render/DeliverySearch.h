#pragma once

#include "LoudnessReport.h"
#include "RenderJob.h"
#include "TargetSearch.h"

#include <memory>
#include <optional>
#include <vector>

namespace keldra::render
{

// The ceiling is the lever of a true peak over a profile's maximum. The output
// trim cannot be: where peaks overshoot, the limiter is at work, so a lower
// trim costs loudness while the peaks stay at the ceiling. A lower ceiling
// lowers the peaks dB for dB, and the trim search then brings the loudness
// back to the target. Each round lowers it by the overshoot and this margin,
// on the ceiling's 0.01 dB steps, down to the parameter's lowest setting.
inline constexpr double ceilingMarginDb = 0.05;
inline constexpr double ceilingStepDb = 0.01;
inline constexpr double minimumCeilingDb = -3.0;
// An overshoot barely moves with the ceiling, so a round or two settle it;
// this bounds a programme whose peaks would not follow.
inline constexpr int maximumDeliveryRounds = 6;

// The ceiling of the next round, given the largest true peak's overshoot; not
// below the lowest ceiling (then equal to `ceilingDb` when already there).
double loweredCeiling(double ceilingDb, double overshootDb);

// What rendering a set of files together came to: one file, or the songs of
// an album that share one trim and one ceiling.
struct SetOutcome
{
    std::vector<std::unique_ptr<Attempt>> kept; // one per job, in the jobs' order
    std::optional<TargetOutcome> target;
    // With a profile: the rounds, and the verdict of the loudness rule (an
    // album's) or of every rule (one file).
    std::optional<DeliveryReport> delivery;
    std::vector<DeliveryVerdict> songVerdicts; // an album's: peaks and clipping of each song
};

// Renders the jobs with the plan's settings: once, or searching the output
// trim for the plan's target (on the loudness of all of them as one
// programme) and, with a profile, lowering the ceiling until every written
// file passes. Throws RenderError (exitTargetUnreachable) when the target or
// the profile is out of reach; nothing is then left written.
SetOutcome renderSet(const RenderPlan& plan, const std::vector<const RenderJob*>& jobs, bool album);

} // namespace keldra::render
