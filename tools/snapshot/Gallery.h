#pragma once

#include "ui/ChoiceSegment.h"
#include "ui/Knob.h"
#include "ui/LookAndFeel.h"
#include "ui/Toggle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace keldra::snapshot
{

// Every piece of the editor's look on one sheet: knob faces at their range
// ends and middle, enabled and disabled, at the design size and the smallest
// scale; the parameter controls bound to a real parameter tree; buttons in
// every role and state; captions, a tooltip and the type samples.
class Gallery : public juce::Component
{
public:
    static constexpr int width = 960;
    static constexpr int height = 760;

    explicit Gallery(juce::AudioProcessorValueTreeState& state);
    ~Gallery() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void paintKnobFaces(juce::Graphics& g, juce::Rectangle<float> area);
    void paintType(juce::Graphics& g, juce::Rectangle<float> area);
    void paintTooltip(juce::Graphics& g, juce::Rectangle<int> area);

    vmui::LookAndFeel lookAndFeel;
    juce::OwnedArray<vmui::Knob> knobs;
    // Roles down, states across; each button painted in a fixed state.
    juce::OwnedArray<juce::TextButton> buttons;
    juce::OwnedArray<vmui::Toggle> toggles;
    juce::OwnedArray<vmui::ChoiceSegment> segments;
    juce::ComboBox presetBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> presetAttachment;
};

} // namespace keldra::snapshot
