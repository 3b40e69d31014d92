#pragma once

#include <functional>
#include <string>
#include <vector>

namespace keldra::render
{

// The lever of --target: the limiter's output trim ("limOutput"), in the steps
// the parameter takes. The limiter turns the trim into reduction, so that a
// louder output never pushes its peaks past the ceiling.
inline constexpr double minimumTrimDb = -10.0;
inline constexpr double maximumTrimDb = 10.0;
inline constexpr double trimStepDb = 0.1;

// Where the search stops: a quarter of the 0.2 LU a listener can just tell
// apart, and half of what one trim step moves the loudness at most, so that a
// trim inside it exists whenever the target is reachable at all.
inline constexpr double targetToleranceLu = 0.05;

// One full render of the search.
struct TrimAttempt
{
    double trimDb = 0.0;
    double integratedLufs = 0.0; // -inf for a silent output
};

struct TargetOutcome
{
    double targetLufs = 0.0;
    bool reached = false;
    // Reached: the trim chosen, and its render is the last attempt. Not reached:
    // the end of the trim's range where the search stopped (or the start, for a
    // silent output).
    double trimDb = 0.0;
    double integratedLufs = 0.0;
    std::vector<TrimAttempt> attempts; // in the order rendered
};

// Searches the trim, starting from `startTrimDb`, with `render(trimDb)`
// returning the integrated loudness of a full render at that trim. The
// loudness rises with the trim (steeply below the limiter's threshold, less
// and less as it limits harder), so a secant step on the 0.1 dB grid keeps
// the renders few, and once the target is bracketed, a step that would leave
// the bracket falls back to bisection. The chosen trim is always the last one
// rendered, so its output is the one to keep.
TargetOutcome searchOutputTrim(double targetLufs, double startTrimDb, const std::function<double(double)>& render);

// Why an unreached target was not reached, for the error message.
std::string unreachedTargetMessage(const TargetOutcome& outcome);

} // namespace keldra::render
