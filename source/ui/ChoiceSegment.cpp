/*
 * Shows a parameter's choices as a row of buttons and keeps the lit one in step with the
 * parameter. A click only writes the parameter; the attachment's callback then moves the light,
 * just as it does for a change from the host. Button index and plain parameter value are the same
 * number, so the choices must be in the parameter's order.
 */
#include "ui/ChoiceSegment.h"

#include <cmath>

namespace vmui
{

ChoiceSegment::ChoiceSegment(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                             juce::StringArray choices)
{
    auto* parameter = state.getParameter(parameterId);
    jassert(parameter != nullptr); // the editor builds segments only for parameters it has
    if (parameter == nullptr)
        return;

    // A list passed in wins over the parameter's own; without either, no buttons are made.
    if (choices.isEmpty())
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
            choices = choice->choices;

    for (int i = 0; i < choices.size(); ++i)
    {
        auto* button = buttons.add(std::make_unique<juce::TextButton>(choices[i].toUpperCase()));
        button->getProperties().set("vmRole", "accent");
        // The light follows the parameter alone, so a click must not flip it.
        button->setClickingTogglesState(false);
        button->setTooltip(parameter->getName(80) + "  |  " + choices[i]);
        addAndMakeVisible(button);
    }

    attachment = std::make_unique<juce::ParameterAttachment>(
        *parameter,
        [this](float value) {
            const int chosen = juce::roundToInt(value);
            // Sending a notification here would run the button's click handler and write the value
            // back.
            for (int i = 0; i < buttons.size(); ++i)
                buttons[i]->setToggleState(i == chosen, juce::dontSendNotification);
        },
        nullptr);

    // Choosing the choice already shown still writes it, as a gesture of its
    // own, so the host records the click.
    for (int i = 0; i < buttons.size(); ++i)
    {
        buttons[i]->onClick = [this, parameter, i] {
            attachment->beginGesture();
            // The host takes a normalised value: with four choices numbered 0 to 3, index 2
            // becomes about 0.667.
            parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(i)));
            attachment->endGesture();
        };
    }

    // Lights the current choice at once, which needs the buttons to exist already.
    attachment->sendInitialUpdate();
}

ChoiceSegment::~ChoiceSegment() = default;

std::vector<juce::Rectangle<int>> ChoiceSegment::layout(const juce::StringArray& texts, int width, int height)
{
    std::vector<double> weights;
    double total = 0.0;
    for (const auto& text : texts)
    {
        weights.push_back(8.2 * text.length() + 22.0);
        total += weights.back();
    }

    // Each text weighs at least 22, so the total is zero only for an empty list.
    const double scale = total > 0.0 ? width / total : 1.0;
    std::vector<juce::Rectangle<int>> bounds;
    double position = 0.0;
    for (size_t i = 0; i < weights.size(); ++i)
    {
        // Rounding running edges rather than widths leaves no gaps: OFF and ON in 100 pixels weigh
        // 46.6 and 38.4, meet at 55 and end at 100. The extra pixel makes neighbours overlap, so
        // OFF is 56 wide.
        const int left = juce::roundToInt(position);
        const int right = juce::roundToInt(position + weights[i] * scale);
        const int overlap = i + 1 < weights.size() ? 1 : 0;
        bounds.emplace_back(left, 0, right - left + overlap, height);
        position += weights[i] * scale;
    }
    return bounds;
}

void ChoiceSegment::resized()
{
    juce::StringArray texts;
    for (auto* button : buttons)
        texts.add(button->getButtonText());

    const auto bounds = layout(texts, getWidth(), getHeight());
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds(bounds[static_cast<size_t>(i)]);
}

} // namespace vmui
