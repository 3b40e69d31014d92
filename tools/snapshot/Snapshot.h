#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace keldra::snapshot
{

// Paints the component, children included, at scale times its logical size
// (no display needed) and writes the picture as PNG. False, with the reason
// in error, when the file cannot be written.
bool writePng(juce::Component& component, const juce::File& file, float scale, juce::String& error);

} // namespace keldra::snapshot
