/*
 * Translates the chain's one flat settings record into the separate record each stage takes. The
 * functions hold no state and don't depend on each other, so they can be called in any order.
 * Values are copied without conversion or clamping, so they must already be in the stage's units.
 * A field left out here keeps whatever the stage's record starts with, and no error shows it.
 */
#include "dsp/StageSettings.h"

namespace vmkd
{

DeClipper::Settings deClipperSettings(const ChainSettings& s) noexcept
{
    DeClipper::Settings deClipper;
    deClipper.on = s.deClip;
    // The three detection values have no position in ParameterIndex; only the on switch does.
    deClipper.clipThreshold = s.clipThreshold;
    deClipper.flatTolerance = s.flatTolerance;
    deClipper.maxRepairRun = s.maxRepairRun;
    return deClipper;
}

DynamicEq::Settings dynamicEqSettings(const ChainSettings& s, float thresholdDb) noexcept
{
    DynamicEq::Settings eq;
    eq.on = s.deqOn;
    eq.frequency = s.deqFreq;
    eq.range = s.deqRange;
    eq.q = s.deqQ;
    eq.gainDb = s.deqGain;
    eq.mode = s.deqMode;
    eq.tune = s.deqTune;
    eq.post = s.deqPost;
    eq.crest = s.deqCrest;
    // No threshold is read from the chain's record, so the caller passes one even when nothing has
    // moved it.
    eq.threshold = thresholdDb;
    eq.knee = s.deqKnee;
    eq.attackMs = s.deqAttack;
    eq.releaseMs = s.deqRelease;
    eq.autoRelease = s.deqAutoRelease;
    eq.dbMax = s.deqDbMax;
    return eq;
}

AutoLevel::Settings autoLevelSettings(const ChainSettings& s) noexcept
{
    AutoLevel::Settings autoLevel;
    autoLevel.on = s.alOn;
    autoLevel.target = s.alTarget;
    autoLevel.range = s.alRange;
    // Gate and window, unlike target and range, have no position in ParameterIndex.
    autoLevel.gate = s.alGate;
    autoLevel.window = s.alWindow;
    return autoLevel;
}

Compressor::Settings compressorSettings(const ChainSettings& s, float thresholdDb) noexcept
{
    Compressor::Settings compressor;
    compressor.on = s.compOn;
    compressor.threshold = thresholdDb;
    compressor.ratio = s.compRatio;
    compressor.knee = s.compKnee;
    compressor.crest = s.compCrest;
    compressor.attackMs = s.compAttack;
    compressor.releaseMs = s.compRelease;
    compressor.ltInt = s.compLtInt;
    compressor.env = s.compEnv;
    // Already a frequency in Hz: Conversion::scHpf turns the choice index into one when the
    // parameter is stored.
    compressor.scHpfHz = s.compScHpfHz;
    compressor.fillDb = s.compFill;
    compressor.autogain = s.compAutogain;
    compressor.gainDb = s.compGain;
    compressor.stereoLink = s.compStereoLink;
    return compressor;
}

Limiter::Settings limiterSettings(const ChainSettings& s, float thresholdDb) noexcept
{
    Limiter::Settings limiter;
    limiter.on = s.limOn;
    // As with the equaliser and compressor, the caller's threshold is the one used.
    limiter.threshold = thresholdDb;
    limiter.vernier = s.limVernier;
    limiter.ceiling = s.limCeiling;
    limiter.attackMs = s.limAttack;
    limiter.lfAttack = s.limLfAttack;
    limiter.releaseMs = s.limRelease;
    limiter.dynamicRelease = s.limDynRelease;
    limiter.outputDb = s.limOutput;
    limiter.truePeakMode = s.limTruePeak;
    limiter.safeClip = s.limSafeClip;
    return limiter;
}

} // namespace vmkd
