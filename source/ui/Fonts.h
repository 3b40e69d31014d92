#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vmui
{

// The two embedded families, parsed once per process and shared by every
// editor of every instance. Noto Sans JP carries the bilingual texts, Space
// Grotesk the numbers, button captions and value boxes.
class Fonts
{
public:
    // Built on the first call from any painter; lives until the process ends.
    static const Fonts& get();

    // height in pixels; tracking is the kerning factor, extra space between
    // letters as a proportion of the height.
    juce::Font sans(float height, bool bold, float tracking) const;
    juce::Font grotesk(float height, bool bold, float tracking) const;

    const juce::Typeface::Ptr sansRegular;
    const juce::Typeface::Ptr sansBold;
    const juce::Typeface::Ptr groteskRegular;
    const juce::Typeface::Ptr groteskBold;

private:
    Fonts();
};

} // namespace vmui
