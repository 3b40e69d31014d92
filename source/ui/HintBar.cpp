/*
 * Shows one guide text beside two buttons, one switching its language and one turning the guide on
 * or off. A click flips a flag, updates the button's caption, repaints and then calls onChange, so
 * the listener sees the new state. paint() asks shownText() what to say and textArea() where, and
 * keeps its layout between calls. The text's right edge is measured from the language button, so
 * resized() has to have placed that button first. The chosen language is also stored through
 * guideJapanese(), which the constructor reads.
 */
#include "ui/HintBar.h"

#include "ui/Caption.h"
#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/GuideTexts.h"
#include "ui/LookAndFeel.h"
#include "ui/TextWrap.h"

#include <algorithm>

namespace vmui
{
namespace
{
constexpr int insetX = 8;
constexpr int insetY = 4;
constexpr int guideButtonWidth = 92;
constexpr int buttonGap = 6;
constexpr int languageButtonWidth = 78;
constexpr int textLeft = 14;
constexpr int stripeWidth = 3;
// The guide's type, and the smallest it shrinks to for a text that two
// lines at full size cannot hold.
constexpr float textHeight = 11.5f, smallestTextHeight = 8.0f, textHeightStep = 0.5f;

juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }
} // namespace

HintBar::HintBar() : japanese(guideJapanese())
{
    for (auto* button : { &languageButton, &guideButton })
    {
        button->getProperties().set("vmRole", "ink");
        addAndMakeVisible(button);
    }
    languageButton.setTooltip(utf8(guide::languageButtonTooltip));
    guideButton.setTooltip(utf8(guide::guideButtonTooltip));
    languageButton.onClick = [this] { toggleLanguage(); };
    guideButton.onClick = [this] { toggleGuide(); };
    // The caption starts as "GUIDE EN", so a bar that opens in Japanese needs this call to name
    // its language.
    updateLanguageButton();
}

HintBar::~HintBar() = default;

void HintBar::updateLanguageButton()
{
    languageButton.setButtonText(japanese ? "GUIDE JP" : "GUIDE EN");
    languageButton.setTooltip(utf8(japanese ? guide::languageTooltip.japanese : guide::languageTooltip.english));
}

void HintBar::toggleLanguage()
{
    japanese = ! japanese;
    // New editors, of this instance or any other, open in the language chosen last.
    guideJapanese() = japanese;
    updateLanguageButton();
    repaint();
    if (onChange)
        onChange();
}

void HintBar::toggleGuide()
{
    guideOn = ! guideOn;
    guideButton.setButtonText(guideOn ? "GUIDE ON" : "GUIDE OFF");
    repaint();
    if (onChange)
        onChange();
}

juce::String HintBar::shownText() const
{
    if (! guideOn)
        return utf8(japanese ? guide::off.japanese : guide::off.english);
    const auto& hint = japanese ? hintJapanese : hintEnglish;
    // An empty hint means that nothing is being explained, and the idle text takes its place.
    if (hint.isNotEmpty())
        return hint;
    return japanese ? idleJapanese : idleEnglish;
}

HintBar::Layout HintBar::layoutText(const juce::String& text, float width, float height)
{
    const auto& fonts = Fonts::get();
    Layout fitted;
    // Tries 11.5, 11.0 and so on down to 8.0. Halves are exact in a float, so 8.0 itself is still
    // tried.
    for (float size = textHeight; size >= smallestTextHeight; size -= textHeightStep)
    {
        // A height of 24 gives 2 lines at 11.5 and 3 at 8.0; even a height of zero allows one.
        const int lines = std::max(1, static_cast<int>(height / size));
        fitted = { size, wrapText(fonts.sans(size, false, 0.0f), text, width) };
        if (fitted.lines.size() <= lines)
            break;
    }
    // When no size fits, this is the 8.0 layout with all its lines, more than the height holds.
    return fitted;
}

juce::Rectangle<float> HintBar::textArea() const
{
    const float clearance = static_cast<float>(textClearance);
    const float right = static_cast<float>(languageButton.getX()) - clearance;
    return { static_cast<float>(textLeft), clearance, std::max(0.0f, right - static_cast<float>(textLeft)),
             std::max(0.0f, static_cast<float>(getHeight()) - 2.0f * clearance) };
}

void HintBar::resized()
{
    // Taken from the right: in a bar 600 wide, the guide button gets 500 to 592 and the language
    // button 416 to 494.
    auto inner = juce::Rectangle<int>(insetX, insetY, std::max(0, getWidth() - 2 * insetX),
                                      std::max(0, getHeight() - 2 * insetY));
    guideButton.setBounds(inner.removeFromRight(guideButtonWidth));
    inner.removeFromRight(buttonGap);
    languageButton.setBounds(inner.removeFromRight(languageButtonWidth));
}

void HintBar::paint(juce::Graphics& g)
{
    g.fillAll(Colours::ink.withAlpha(static_cast<juce::uint8>(0x0d)));

    auto* look = dynamic_cast<LookAndFeel*>(&getLookAndFeel());
    g.setColour(look != nullptr ? look->accent : Colours::ink);
    g.fillRect(0, 0, stripeWidth, getHeight());

    const auto text = shownText();
    const auto area = textArea();
    if (text != laidOutText || area != laidOutArea)
    {
        layout = layoutText(text, area.getWidth(), area.getHeight());
        laidOutText = text;
        laidOutArea = area;
    }

    g.setColour(guideOn ? Colours::ink : Colours::mute);
    g.setFont(Fonts::get().sans(layout.fontHeight, false, 0.0f));
    const float lineHeight = layout.fontHeight;
    // Centres the block of lines: two lines at 11.5 around a centre of 15 start at 3.5 and 15.
    float y = area.getCentreY() - lineHeight * static_cast<float>(layout.lines.size()) / 2.0f;
    for (const auto& line : layout.lines)
    {
        g.drawText(line, area.withY(y).withHeight(lineHeight), juce::Justification::centredLeft, false);
        y += lineHeight;
    }
}

} // namespace vmui
