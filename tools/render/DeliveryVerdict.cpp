/*
 * Holds measured figures against a profile's limits. Each rule yields a RuleVerdict that carries
 * the outcome along with the texts for figure and limit, so failures() can compose its message
 * without the profile. The order in which the rules are listed is the order in which that message
 * names them.
 */
#include "DeliveryVerdict.h"

#include "FigureText.h"

#include <algorithm>
#include <cmath>

namespace keldra::render
{
namespace
{
// Figures arrive as doubles computed from float samples; a reading equal to
// a limit must not fail on the last bit.
constexpr double comparisonSlack = 1e-9;
} // namespace

bool DeliveryVerdict::passed() const
{
    // With no rules all_of is true, so an empty verdict passes.
    return std::all_of(rules.begin(), rules.end(), [](const RuleVerdict& r) { return r.passed; });
}

std::string DeliveryVerdict::failures() const
{
    std::string text;
    for (const auto& r : rules)
        if (! r.passed)
            text += (text.empty() ? "" : "; ") + std::string(r.label) + " " + r.measuredText + " (" + r.limitText + ")";
    return text;
}

RuleVerdict loudnessVerdict(const DeliveryProfile& profile, double integratedLufs)
{
    // For -14 LUFS ±1 LU, -13.0 is exactly 1.0 away and passes, while -12.9 fails. A loudness of
    // -inf is infinitely far off and fails, unlike a true peak of -inf.
    const bool within = std::abs(integratedLufs - profile.targetLufs) <= profile.toleranceLu + comparisonSlack;
    return { "integratedLoudness", "integrated", integratedLufs, formattedNumber(integratedLufs, "%.2f LUFS", "-inf LUFS"),
             formattedNumber(profile.targetLufs, "%.1f LUFS") + " ±" + formattedNumber(profile.toleranceLu, "%.1f LU"),
             within };
}

RuleVerdict truePeakVerdict(const DeliveryProfile& profile, double truePeakDbtp)
{
    // Silence has no peak, and passes.
    const bool under = ! (truePeakDbtp > profile.truePeakMaximumDbtp + comparisonSlack);
    return { "truePeak", "true peak", truePeakDbtp, formattedNumber(truePeakDbtp, "%.2f dBTP", "-inf dBTP"),
             "at most " + formattedNumber(profile.truePeakMaximumDbtp, "%.1f dBTP"), under };
}

RuleVerdict clippingVerdict(std::int64_t clippedRuns)
{
    // A single run is enough to fail. The minimum in the text is the length at which a run counts,
    // not a number of runs allowed.
    return { "clippedRuns", "clipped runs", static_cast<double>(clippedRuns), std::to_string(clippedRuns),
             "none of " + std::to_string(clippedRunMinimum) + " or more samples at full scale", clippedRuns == 0 };
}

DeliveryVerdict judgeFile(const DeliveryProfile& profile, const SignalFigures& figures)
{
    return { profile.name,
             { loudnessVerdict(profile, figures.integratedLufs), truePeakVerdict(profile, figures.truePeakDbtp),
               clippingVerdict(figures.clippedRuns) } };
}

DeliveryVerdict judgeAlbumSong(const DeliveryProfile& profile, const SignalFigures& figures)
{
    return { profile.name, { truePeakVerdict(profile, figures.truePeakDbtp), clippingVerdict(figures.clippedRuns) } };
}

} // namespace keldra::render
