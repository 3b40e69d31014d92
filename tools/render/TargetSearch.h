#pragma once

#include <functional>
#include <string>
#include <vector>

namespace keldra::render
{

// The lever of --target: the limiter's output trim ("limOutput"), in the steps
// the parameter takes. The limiter turns the trim into reduction, so that a
// louder output never pushes its peaks past the ceiling. Its range (+-10 dB)
// cannot bring a loud master down to a broadcast loudness, so below its lowest
// setting the lever goes on as attenuation after the processor: a plain gain
// under 1, which can only lower the peaks.
inline constexpr double minimumTrimDb = -10.0;
inline constexpr double maximumTrimDb = 10.0;
inline constexpr double trimStepDb = 0.1;
inline constexpr double maximumAttenuationDb = 30.0;
inline constexpr double minimumGainDb = minimumTrimDb - maximumAttenuationDb;
inline constexpr double maximumGainDb = maximumTrimDb;

// The lever's setting split into its two parts.
struct OutputGain
{
    double trimDb = 0.0;        // the limiter's output trim
    double attenuationDb = 0.0; // after the processor, positive; 0 while the trim is above its lowest setting
};
OutputGain splitOutputGain(double gainDb);

// Where the search stops: a quarter of the 0.2 LU a listener can just tell
// apart, and half of what one trim step moves the loudness at most, so that a
// trim inside it exists whenever the target is reachable at all.
inline constexpr double targetToleranceLu = 0.05;

// One full render of the search.
struct GainAttempt
{
    double gainDb = 0.0; // the lever, as splitOutputGain divides it
    double integratedLufs = 0.0; // -inf for a silent output
};

struct TargetOutcome
{
    double targetLufs = 0.0;
    bool reached = false;
    // Reached: the lever's setting chosen, and its render is the last attempt.
    // Not reached: the end of the range where the search stopped (or the
    // start, for a silent output).
    double gainDb = 0.0;
    double integratedLufs = 0.0;
    std::vector<GainAttempt> attempts; // in the order rendered
};

// Searches the lever, starting from `startGainDb`, with `render(gainDb)`
// returning the integrated loudness of a full render at that setting. The
// loudness rises with it (steeply below the limiter's threshold, less and less
// as it limits harder), so secant steps on the 0.1 dB grid keep the renders
// few; once the target is bracketed, a step that would leave the bracket falls
// back to bisection. The chosen setting is always the last one rendered, so
// its output is the one to keep.
TargetOutcome searchOutputGain(double targetLufs, double startGainDb, const std::function<double(double)>& render);

// Why an unreached target was not reached, for the error message.
std::string unreachedTargetMessage(const TargetOutcome& outcome);

} // namespace keldra::render
