#include "processor/PluginProcessor.h"

#include "processor/StateDocument.h"

#include <cmath>
#include <map>

// Saved state: the parameter tree, the A/B slots and the view flag.

namespace
{
// The parameter tree's type, fixed at construction. Named here rather than
// read from the live tree, which a restore on another thread may be replacing.
const juce::Identifier stateType { "PARAMETERS" };
const juce::Identifier uiExpandedProperty { "uiExpanded" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

void removeChildrenOfType(juce::ValueTree& tree, const juce::Identifier& type)
{
    for (auto child = tree.getChildWithName(type); child.isValid(); child = tree.getChildWithName(type))
        tree.removeChild(child, nullptr);
}

// The framework pushes every child that names a parameter into it, whatever
// the child's type. It clamps infinite and out-of-range values, but a NaN
// would pass straight into the parameter; such a value keeps the parameter
// where it is. Clamping here as well keeps every value the tree holds in range.
void sanitiseParameterValues(juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto child : tree)
    {
        auto* parameter = parameters.getParameter(child.getProperty(idProperty).toString());
        if (parameter == nullptr || ! child.hasProperty(valueProperty))
            continue;

        const auto& range = parameter->getNormalisableRange();
        const double saved = child.getProperty(valueProperty);
        const double usable = std::isnan(saved)
                                  ? static_cast<double>(parameter->convertFrom0to1(parameter->getValue()))
                                  : juce::jlimit(static_cast<double>(range.start), static_cast<double>(range.end), saved);
        if (std::isnan(saved) || usable != saved)
            child.setProperty(valueProperty, usable, nullptr);
    }
}

bool namesAutoLevelTarget(const juce::ValueTree& tree)
{
    return tree.hasProperty("alTarget") || tree.getChildWithProperty(idProperty, "alTarget").isValid();
}
} // namespace

void VelmoraKeldraProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    removeChildrenOfType(state, keldra::ABState::treeType());
    state.appendChild(abState.createStateTree(parameters), nullptr);

    // Removed first so that the flag is the last root attribute even when a
    // restored document left one in the tree.
    state.removeProperty(uiExpandedProperty, nullptr);
    state.setProperty(uiExpandedProperty, uiExpanded.load() ? 1 : 0, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void VelmoraKeldraProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return;

    // The framework's wrapping, read as it reads it; a text that would crash
    // or hang its XML reader (nested too deep, among others) is refused like
    // any unreadable state. The root tag is ours to check.
    const auto xml = keldra::parseStateBinary(data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase(stateType.toString()))
        return;

    auto tree = juce::ValueTree::fromXml(*xml);
    if (! tree.isValid())
        return;
    if (! tree.hasType(stateType))
    {
        // Accepted in any case, kept under the tree's own type.
        juce::ValueTree renamed(stateType);
        renamed.copyPropertiesAndChildrenFrom(tree, nullptr);
        tree = renamed;
    }

    const auto savedSlots = tree.getChildWithName(keldra::ABState::treeType()).createCopy();
    removeChildrenOfType(tree, keldra::ABState::treeType());
    uiExpanded.store(static_cast<bool>(tree.getProperty(uiExpandedProperty, false)));
    const bool bringsAutoLevelTarget = namesAutoLevelTarget(tree);

    sanitiseParameterValues(tree, parameters);

    // Neither a preset hand-over nor a timer tick runs while the tree is
    // replaced (they only try this lock), and the restore's own change of
    // "preset" starts no hand-over, so no load of the restored preset
    // overwrites the restored values. A choice still pending from before the
    // restore is dropped as well; the restored state wins.
    const std::lock_guard<std::mutex> lock(presetWorkLock);
    restoringState.store(true);
    if (bringsAutoLevelTarget)
        alTargetTouched.store(true);
    parameters.replaceState(tree);
    settleRestoredValues(tree);
    presetPending.store(false);
    cancelPendingUpdate();

    abState.restoreFromStateTree(parameters, savedSlots);

    // The restored layout and preset count as already seen, so the timer
    // neither moves the target nor re-applies the preset because of them.
    lastChannelCount = getChannelCountOfBus(true, 0);
    lastPresetIndex = static_cast<int>(rawValue(vmkd::pPreset));
    restoringState.store(false);
}

// The tree pushes a restored value into its parameter only when it differs
// from the plain value the tree last saw. A switch that a host left at an
// in-between normalised value (0.31 is "off") would keep 0.31, and a choice
// the host set to one would keep showing it in the host, which never hears
// of the step the choice rounded to. Every parameter is therefore written
// where what it holds, or what it last announced, differs from the restored
// value; one that already matches hears nothing.
//
// The LV2 wrapper is the exception: it rounds what the host sends to the
// parameter's grid before the parameter hears of it, and never tells the host
// of the rounding, so the host may show values no parameter here has seen.
// There every restored parameter is written.
void VelmoraKeldraProcessor::settleRestoredValues(const juce::ValueTree& restored)
{
    const bool hostViewUnknown = wrapperType == wrapperType_LV2;

    // What the tree pushed: the value of the last child naming a parameter,
    // the parameter's default for a child without one.
    std::map<juce::String, float> pushed;
    for (const auto& child : restored)
        if (auto* parameter = parameters.getParameter(child.getProperty(idProperty).toString()))
            pushed[parameter->paramID] =
                child.getProperty(valueProperty, parameter->convertFrom0to1(parameter->getDefaultValue()));

    for (const auto& [id, plain] : pushed)
    {
        auto* parameter = parameters.getParameter(id);
        const float value = parameter->convertTo0to1(plain);
        if (hostViewUnknown || parameter->getValue() != value || announcedValues.get(*parameter) != value)
            parameter->setValueNotifyingHost(value);
    }
}
