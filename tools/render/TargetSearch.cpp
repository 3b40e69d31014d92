#include "TargetSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace keldra::render
{
namespace
{
// The trim as a whole number of steps, so that no step is rendered twice by
// accident and "between two neighbours" is exact.
constexpr double stepsPerDb = 1.0 / trimStepDb;
constexpr int minimumStep = static_cast<int>(minimumTrimDb * stepsPerDb - 0.5);
constexpr int maximumStep = static_cast<int>(maximumTrimDb * stepsPerDb + 0.5);

// A bound on the renders that a rising loudness never needs (the grid has 201
// steps: a walk to one end and a bisection of it take about 12); it keeps a
// pathological programme from rendering for ever.
constexpr int maximumRenders = 24;

// Below this slope (LU per dB) the limiter is holding nearly everything; the
// secant would jump far on noise, so the walk assumes this much.
constexpr double minimumSlope = 0.05;

// Divided rather than multiplied, so that step -34 is the double nearest -3.4.
double trimOf(int step) { return static_cast<double>(step) / stepsPerDb; }

struct Point
{
    int step;
    double error; // loudness minus target
};

std::string figure(double value, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}
} // namespace

TargetOutcome searchOutputTrim(double targetLufs, double startTrimDb, const std::function<double(double)>& render)
{
    TargetOutcome outcome;
    outcome.targetLufs = targetLufs;

    const auto measure = [&](int step) {
        const double loudness = render(trimOf(step));
        outcome.attempts.push_back({ trimOf(step), loudness });
        outcome.trimDb = trimOf(step);
        outcome.integratedLufs = loudness;
        return Point { step, loudness - targetLufs };
    };
    const auto finishWith = [&](const Point& chosen) {
        // The kept output is the last render's, so the chosen one is rendered
        // again when a later render was the worse neighbour.
        if (outcome.attempts.back().trimDb != trimOf(chosen.step))
            measure(chosen.step);
        outcome.reached = true;
        return outcome;
    };

    const int start = std::clamp(static_cast<int>(std::lround(startTrimDb * stepsPerDb)), minimumStep, maximumStep);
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
            // Regula falsi on the bracket, kept one step inside it.
            const double fraction = -below->error / (above->error - below->error);
            next = below->step + static_cast<int>(std::lround(fraction * (above->step - below->step)));
            next = std::clamp(next, below->step + 1, above->step - 1);
            // A step that only nibbles at one end of a wide bracket is
            // replaced by its midpoint, so that the bracket at least halves.
            const int width = above->step - below->step;
            if (width > 4 && (next - below->step < width / 8 || above->step - next < width / 8))
                next = below->step + width / 2;
        }
        else
        {
            double slope = 1.0; // below the threshold the trim moves the loudness dB for dB
            if (previous && previous->step != last.step)
                slope = std::max(minimumSlope,
                                 (last.error - previous->error) / (trimOf(last.step) - trimOf(previous->step)));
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
    const std::string target = figure(outcome.targetLufs, "%.1f LUFS");
    if (! std::isfinite(outcome.integratedLufs))
        return "cannot reach " + target + ": the output is silent";
    const bool tooQuiet = outcome.integratedLufs < outcome.targetLufs;
    const bool atEnd = outcome.trimDb <= minimumTrimDb + 0.5 * trimStepDb
                       || outcome.trimDb >= maximumTrimDb - 0.5 * trimStepDb;
    if (! atEnd)
        return "cannot reach " + target + ": the search stopped after "
               + std::to_string(outcome.attempts.size()) + " renders at the output trim "
               + figure(outcome.trimDb, "%+.1f dB") + " with " + figure(outcome.integratedLufs, "%.1f LUFS");
    return "cannot reach " + target + ": at the " + (tooQuiet ? "largest" : "smallest") + " output trim ("
           + figure(outcome.trimDb, "%+.1f dB") + ") the output reads " + figure(outcome.integratedLufs, "%.2f LUFS")
           + (tooQuiet ? ", quieter" : ", louder") + " than the target";
}

} // namespace keldra::render
