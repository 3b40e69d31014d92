#include "dsp/FactoryPresets.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

// Factory presets, the preset watch and the layout rule of the auto level target.

namespace
{
using vmkd::ChainSettings;

// How a record field becomes the value written into its parameter. Booleans
// read as 1/0 and choice indices as their number without any conversion.
enum class Conversion
{
    asIs,
    crestIndex,     // crest 1..6 -> choice index 0..5
    percent,        // fraction -> percent
    scHpfIndex,     // Hz -> nearest choice index
    autoLevelTarget // the layout's target when the record holds the standard -14
};

// One record field, whatever its type, read as a float.
struct FieldRef
{
    float ChainSettings::*real = nullptr;
    int ChainSettings::*whole = nullptr;
    bool ChainSettings::*flag = nullptr;

    float read(const ChainSettings& s) const noexcept
    {
        if (real != nullptr)
            return s.*real;
        if (whole != nullptr)
            return static_cast<float>(s.*whole);
        return s.*flag ? 1.0f : 0.0f;
    }
};

FieldRef field(float ChainSettings::*member) { FieldRef f; f.real = member; return f; }
FieldRef field(int ChainSettings::*member) { FieldRef f; f.whole = member; return f; }
FieldRef field(bool ChainSettings::*member) { FieldRef f; f.flag = member; return f; }

constexpr float mustEqual = 0.0f;
constexpr float notWatched = -1.0f;

// A parameter that a preset writes: its record field, the conversion on the
// way into the parameter, and the largest difference (in snapshot units) at
// which the watch still counts the parameter as the preset's.
struct CoveredParameter
{
    const char* id;
    FieldRef value;
    Conversion conversion;
    float tolerance;
};

// In the order a preset is written.
const CoveredParameter coveredParameters[] = {
    { "deClip", field(&ChainSettings::deClip), Conversion::asIs, mustEqual },
    { "deqOn", field(&ChainSettings::deqOn), Conversion::asIs, mustEqual },
    { "deqFreq", field(&ChainSettings::deqFreq), Conversion::asIs, 1.5f },
    { "deqRange", field(&ChainSettings::deqRange), Conversion::asIs, mustEqual },
    { "deqQ", field(&ChainSettings::deqQ), Conversion::asIs, 0.02f },
    { "deqGain", field(&ChainSettings::deqGain), Conversion::asIs, 0.11f },
    { "deqMode", field(&ChainSettings::deqMode), Conversion::asIs, mustEqual },
    { "deqTune", field(&ChainSettings::deqTune), Conversion::asIs, notWatched },
    { "deqPost", field(&ChainSettings::deqPost), Conversion::asIs, notWatched },
    { "deqCrest", field(&ChainSettings::deqCrest), Conversion::crestIndex, mustEqual },
    { "deqThreshold", field(&ChainSettings::deqThreshold), Conversion::asIs, 0.11f },
    { "deqKnee", field(&ChainSettings::deqKnee), Conversion::asIs, 0.11f },
    { "deqAttack", field(&ChainSettings::deqAttack), Conversion::asIs, 0.05f },
    { "deqRelease", field(&ChainSettings::deqRelease), Conversion::asIs, 1.5f },
    { "deqAutoRelease", field(&ChainSettings::deqAutoRelease), Conversion::asIs, 0.11f },
    { "deqDbMax", field(&ChainSettings::deqDbMax), Conversion::asIs, 0.11f },
    { "alOn", field(&ChainSettings::alOn), Conversion::asIs, notWatched },
    { "alTarget", field(&ChainSettings::alTarget), Conversion::autoLevelTarget, notWatched },
    { "alRange", field(&ChainSettings::alRange), Conversion::asIs, notWatched },
    { "compOn", field(&ChainSettings::compOn), Conversion::asIs, mustEqual },
    { "compThreshold", field(&ChainSettings::compThreshold), Conversion::asIs, 0.11f },
    { "compRatio", field(&ChainSettings::compRatio), Conversion::asIs, 0.02f },
    { "compKnee", field(&ChainSettings::compKnee), Conversion::asIs, 0.11f },
    { "compCrest", field(&ChainSettings::compCrest), Conversion::crestIndex, mustEqual },
    { "compAttack", field(&ChainSettings::compAttack), Conversion::asIs, 0.05f },
    { "compRelease", field(&ChainSettings::compRelease), Conversion::asIs, 1.5f },
    { "compLtInt", field(&ChainSettings::compLtInt), Conversion::percent, 0.0051f },
    { "compEnv", field(&ChainSettings::compEnv), Conversion::percent, 0.0051f },
    { "compScHpf", field(&ChainSettings::compScHpfHz), Conversion::scHpfIndex, mustEqual },
    { "compFill", field(&ChainSettings::compFill), Conversion::asIs, 0.51f },
    { "compAutogain", field(&ChainSettings::compAutogain), Conversion::asIs, mustEqual },
    { "compGain", field(&ChainSettings::compGain), Conversion::asIs, 0.11f },
    { "compStereoLink", field(&ChainSettings::compStereoLink), Conversion::percent, 0.011f },
    { "limOn", field(&ChainSettings::limOn), Conversion::asIs, mustEqual },
    { "limThreshold", field(&ChainSettings::limThreshold), Conversion::asIs, 0.11f },
    { "limVernier", field(&ChainSettings::limVernier), Conversion::asIs, 0.06f },
    { "limCeiling", field(&ChainSettings::limCeiling), Conversion::asIs, 0.02f },
    { "limAttack", field(&ChainSettings::limAttack), Conversion::asIs, 0.05f },
    { "limLfAttack", field(&ChainSettings::limLfAttack), Conversion::percent, 0.0051f },
    { "limRelease", field(&ChainSettings::limRelease), Conversion::asIs, 1.5f },
    { "limDynRelease", field(&ChainSettings::limDynRelease), Conversion::percent, 0.0051f },
    { "limOutput", field(&ChainSettings::limOutput), Conversion::asIs, 0.11f },
    { "limTruePeak", field(&ChainSettings::limTruePeak), Conversion::asIs, mustEqual },
    { "limSafeClip", field(&ChainSettings::limSafeClip), Conversion::asIs, mustEqual },
};

constexpr float standardAutoLevelTarget = -14.0f;
constexpr float bedAutoLevelTarget = -18.0f; // beds of 3 or more channels play quieter per channel
constexpr float autoLevelTargetTolerance = 0.05f;

float autoLevelTargetForChannels(int inputChannels) noexcept
{
    return inputChannels >= 3 ? bedAutoLevelTarget : standardAutoLevelTarget;
}

bool matchesPreset(const ChainSettings& snapshot, const vmkd::FactoryPreset& preset) noexcept
{
    for (const auto& covered : coveredParameters)
        if (covered.tolerance >= 0.0f
            && std::abs(covered.value.read(snapshot) - covered.value.read(preset.settings)) > covered.tolerance)
            return false;
    return true;
}

bool isFactoryPresetIndex(int index) noexcept { return index >= 0 && index < vmkd::factoryPresetCount; }
} // namespace

