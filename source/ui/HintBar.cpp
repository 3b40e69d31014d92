/*
 * Shows one line of guide text and lets its two buttons change the language and switch the guide
 * off. Each click flips a flag, updates the button, repaints and calls onChange last, so a
 * listener already sees the new state. paint asks shownText for the line, which is worked out
 * afresh from the flags and strings; code that changes those strings must call repaint itself.
 */
#include "ui/HintBar.h"

#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/GuideTexts.h"
#include "ui/LookAndFeel.h"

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
// Room kept at the right for the two buttons; they cover the text's last pixels.
constexpr int buttonsReserve = 172;
constexpr int stripeWidth = 3;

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
    // The button is created with the caption "GUIDE EN", which would be wrong in a bar that opens
    // in Japanese.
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
    // An empty hint in the chosen language falls through to the idle text, even if the other
    // language has one.
    const auto& hint = japanese ? hintJapanese : hintEnglish;
    if (hint.isNotEmpty())
        return hint;
    return japanese ? idleJapanese : idleEnglish;
}

void HintBar::resized()
{
    // At width 600 the guide button spans 500 to 592 and the language button 416 to 494. In a
    // narrow bar the guide button takes its room first and the language button shrinks to nothing.
    auto inner = juce::Rectangle<int>(insetX, insetY, std::max(0, getWidth() - 2 * insetX),
                                      std::max(0, getHeight() - 2 * insetY));
    guideButton.setBounds(inner.removeFromRight(guideButtonWidth));
    inner.removeFromRight(buttonGap);
    languageButton.setBounds(inner.removeFromRight(languageButtonWidth));
}

void HintBar::paint(juce::Graphics& g)
{
    // The cast selects the 0 to 255 overload of withAlpha: 13 of 255, about 5 percent.
    g.fillAll(Colours::ink.withAlpha(static_cast<juce::uint8>(0x0d)));

    // Under a different look-and-feel the cast gives null and the stripe falls back to ink.
    auto* look = dynamic_cast<LookAndFeel*>(&getLookAndFeel());
    g.setColour(look != nullptr ? look->accent : Colours::ink);
    g.fillRect(0, 0, stripeWidth, getHeight());

    g.setColour(guideOn ? Colours::ink : Colours::mute);
    g.setFont(Fonts::get().sans(11.5f, false, 0.0f));
    const int textWidth = std::max(0, std::max(0, getWidth() - textLeft) - buttonsReserve);
    g.drawText(shownText(), juce::Rectangle<int>(textLeft, 0, textWidth, getHeight()),
               juce::Justification::centredLeft, true);
}

} // namespace vmui
