#pragma once

#include <juce_core/juce_core.h>

namespace vmui
{

// One text of the control guide, in UTF-8, in both languages.
struct GuideText
{
    const char* english;
    const char* japanese;
};

// The guide's description of the control or action with this hint id (a
// parameter ID, "preset", or an "act:" id); both empty for an unknown id.
void hintFor(const juce::String& id, juce::String& english, juce::String& japanese);

// The guide language chosen last in this process (false: English), shared by
// every editor of every instance: a new hint bar starts in it. Message
// thread only.
bool& guideJapanese();

namespace guide
{
// What the hint bar shows before anything has been hovered.
extern const GuideText idle;
// What the hint bar shows while the guide is switched off.
extern const GuideText off;
// The mouse help that ends every hinted tooltip.
extern const GuideText helpLine;
// The language button's tooltip once the guide knows its language.
extern const GuideText languageTooltip;
// The language and guide buttons' tooltips before the guide first sets them.
extern const char* const languageButtonTooltip;
extern const char* const guideButtonTooltip;
} // namespace guide

} // namespace vmui
