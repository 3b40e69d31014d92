/*
 * Renders one file or an album's songs together and, when the plan has a target, searches for the
 * output gain that meets it. Two loops nest: the inner one tries gains at a fixed ceiling, the
 * outer one lowers the ceiling while the largest true peak is over the profile's maximum. Each try
 * replaces the attempts in the outcome, so at the end they are the renders of the last gain tried.
 * With a profile these are then judged, and a failure throws instead of returning them.
 */
#include "DeliverySearch.h"

#include "FigureText.h"
#include "Workers.h"

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace keldra::render
{
namespace
{
using Attempts = std::vector<std::unique_ptr<Attempt>>;

Attempts renderAll(const std::vector<const RenderJob*>& jobs, const std::vector<ParameterSetting>& settings,
                   double attenuationDb)
{
    Attempts attempts(jobs.size());
    // Each call fills its own slot, so attempts[i] belongs to jobs[i] in whatever order they
    // finish.
    forEachOnWorkers(jobs.size(), [&](size_t i) { attempts[i] = jobs[i]->render(settings, attenuationDb); });
    return attempts;
}

std::vector<const LoudnessMeasurement*> deliveredMeasurements(const Attempts& attempts)
{
    std::vector<const LoudnessMeasurement*> parts;
    for (const auto& a : attempts)
        parts.push_back(&a->delivered());
    return parts;
}

double largestTruePeak(const Attempts& attempts)
{
    double peak = -std::numeric_limits<double>::infinity();
    for (const auto& a : attempts)
        peak = std::max(peak, a->delivered().truePeakDbtp());
    return peak;
}

// The trim search at one ceiling, starting from `startGainDb`.
TargetOutcome searchAtCeiling(const RenderPlan& plan, const std::vector<const RenderJob*>& jobs,
                              std::vector<ParameterSetting> settings, double startGainDb, Attempts& kept)
{
    // The trim must stay the last setting, since the search overwrites settings.back() on each
    // try. The list is a copy, so the caller's own settings do not gain this entry.
    settings.push_back({ "limOutput", 0.0f });
    return searchOutputGain(*plan.targetLufs, startGainDb, [&](double gainDb) {
        // The previous render's temporary files go before the next one's,
        // which have the same names.
        kept.clear();
        const auto gain = splitOutputGain(gainDb);
        settings.back().value = static_cast<float>(gain.trimDb);
        kept = renderAll(jobs, settings, gain.attenuationDb);
        return LoudnessMeasurement::integratedLufs(deliveredMeasurements(kept));
    });
}

// Every rule of the profile on what was written; the failures, if any.
std::string judgeSet(const DeliveryProfile& profile, const std::vector<const RenderJob*>& jobs, bool album,
                     SetOutcome& outcome)
{
    std::string failures;
    const auto note = [&](const DeliveryVerdict& verdict, const std::string& what) {
        if (! verdict.passed())
            failures += (failures.empty() ? "" : "; ") + what + verdict.failures();
    };
    if (! album)
    {
        outcome.delivery->verdict = judgeFile(profile, signalFigures("", outcome.kept.front()->delivered()));
        note(outcome.delivery->verdict, "");
        return failures;
    }
    outcome.delivery->verdict = { profile.name,
                                  { loudnessVerdict(profile, LoudnessMeasurement::integratedLufs(
                                                                 deliveredMeasurements(outcome.kept))) } };
    note(outcome.delivery->verdict, "the album's ");
    for (const auto& a : outcome.kept)
        outcome.songVerdicts.push_back(judgeAlbumSong(profile, signalFigures("", a->delivered())));
    for (size_t i = 0; i < outcome.songVerdicts.size(); ++i)
        note(outcome.songVerdicts[i], "\"" + jobs[i]->task().inputPath + "\": ");
    return failures;
}

void deliverTheSet(const RenderPlan& plan, const std::vector<const RenderJob*>& jobs, bool album, SetOutcome& outcome)
{
    const auto base = plan.baseSettings();
    double gainDb = 0.0, startCeilingDb = 0.0;
    {
        // The search starts from the trim and ceiling that the base settings lead to. The probe
        // goes out of scope before rendering starts.
        const auto probe = jobs.front()->probe(base);
        gainDb = currentPlainValue(*probe, "limOutput");
        startCeilingDb = currentPlainValue(*probe, "limCeiling");
    }
    double ceilingDb = startCeilingDb;
    DeliveryReport delivery;
    for (int round = 1;; ++round)
    {
        auto settings = base;
        if (ceilingDb != startCeilingDb)
            settings.push_back({ "limCeiling", static_cast<float>(ceilingDb) });
        outcome.target = searchAtCeiling(plan, jobs, settings, gainDb, outcome.kept);
        if (! outcome.target->reached)
            throw RenderError { exitTargetUnreachable, unreachedTargetMessage(*outcome.target) };
        if (plan.profile == nullptr)
            return;
        const double peak = largestTruePeak(outcome.kept);
        delivery.rounds.push_back({ ceilingDb, peak, outcome.target->attempts.size() });
        delivery.renders += outcome.target->attempts.size();
        delivery.ceilingDb = ceilingDb;
        const double next = loweredCeiling(ceilingDb, peak - plan.profile->truePeakMaximumDbtp);
        // Stops when the peaks fit, when the ceiling can go no lower, or at the last round. The
        // latter two can leave a peak over the maximum, which judgeSet then turns into the error.
        if (! (peak > plan.profile->truePeakMaximumDbtp) || next >= ceilingDb || round == maximumDeliveryRounds)
            break;
        ceilingDb = next;
        gainDb = outcome.target->gainDb;
    }
    // judgeSet writes its verdict into outcome.delivery, so this has to be set first.
    outcome.delivery = delivery;
    const auto failures = judgeSet(*plan.profile, jobs, album, outcome);
    if (! failures.empty())
        throw RenderError { exitTargetUnreachable, "cannot deliver to " + std::string(plan.profile->name) + ": "
                                                       + failures + " at a ceiling of "
                                                       + formattedNumber(ceilingDb, "%.2f dBFS") + "; nothing written" };
}
} // namespace

double loweredCeiling(double ceilingDb, double overshootDb)
{
    // From -1.0 with a peak 0.303 dB over, -1.0 - 0.303 - 0.05 = -1.353, which goes down to the
    // step at -1.36. The 1e-6 keeps a value already on a step, such as -1.35, from slipping to
    // -1.36 through a rounding error in the division. From -2.9 with 0.3 dB over, -3.25 is held at
    // -3.0.
    const double wanted = ceilingDb - std::max(0.0, overshootDb) - ceilingMarginDb;
    const double onStep = std::floor(wanted / ceilingStepDb + 1e-6) * ceilingStepDb;
    return std::max(minimumCeilingDb, onStep);
}

SetOutcome renderSet(const RenderPlan& plan, const std::vector<const RenderJob*>& jobs, bool album)
{
    SetOutcome outcome;
    if (! plan.targetLufs)
    {
        outcome.kept = renderAll(jobs, plan.baseSettings(), 0.0);
        return outcome;
    }
    // Every job is checked before the first one is rendered.
    for (const auto* job : jobs)
        job->checkTrimCanAct(plan.baseSettings());
    deliverTheSet(plan, jobs, album, outcome);
    return outcome;
}

} // namespace keldra::render
