#pragma once

#include "ui/Caption.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vmui
{

// Flat, paper-like styling for every control of the editor: cream surfaces,
// ink outlines 1.4 px wide, one accent per product. A button's look comes from
// its "vmRole" property: "ink" (also the default), "accent" or "danger".
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    // A button's caption is fitted this far inside each side: its 1.4-pixel
    // outline touches two columns, and the clear pixels of every text follow.
    static constexpr int captionInset = 2 + textClearance;

    LookAndFeel(juce::Colour accent, juce::Colour onAccent);
    ~LookAndFeel() override;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont(juce::Label&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                          float endAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;
    // The viewport's bars and the window's corner resizer, in the palette.
    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    void drawCornerResizer(juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    // The tip's box, measured in the font that draws it.
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;

    // A button's fill and outline, and its caption, in its role's colours.
    void paintButton(juce::Graphics& g, juce::Button& b, bool highlighted, bool down);
    void paintButtonText(juce::Graphics& g, juce::Button& b);

    // The button's "vmRole", "ink" when it has none.
    static juce::String roleOf(const juce::Component& c);

    // Read by the bars and page painters that draw in the product's colours.
    const juce::Colour accent;
    const juce::Colour onAccent;
};

} // namespace vmui
