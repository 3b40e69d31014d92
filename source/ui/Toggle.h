#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vmui
{

// An on/off parameter as a button that looks like a text button; role is its
// "vmRole" ("ink", or "danger" for bypass). A click is one complete gesture.
class Toggle : public juce::ToggleButton
{
public:
    Toggle(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& caption,
           const juce::String& role);
    ~Toggle() override;

    // Empty when the tree has no such parameter.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
};

} // namespace vmui
