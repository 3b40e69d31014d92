#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vmui
{

// The font of a button's caption drawn on one line into an area `width`
// pixels wide: the grotesk at 13 px whenever the framework can fit the text
// at that size, squeezing it to its default minimum horizontal scale if need
// be. A caption that would still not fit (the narrow buttons of a segment
// with many choices) is set smaller, down to 8 px, rather than cut with an
// ellipsis.
juce::Font buttonCaptionFont(const juce::String& text, float width, bool bold);

} // namespace vmui
