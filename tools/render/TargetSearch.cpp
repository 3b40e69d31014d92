#include "TargetSearch.h"

#include "FigureText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace keldra::render
{
namespace
{
// The trim as a whole number of steps, so that no step is rendered twice by
// accident and "between two neighbours" is exact.
constexpr double stepsPerDb = 1.0 / trimStepDb;
constexpr int minimumStep = static_cast<int>(minimumGainDb * stepsPerDb - 0.5);
constexpr int maximumStep = static_cast<int>(maximumGainDb * stepsPerDb + 0.5);

// A bound on the renders that a rising loudness never needs (the grid has 501
// steps: a walk to one end and a bisection of it take about 14); it keeps a
// pathological programme from rendering for ever.
constexpr int maximumRenders = 24;

// Below this slope (LU per dB) the limiter is holding nearly everything; the
// secant would jump far on noise, so the walk assumes this much.
constexpr double minimumSlope = 0.05;

// Divided rather than multiplied, so that step -34 is the double nearest -3.4.
double gainOf(int step) { return static_cast<double>(step) / stepsPerDb; }

struct Point
{
    int step;
    double error; // loudness minus target
};

// LU per dB of trim.
double slopeBetween(const Point& a, const Point& b)
{
    return (b.error - a.error) / (gainOf(b.step) - gainOf(a.step));
}

// Where the line through two renders meets the target, on the grid.
std::optional<int> secantStep(const Point& a, const Point& b)
{
    const double slope = slopeBetween(a, b);
    if (! (slope > 0.0) || ! std::isfinite(slope))
        return std::nullopt;
    return b.step + static_cast<int>(std::lround(-b.error / slope * stepsPerDb));
}

} // namespace

OutputGain splitOutputGain(double gainDb)
{
    if (gainDb >= minimumTrimDb)
        return { gainDb, 0.0 };
    // On the grid, so that 2.4 dB reads 2.4 and not 2.4000000000000004.
    return { minimumTrimDb, std::round((minimumTrimDb - gainDb) * stepsPerDb) / stepsPerDb };
}

TargetOutcome searchOutputGain(double targetLufs, double startGainDb, const std::function<double(double)>& render)
{
    TargetOutcome outcome;
    outcome.targetLufs = targetLufs;

    const auto measure = [&](int step) {
        const double loudness = render(gainOf(step));
        outcome.attempts.push_back({ gainOf(step), loudness });
        outcome.gainDb = gainOf(step);
        outcome.integratedLufs = loudness;
        return Point { step, loudness - targetLufs };
    };
    const auto finishWith = [&](const Point& chosen) {
        // The kept output is the last render's, so the chosen one is rendered
        // again when a later render was the worse neighbour.
        if (outcome.attempts.back().gainDb != gainOf(chosen.step))
            measure(chosen.step);
        outcome.reached = true;
        return outcome;
    };

    const int start = std::clamp(static_cast<int>(std::lround(startGainDb * stepsPerDb)), minimumStep, maximumStep);
    Point last = measure(start);
    if (! std::isfinite(last.error))
        return outcome; // silence stays silent at any trim
    std::optional<Point> previous, below, above; // below and above bracket the target
    for (;;)
    {
        if (std::abs(last.error) <= targetToleranceLu)
            return finishWith(last);
        if (last.error < 0.0 && (! below || last.step > below->step))
            below = last;
        if (last.error > 0.0 && (! above || last.step < above->step))
            above = last;
        if (static_cast<int>(outcome.attempts.size()) >= maximumRenders)
            return outcome;

        int next = 0;
        if (below && above)
        {
            if (above->step - below->step <= 1)
                return finishWith(std::abs(below->error) <= std::abs(above->error) ? *below : *above);
            // The secant through the last two renders where it stays inside the
            // bracket (it follows the curve's bend), else the bracket's midpoint.
            next = below->step + (above->step - below->step) / 2;
            if (const auto secant = secantStep(*previous, last))
                if (*secant > below->step && *secant < above->step)
                    next = *secant;
        }
        else
        {
            double slope = 1.0; // below the threshold the trim moves the loudness dB for dB
            if (previous)
                slope = std::max(minimumSlope, slopeBetween(*previous, last));
            const double stepsToGo = -last.error / slope * stepsPerDb;
            const int move = static_cast<int>(std::lround(stepsToGo));
            next = last.step + (move != 0 ? move : (last.error < 0.0 ? 1 : -1));
            next = std::clamp(next, minimumStep, maximumStep);
            if (next == last.step)
                return outcome; // at the end of the range and still short of the target
        }
        previous = last;
        last = measure(next);
        if (! std::isfinite(last.error))
            return outcome;
    }
}

std::string unreachedTargetMessage(const TargetOutcome& outcome)
{
    const std::string target = formattedNumber(outcome.targetLufs, "%.1f LUFS");
    if (! std::isfinite(outcome.integratedLufs))
        return "cannot reach " + target + ": the output is silent";
    const bool tooQuiet = outcome.integratedLufs < outcome.targetLufs;
    const auto reading = " the output reads " + formattedNumber(outcome.integratedLufs, "%.2f LUFS");
    if (tooQuiet && outcome.gainDb >= maximumGainDb - 0.5 * trimStepDb)
        return "cannot reach " + target + ": at the largest output trim (" + formattedNumber(maximumTrimDb, "%+.1f dB") + ")"
               + reading + ", quieter than the target";
    if (! tooQuiet && outcome.gainDb <= minimumGainDb + 0.5 * trimStepDb)
        return "cannot reach " + target + ": at the smallest output trim (" + formattedNumber(minimumTrimDb, "%+.1f dB")
               + ") and " + formattedNumber(maximumAttenuationDb, "%.0f dB") + " of attenuation after it" + reading
               + ", louder than the target";
    return "cannot reach " + target + ": the search stopped after " + std::to_string(outcome.attempts.size())
           + " renders at an output gain of " + formattedNumber(outcome.gainDb, "%+.1f dB") + " where" + reading;
}

} // namespace keldra::render
