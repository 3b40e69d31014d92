/*
 * Draws the editor's controls flat in cream, ink and an accent colour, and sizes and sets its
 * tooltips. The constructor fills the framework's colour table for what the framework paints
 * itself, while the draw methods here take their colours from Colours and the two accents. Text
 * buttons and toggles share paintButton() and paintButtonText(), which read the role from the
 * component at each call. A tooltip takes two steps: getTooltipBounds() picks a text width and
 * sizes the box, then drawTooltip() recovers that width from the box and breaks the text again, so
 * both must keep the same font, insets and wrapping.
 */
#include "ui/LookAndFeel.h"

#include "ui/ButtonCaption.h"
#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/KnobFace.h"
#include "ui/Outline.h"
#include "ui/TextWrap.h"

#include <cmath>

namespace vmui
{
namespace
{
constexpr float outlineWidth = 1.4f;

// Outlines are stroked centred on a rectangle inset by half their width, so
// the stroke fills the component's outermost 1.4 pixels exactly.
juce::Rectangle<float> outlineBounds(const juce::Component& c)
{
    return c.getLocalBounds().toFloat().reduced(outlineWidth / 2.0f);
}

// Any other role, including an unknown one, is drawn in ink.
bool drawsInAccent(const juce::String& role) { return role == "accent" || role == "danger"; }

// The tip's text sits this far inside its box.
constexpr int tooltipInsetX = 8, tooltipInsetY = 5;
// Tips wrap at the framework's width, and grow wider rather than taller than four lines.
constexpr float tooltipWrapWidth = 400.0f, tooltipWidening = 40.0f;
constexpr int tooltipMostLines = 4;

juce::Font tooltipFont() { return Fonts::get().sans(13.5f, false, 0.0f); }

// How wide the tip's text is set: the fewest lines the wrap width gives, at
// most four where the parent is wide enough, each line as long as its
// neighbours as far as the breaks allow.
int tooltipTextWidth(const juce::String& text, float room)
{
    const auto font = tooltipFont();
    float wrap = std::min(tooltipWrapWidth, room);
    auto lines = wrapText(font, text, wrap);
    // Widens from 400 to 440, 480 and so on, but never past the room. In a narrow parent the tip
    // can therefore still have more than four lines.
    while (lines.size() > tooltipMostLines && wrap < room)
    {
        wrap = std::min(wrap + tooltipWidening, room);
        lines = wrapText(font, text, wrap);
    }
    if (lines.size() > 1)
    {
        // The narrowest wrap that keeps the number of lines balances them.
        float narrower = wrap / 2.0f;
        // Bisects between half the wrap and the wrap. wrap moves only to a width that gave the
        // same number of lines, so it is valid whenever the loop ends. From 400, eight halvings of
        // the 200-pixel span leave it within 0.8 pixels of the limit found.
        for (int step = 0; step < 8; ++step)
        {
            const float middle = (narrower + wrap) / 2.0f;
            if (wrapText(font, text, middle).size() == lines.size())
                wrap = middle;
            else
                narrower = middle;
        }
        // The last width tried may have been a rejected one, and lines still holds the breaks from
        // before the search, so break once more at the final wrap.
        lines = wrapText(font, text, wrap);
    }
    float widest = 0.0f;
    for (const auto& line : lines)
        widest = std::max(widest, font.getStringWidthFloat(line));
    // Rounded up, because the text is broken again at this whole number of pixels: a width cut
    // below the longest line could push its last word onto a new line.
    return static_cast<int>(std::ceil(widest));
}
} // namespace

LookAndFeel::LookAndFeel(juce::Colour accentColour, juce::Colour onAccentColour)
    : accent(accentColour), onAccent(onAccentColour)
{
    const auto transparent = juce::Colours::transparentBlack;
    // About 35 percent opaque, as selected text stays ink and has to be readable on it.
    const auto highlight = accent.withAlpha(static_cast<juce::uint8>(0x59));

    setColour(juce::ResizableWindow::backgroundColourId, Colours::cream);
    setColour(juce::Label::textColourId, Colours::ink);
    setColour(juce::Slider::textBoxTextColourId, Colours::ink);
    setColour(juce::Slider::textBoxOutlineColourId, transparent);
    setColour(juce::Slider::textBoxBackgroundColourId, transparent);
    setColour(juce::Slider::textBoxHighlightColourId, highlight);
    setColour(juce::TextEditor::backgroundColourId, Colours::cream);
    setColour(juce::TextEditor::textColourId, Colours::ink);
    setColour(juce::TextEditor::highlightColourId, highlight);
    setColour(juce::TextEditor::highlightedTextColourId, Colours::ink);
    setColour(juce::TextEditor::outlineColourId, Colours::ink);
    setColour(juce::TextEditor::focusedOutlineColourId, accent);
    setColour(juce::CaretComponent::caretColourId, Colours::ink);
    setColour(juce::ComboBox::backgroundColourId, Colours::cream);
    setColour(juce::ComboBox::textColourId, Colours::ink);
    setColour(juce::ComboBox::outlineColourId, Colours::ink);
    setColour(juce::ComboBox::arrowColourId, Colours::ink);
    setColour(juce::PopupMenu::backgroundColourId, Colours::cream);
    setColour(juce::PopupMenu::textColourId, Colours::ink);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, accent);
    setColour(juce::PopupMenu::highlightedTextColourId, onAccent);
    setColour(juce::TooltipWindow::backgroundColourId, Colours::ink);
    setColour(juce::TooltipWindow::textColourId, Colours::cream);
    setColour(juce::TooltipWindow::outlineColourId, Colours::ink);
}

