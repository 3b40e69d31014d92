#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace vmui
{

// A choice parameter as a row of accent buttons, one per choice, the chosen
// one shown on. Only for a choice parameter the tree has.
class ChoiceSegment : public juce::Component
{
public:
    // With no choices given, the parameter's own choice names.
    ChoiceSegment(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                  juce::StringArray choices);
    ~ChoiceSegment() override;

    void resized() override;

    // Buttons share the width in proportion to their text length, each one
    // pixel wider than its share so that it overlaps its right neighbour and
    // adjoining borders draw once.
    static std::vector<juce::Rectangle<int>> layout(const juce::StringArray& texts, int width, int height);

    juce::OwnedArray<juce::TextButton> buttons;
    std::unique_ptr<juce::ParameterAttachment> attachment;
};

} // namespace vmui
