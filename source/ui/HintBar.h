#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vmui
{

// The guide line at the bottom of the page, with its language and on/off
// buttons at the right end.
class HintBar : public juce::Component
{
public:
    HintBar();
    ~HintBar() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // "GUIDE JP" or "GUIDE EN": the button names the language in use.
    void updateLanguageButton();

    // What the line says now: the hint, else the idle text, in the bar's
    // language; the off text while the guide is off.
    juce::String shownText() const;

    // After either button changed the guide.
    std::function<void()> onChange;

    juce::TextButton languageButton { "GUIDE EN" };
    juce::TextButton guideButton { "GUIDE ON" };

    juce::String hintEnglish, hintJapanese;
    juce::String idleEnglish, idleJapanese;
    bool japanese;
    bool guideOn = true;

private:
    void toggleLanguage();
    void toggleGuide();
};

} // namespace vmui
