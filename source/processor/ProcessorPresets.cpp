#include "dsp/FactoryPresets.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

// Factory presets, the preset watch and the layout rule of the auto level target.

namespace
{
using vmkd::autoLevelTargetForChannels;
using vmkd::autoLevelTargetTolerance;

// Every watched parameter of the snapshot within its tolerance of the preset.
bool matchesPreset(const vmkd::ChainSettings& snapshot, const vmkd::FactoryPreset& preset) noexcept
{
    for (const auto& parameter : vmkd::parameterTable())
    {
        const float tolerance = parameter.preset.watchTolerance;
        if (tolerance >= 0.0f
            && std::abs(vmkd::settingsValueOf(snapshot, parameter) - vmkd::settingsValueOf(preset.settings, parameter))
                   > tolerance)
            return false;
    }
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
    for (const auto* parameter : vmkd::presetWriteOrder())
        setParameterValue(parameter->id, vmkd::presetParameterValue(preset, *parameter, inputChannels));
    applyingPreset.store(false);
}

// A restore that a host runs on its own thread holds the preset work lock;
// the message thread then skips its work rather than wait. The restore drops
// any hand-over, and the next tick catches up with everything else.
void VelmoraKeldraProcessor::handleAsyncUpdate()
{
    const keldra::MessageThreadTeardown::Work work(teardown);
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
    const keldra::MessageThreadTeardown::Work work(teardown);
    messageThread.store(juce::Thread::getCurrentThreadId());
    // Host values the audio thread took become the parameters' own first, so
    // that the preset work below sees them as the parameters' values.
    hostValues.trySettle();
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
