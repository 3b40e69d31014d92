#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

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

// One host parameter. The table of all 49 drives the parameter layout and the
// settings snapshot; host order is table order and is part of the interface.
struct ParameterInfo
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float minimum = 0.0f, maximum = 1.0f, interval = 0.0f;
    float centre = 0.0f; // mid-travel value of a skewed range; 0 for a linear one
    float defaultValue = 0.0f;
    const char* label = "";
    int decimals = 0;
    ValueText text = ValueText::number;
    const char* const* choices = nullptr;
    int numChoices = 0;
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

const std::array<ParameterInfo, parameterCount>& parameterTable();

// Typed "OFF" on the FILL control means its off position, not 0 (the top of its range).
float fillValueFromText(const juce::String& text);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The "preset" parameter's items: the twelve factory preset names, then "Custom".
juce::StringArray presetChoices();

} // namespace vmkd