void VelmoraKeldraProcessor::setParameterValue(const char* id, float value)
{
    auto* parameter = parameters.getParameter(id);
    if (parameter == nullptr || std::isnan(value))
        return;

    const auto& range = parameter->getNormalisableRange();
    const float normalised = range.convertTo0to1(juce::jlimit(range.start, range.end, value));
    if (std::abs(parameter->getValue() - normalised) > 1.0e-6f)
        parameter->setValueNotifyingHost(normalised);
}

void VelmoraKeldraProcessor::applyFactoryPreset(int index)
{
    const auto& preset = vmkd::factoryPreset(index);
    const int inputChannels = getChannelCountOfBus(true, 0);

    applyingPreset.store(true);
    for (const auto& covered : coveredParameters)
    {
        float value = covered.value.read(preset.settings);
        switch (covered.conversion)
        {
            case Conversion::asIs: break;
            case Conversion::crestIndex: value -= 1.0f; break;
            case Conversion::percent: value *= 100.0f; break;
            case Conversion::scHpfIndex: value = static_cast<float>(vmkd::scHpfIndexForFrequency(value)); break;
            case Conversion::autoLevelTarget:
                if (std::abs(value - standardAutoLevelTarget) <= autoLevelTargetTolerance)
                    value = autoLevelTargetForChannels(inputChannels);
                break;
        }
        setParameterValue(covered.id, value);
    }
    applyingPreset.store(false);
}

// A restore that a host runs on its own thread holds the preset work lock;
// the message thread then skips its work rather than wait. The restore drops
// any hand-over, and the next tick catches up with everything else.
void VelmoraKeldraProcessor::handleAsyncUpdate()
{
    const MessageThreadTeardown::Work work(teardown);
    messageThread.store(juce::Thread::getCurrentThreadId());
    const std::unique_lock<std::mutex> lock(presetWorkLock, std::try_to_lock);
    if (lock.owns_lock())
        takePendingPreset();
}

bool VelmoraKeldraProcessor::takePendingPreset()
{
    if (applyingPreset.load() || ! presetPending.exchange(false))
        return false;

    lastPresetIndex = pendingPresetIndex.load();
    if (isFactoryPresetIndex(lastPresetIndex))
        applyFactoryPreset(lastPresetIndex);
    return true;
}

void VelmoraKeldraProcessor::timerCallback()
{
    const MessageThreadTeardown::Work work(teardown);
    messageThread.store(juce::Thread::getCurrentThreadId());
    const std::unique_lock<std::mutex> lock(presetWorkLock, std::try_to_lock);
    if (! lock.owns_lock())
        return;

    const int inputChannels = getChannelCountOfBus(true, 0);
    if (inputChannels != lastChannelCount)
    {
        lastChannelCount = inputChannels;
        auto* target = parameters.getParameter("alTarget");
        if (! alTargetTouched.load() && target != nullptr)
        {
            const float layoutTarget = autoLevelTargetForChannels(inputChannels);
            if (std::abs(rawValue(vmkd::pAlTarget) - layoutTarget) > autoLevelTargetTolerance)
            {
                target->beginChangeGesture();
                target->setValueNotifyingHost(target->convertTo0to1(layoutTarget));
                target->endChangeGesture();
            }
        }
    }

    if (applyingPreset.load())
        return;

    // A choice made off the message thread is only stored there; this is
    // where it is applied.
    if (takePendingPreset())
        return;

    const int selected = static_cast<int>(rawValue(vmkd::pPreset));
    if (selected != lastPresetIndex)
    {
        lastPresetIndex = selected;
        if (isFactoryPresetIndex(selected))
            applyFactoryPreset(selected);
        return;
    }

    if (! isFactoryPresetIndex(selected))
        return;

    if (! matchesPreset(readParameters(), vmkd::factoryPreset(selected)))
    {
        setParameterValue("preset", static_cast<float>(vmkd::customPresetIndex));
        lastPresetIndex = vmkd::customPresetIndex;
    }
}
