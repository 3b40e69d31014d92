/*
 * Builds a rotary slider bound to one parameter and draws its caption below. The constructor binds
 * the slider first, then takes default value, tooltip and unit from the parameter; resized splits
 * the height between slider and caption using the same captionHeight that paint uses, so the two
 * stay aligned.
 */
#include "ui/Knob.h"

#include "ui/Caption.h"
#include "ui/Colours.h"

#include <algorithm>

namespace vmui
{
namespace
{
const char* const mouseHelp = "  |  Shift+drag: fine   Click value: type   Double-click: default";
} // namespace

juce::String valueBoxSuffix(const juce::String& parameterText, const juce::String& unit)
{
    // With unit "dB", "-6.0 dB" needs no suffix, while "-6.0" gets " dB". The search with a
    // leading space also finds a unit in mid-text, as in "50 ms / 10 dB" for "ms".
    const auto text = parameterText.trim();
    if (text.endsWithIgnoreCase(unit) || text.containsIgnoreCase(" " + unit))
        return {};
    return " " + unit;
}

Knob::Knob(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& text,
           const juce::String& unit, bool isCompact)
    : label(text), compact(isCompact)
{
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    // Only a starting size; resized fits the box to the knob.
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 96, 20);
    slider.setRotaryParameters(rotaryStartAngle, rotaryEndAngle, true);
    slider.setMouseDragSensitivity(Slider::dragPixels);
    slider.setPopupDisplayEnabled(false, false, nullptr);
    // The wheel scrolls the page, never a value by accident.
    slider.setScrollWheelEnabled(false);
    addAndMakeVisible(slider);

    auto* parameter = state.getParameter(parameterId);
    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(state, parameterId,
                                                                                             slider);
        // getDefaultValue is normalised to 0..1, but the slider works in the parameter's own
        // units, hence the conversion. Alt-click resets too.
        slider.setDoubleClickReturnValue(true, parameter->convertFrom0to1(parameter->getDefaultValue()),
                                         juce::ModifierKeys::altModifier);
        slider.setTooltip(parameter->getName(64) + mouseHelp);
    }

    // Decided once, from the text at construction: a unit the parameter's
    // own text already carries is not shown twice.
    if (unit.isNotEmpty())
    {
        const auto current = parameter != nullptr ? parameter->getText(parameter->getValue(), 32) : juce::String();
        slider.setTextValueSuffix(parameter != nullptr ? valueBoxSuffix(current, unit) : " " + unit);
    }
}

Knob::~Knob() = default;

// Capped at the full height so that the slider's share in resized cannot go negative: a compact
// knob 10 pixels high gives 10 to the caption and 0 to the slider.
int Knob::captionHeight() const { return std::min(compact ? 14 : 19, getHeight()); }

int Knob::valueBoxHeight() const { return compact ? 18 : 21; }

void Knob::paint(juce::Graphics& g)
{
    const int c = captionHeight();
    drawCaption(g, label, juce::Rectangle<int>(0, getHeight() - c, getWidth(), c).toFloat(),
                juce::Justification::centred, Colours::mute, compact ? 10.0f : 11.5f);
}

void Knob::resized()
{
    const int width = getWidth();
    const int boxHeight = valueBoxHeight();
    // The style is set again only when something differs, and before setBounds, so the slider lays
    // itself out with the new box size.
    if (slider.getTextBoxPosition() != juce::Slider::TextBoxBelow || ! slider.isTextBoxEditable()
        || slider.getTextBoxWidth() != width || slider.getTextBoxHeight() != boxHeight)
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, width, boxHeight);

    slider.setBounds(0, 0, width, getHeight() - captionHeight());
}

} // namespace vmui
