/*
 * Ties a toggle button to one parameter found by its ID; for an ID the tree doesn't know, the
 * button still appears, unattached, and its tooltip ends at the separator.
 */
#include "ui/Toggle.h"

namespace vmui
{

Toggle::Toggle(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
               const juce::String& caption, const juce::String& role)
    : juce::ToggleButton(caption)
{
    getProperties().set("vmRole", role);

    auto* parameter = state.getParameter(parameterId);
    setTooltip(caption + "  |  " + (parameter != nullptr ? parameter->getName(80) : juce::String()));

    if (parameter != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(state, parameterId,
                                                                                             *this);
}

// The attachment, a member, is destroyed before the button base it listens to.
Toggle::~Toggle() = default;

} // namespace vmui
