#pragma once

#include "ui/Slider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vmui
{

// The suffix a knob's value box needs so that it shows unit: none when the
// parameter's own text already ends in the unit or has it after a space
// (ignoring case), else a space and the unit.
juce::String valueBoxSuffix(const juce::String& parameterText, const juce::String& unit);

// A rotary control with its value box and an upper-case caption underneath,
// bound to one parameter. The compact style is the small one of the compact
// view's two knobs.
class Knob : public juce::Component
{
public:
    Knob(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& label,
         const juce::String& unit, bool compact);
    ~Knob() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The rotary range, clockwise from 12 o'clock: 1.25 pi (7:30) over the top to 2.75 pi (4:30).
    static constexpr float rotaryStartAngle = 1.25f * juce::MathConstants<float>::pi;
    static constexpr float rotaryEndAngle = 2.75f * juce::MathConstants<float>::pi;

    int captionHeight() const;
    int valueBoxHeight() const;

    const juce::String label;
    const bool compact;
    Slider slider;
    // Empty when the tree has no such parameter: the knob then works unbound.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

} // namespace vmui