LookAndFeel::~LookAndFeel() = default;

juce::String LookAndFeel::roleOf(const juce::Component& c)
{
    // The pointer is null when the property was never set, which is how a plain button becomes
    // "ink".
    const auto* role = c.getProperties().getVarPointer("vmRole");
    return role != nullptr ? role->toString() : juce::String("ink");
}

void LookAndFeel::paintButton(juce::Graphics& g, juce::Button& b, bool highlighted, bool down)
{
    const auto r = outlineBounds(b);
    const bool on = b.getToggleState();
    const auto roleColour = drawsInAccent(roleOf(b)) ? accent : Colours::ink;
    // isEnabled() is false inside a disabled parent too, which then greys its buttons.
    const bool enabled = b.isEnabled();

    // The role's colour shows only on a button that is both enabled and on. A disabled one keeps
    // its state visible: hair when on, cream when off.
    g.setColour(enabled ? (on ? roleColour : Colours::cream) : (on ? Colours::hair : Colours::cream));
    g.fillRect(r);

    // A wash of accent over the cream, about 22 percent while pressed and 12 under the mouse. It
    // comes before the outline, which would otherwise be tinted too.
    if (! on && (highlighted || down))
    {
        g.setColour(accent.withAlpha(static_cast<juce::uint8>(down ? 0x38 : 0x1F)));
        g.fillRect(r);
    }

    // An enabled button that is off has an ink outline whatever its role; once on, the outline
    // merges with the fill.
    g.setColour(enabled ? (on ? roleColour : Colours::ink) : Colours::hair);
    strokeOutline(g, r, outlineWidth);
}

void LookAndFeel::paintButtonText(juce::Graphics& g, juce::Button& b)
{
    const bool on = b.getToggleState();
    const auto role = roleOf(b);
    const auto onColour = drawsInAccent(role) ? onAccent : Colours::cream;

    g.setColour(b.isEnabled() ? (on ? onColour : Colours::ink) : Colours::mute);
    // The same width goes to the font choice and to the drawing, so the caption is fitted to the
    // very box it is set in. It stops at zero for buttons narrower than both insets.
    const int textWidth = std::max(0, b.getWidth() - 2 * captionInset);
    g.setFont(buttonCaptionFont(b.getButtonText(), static_cast<float>(textWidth), on && role == "danger"));
    g.drawFittedText(b.getButtonText(), captionInset, 0, textWidth, std::max(0, b.getHeight()),
                     juce::Justification::centred, 1);
}

void LookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                       bool highlighted, bool down)
{
    // The colour the framework passes is ignored, so setting a button's own background colour has
    // no effect; use its role instead.
    paintButton(g, button, highlighted, down);
}

juce::Font LookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    // paintButtonText() chooses its own font, so a change here does not alter the captions it
    // draws.
    return Fonts::get().grotesk(13.0f, false, 0.06f);
}

void LookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    paintButtonText(g, button);
}

// Toggles look exactly like text buttons: no tick box.
void LookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    paintButton(g, button, highlighted, down);
    paintButtonText(g, button);
}

void LookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(Colours::cream);
    // Drawn inside the menu's bounds, so the one pixel is never clipped.
    g.setColour(Colours::ink);
    g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)), 1.0f);
}

juce::Font LookAndFeel::getPopupMenuFont() { return Fonts::get().sans(14.5f, false, 0.0f); }

void LookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                               juce::ComboBox& box)
{
    // Inset by half the outline's 1.4 pixels, as in outlineBounds(), but from the size passed in.
    const juce::Rectangle<float> r(0.7f, 0.7f, std::max(0.0f, static_cast<float>(width) - 1.4f),
                                   std::max(0.0f, static_cast<float>(height) - 1.4f));
    g.setColour(Colours::cream);
    g.fillRect(r);

    // The accent while the box or its text (being edited) has the keyboard.
    g.setColour(box.hasKeyboardFocus(true) ? accent : Colours::ink);
    strokeOutline(g, r, outlineWidth);

    const float x = static_cast<float>(width) - 18.0f;
    const float y = static_cast<float>(height) / 2.0f;
    juce::Path arrow;
    arrow.addTriangle(x - 4.5f, y - 2.5f, x + 4.5f, y - 2.5f, x, y + 3.0f);
    g.setColour(Colours::ink);
    g.fillPath(arrow);
}

juce::Font LookAndFeel::getComboBoxFont(juce::ComboBox&) { return Fonts::get().sans(14.0f, false, 0.0f); }

void LookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // Leaves room for the arrow: in a box 120 wide the label spans 8 to 94, and the arrow's base
    // runs from 97.5 to 106.5.
    label.setBounds(8, 1, box.getWidth() - 34, box.getHeight() - 2);
    const auto font = getComboBoxFont(box);
    if (label.getFont() != font)
        label.setFont(font);
}

// Keeps the fonts that positionComboBoxText() and createSliderTextBox() set on their labels.
juce::Font LookAndFeel::getLabelFont(juce::Label& label) { return label.getFont(); }

void LookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float startAngle, float endAngle, juce::Slider& slider)
{
    const juce::Rectangle<float> b(static_cast<float>(x) + 2.0f, static_cast<float>(y) + 2.0f,
                                   static_cast<float>(std::max(0, width - 4)),
                                   static_cast<float>(std::max(0, height - 4)));
    const bool enabled = slider.isEnabled();

    // Painted before the face, so it shows as a halo around it. In a 59-pixel square the halo's
    // radius is 27.5 and the knob's body 17.9; in a larger one the halo grows while the face stays
    // at its design size.
    if (enabled && slider.isMouseOverOrDragging())
    {
        g.setColour(accent.withAlpha(static_cast<juce::uint8>(0x12)));
        g.fillEllipse(b);
    }

    knobs::knurledSage(g, b, sliderPos, startAngle, endAngle, accent, enabled);
}

juce::Label* LookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    // The base class builds the label and the slider takes ownership of it. The font and colours
    // are set afterwards, so they replace the base's choices.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox(slider);

    const auto font = Fonts::get().grotesk(14.5f, false, 0.0f);
    if (label->getFont() != font)
        label->setFont(font);
    label->setJustificationType(juce::Justification::centred);

    const auto transparent = juce::Colours::transparentBlack;
    label->setColour(juce::Label::textColourId, Colours::ink);
    label->setColour(juce::Label::backgroundColourId, transparent);
    label->setColour(juce::Label::outlineColourId, transparent);
    // While a value is typed, the box turns from transparent to cream with an accent outline.
    label->setColour(juce::Label::backgroundWhenEditingColourId, Colours::cream);
    label->setColour(juce::Label::outlineWhenEditingColourId, accent);
    label->setColour(juce::Label::textWhenEditingColourId, Colours::ink);
    return label;
}

