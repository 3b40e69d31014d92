#pragma once

#include "dsp/ChainSettings.h"

#include <array>
#include <vector>

namespace vmkd
{

enum class ParameterKind
{
    floating,
    choice,
    boolean
};

// How a float parameter turns its value into text.
enum class ValueText
{
    number,      // the value with its decimals, then the label
    fill,        // "OFF" at or below -30.5, else "<v> dB"
    autoRelease  // "OFF" below 0.05, else "<v> s"
};

// How a parameter's value becomes its settings field, and back.
enum class Conversion
{
    none,    // no settings field (the preset choice)
    onOff,   // on above 0.5
    asIs,    // the value in the parameter's own unit
    index,   // a choice index, truncated toward zero
    crest,   // a choice index plus one: crest positions count from 1
    percent, // percent in the parameter, a fraction in the settings
    scHpf    // a choice index in the parameter, its frequency in Hz in the settings
};

// One ChainSettings member, whichever of its three types it has.
struct SettingsField
{
    float ChainSettings::*real = nullptr;
    int ChainSettings::*whole = nullptr;
    bool ChainSettings::*flag = nullptr;
};

// What a factory preset does with a parameter: whether it writes it, and the
// largest difference (in settings units) at which the preset watch still
// counts the parameter as the preset's; a negative tolerance is not watched.
struct PresetCoverage
{
    bool written = false;
    float watchTolerance = -1.0f;
};

// Positions in host order.
enum ParameterIndex : int
{
    pPreset, pDeqOn, pDeqFreq, pDeqRange, pDeqQ, pDeqGain, pDeqMode, pDeqTune, pDeqPost, pDeqCrest,
    pDeqThreshold, pDeqKnee, pDeqAttack, pDeqRelease, pDeqAutoRelease, pDeqDbMax,
    pCompOn, pCompThreshold, pCompRatio, pCompKnee, pCompCrest, pCompAttack, pCompRelease,
    pCompLtInt, pCompEnv, pCompScHpf, pCompFill, pCompAutogain, pCompGain, pCompStereoLink,
    pLimOn, pLimThreshold, pLimVernier, pLimCeiling, pLimAttack, pLimLfAttack, pLimRelease,
    pLimDynRelease, pLimOutput, pLimTruePeak, pLimSafeClip,
    pAlOn, pAlTarget, pAlRange, pDeClip, pBypass, pDeltaListen, pAutoHandoff, pLevelMatch,
    parameterCount
};

// One host parameter: what the host sees (ID, name, range, default, text),
// the settings field it drives and what the factory presets do with it. The
// table of them all drives the parameter layout, the settings snapshot, the
// settings' defaults, the presets and the renderer; host order is table
// order and is part of the interface.
struct ParameterInfo
{
    ParameterIndex index;
    const char* id;
    const char* name;
    ParameterKind kind;
    float minimum = 0.0f, maximum = 1.0f, interval = 0.0f;
    float centre = 0.0f; // mid-travel value of a skewed range; 0 for a linear one
    float defaultValue = 0.0f;
    const char* label = "";
    int decimals = 0;
    ValueText text = ValueText::number;
    const char* const* choices = nullptr; // none for "preset", whose items are the presets' names
    int numChoices = 0;
    SettingsField field {};
    Conversion conversion = Conversion::none;
    PresetCoverage preset {};
};

const std::array<ParameterInfo, parameterCount>& parameterTable() noexcept;

// Stores a parameter's value into its settings field, converted.
void storeParameterValue(ChainSettings& settings, const ParameterInfo& parameter, float value) noexcept;

// The parameter value that gives a settings field's value (the inverse of
// storeParameterValue; a side-chain frequency goes to the nearest item).
float parameterValueOf(const ChainSettings& settings, const ParameterInfo& parameter) noexcept;

// A value as the parameter holds it: a whole number of steps above its
// minimum (the nearest, in single precision), within its range.
float onParameterGrid(const ParameterInfo& parameter, float value) noexcept;

// A settings field's value as a float, in settings units (on is 1).
float settingsValueOf(const ChainSettings& settings, const ParameterInfo& parameter) noexcept;

// The parameters a factory preset writes, in the order of their fields in
// ChainSettings, which is the order a preset is written in.
const std::vector<const ParameterInfo*>& presetWriteOrder();

} // namespace vmkd
