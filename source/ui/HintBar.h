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

    // The guide's text set into an area of width x height: on one line at the
    // bar's 11.5 pixels when it fits; else broken onto as many lines as the
    // height holds, in smaller type where those lines cannot hold it at 11.5.
    // The whole text, never cut.
    struct Layout
    {
        float fontHeight = 0.0f;
        juce::StringArray lines;
    };
    static Layout layoutText(const juce::String& text, float width, float height);

    // Where the line is set: from its left margin to the clearance before the
    // language button, and the clearance inside the bar's top and bottom.
    juce::Rectangle<float> textArea() const;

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

    // The last layout, kept while the text and its area stay the same: hovering
    // repaints the bar far more often than the text changes.
    juce::String laidOutText;
    juce::Rectangle<float> laidOutArea;
    Layout layout;
};

} // namespace vmui