// The framework's thumb, a rounded bar inside the track, in hairline grey;
// darker under the mouse and while dragged, as its own gets lighter.
void LookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                bool isMouseDown)
{
    // The thumb's start and size run along the scrolling direction; across it, the thumb fills the
    // bar but for the one pixel taken off each side below.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int>(x, thumbStartPosition, width, thumbSize)
                                           : juce::Rectangle<int>(thumbStartPosition, y, thumbSize, height);
    g.setColour(isMouseOver || isMouseDown ? Colours::mute : Colours::hair);
    g.fillRoundedRectangle(thumb.reduced(1).toFloat(), 4.0f);
}

// The framework's three pairs of diagonal strokes, a light and a dark one
// each, in hairline grey and mute.
void LookAndFeel::drawCornerResizer(juce::Graphics& g, int w, int h, bool, bool)
{
    const float width = static_cast<float>(w), height = static_cast<float>(h);
    const float thickness = std::min(width, height) * 0.075f;
    // i takes the values 0, 0.3, 0.6 and 0.9, each pair shorter and nearer the bottom right
    // corner. At 18 by 18 the light strokes start at x 0, 5.4, 10.8 and 16.2, and the dark ones
    // lie one thickness, 1.35, further in.
    for (float i = 0.0f; i < 1.0f; i += 0.3f)
    {
        g.setColour(Colours::hair);
        g.drawLine(width * i, height + 1.0f, width + 1.0f, height * i, thickness);
        g.setColour(Colours::mute);
        g.drawLine(width * i + thickness, height + 1.0f, width + 1.0f, height * i + thickness, thickness);
    }
}

// The lines are broken for the text width the box was measured with, so
// they are the lines the box holds, drawn at their natural width.
void LookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll(Colours::ink);
    g.setColour(Colours::cream);
    const auto font = tooltipFont();
    g.setFont(font);
    // Undoes the insets getTooltipBounds() added, which gives back its text width unless the box
    // had to shrink to fit the parent.
    const float textWidth = static_cast<float>(std::max(0, width - 2 * tooltipInsetX));
    const auto lines = wrapText(font, text, textWidth);
    const float lineHeight = font.getHeight();
    // Shares the spare height equally above and below the lines. With the measured box that is
    // less than a pixel, left by rounding the height up.
    float y = static_cast<float>(tooltipInsetY)
              + (static_cast<float>(height - 2 * tooltipInsetY) - static_cast<float>(lines.size()) * lineHeight) / 2.0f;
    for (const auto& line : lines)
    {
        g.drawText(line, juce::Rectangle<float>(static_cast<float>(tooltipInsetX), y, textWidth, lineHeight),
                   juce::Justification::centredLeft, false);
        y += lineHeight;
    }
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                   juce::Rectangle<int> parentArea)
{
    const auto font = tooltipFont();
    // At least 1, so that a parent narrower than the insets still gives a positive width to wrap
    // at.
    const float room = static_cast<float>(std::max(1, parentArea.getWidth() - 2 * tooltipInsetX));
    const int textWidth = tooltipTextWidth(tipText, room);
    const auto lines = wrapText(font, tipText, static_cast<float>(textWidth));
    const int w = textWidth + 2 * tooltipInsetX;
    const int h = static_cast<int>(std::ceil(static_cast<float>(lines.size()) * font.getHeight())) + 2 * tooltipInsetY;
    // Placed as the framework places it: beside the pointer, towards the parent's middle.
    return juce::Rectangle<int>(screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin(parentArea);
}

} // namespace vmui
