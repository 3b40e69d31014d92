#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vmui
{

// The lines of text set in `font` on lines at most `width` pixels wide, each
// as long as it can be. Lines break after spaces, which are dropped at the
// break, and between the characters of Japanese, which puts no spaces
// between its words; never before closing punctuation (、。）」 ...) nor after
// opening punctuation (（「 ...). A word wider than a whole line on its own is
// broken between its characters rather than left to overflow. The lines hold
// every other character of the text, in order: nothing is cut.
juce::StringArray wrapText(const juce::Font& font, const juce::String& text, float width);

} // namespace vmui
