#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's palette: flat paper surfaces, near-black ink, one accent.
namespace vmui::Colours
{
inline const juce::Colour cream { 0xFFF2EEE2u };  // surfaces, "off" buttons, text on ink or accent
inline const juce::Colour ink { 0xFF23211Eu };    // text, outlines, "on" ink buttons, tooltips
inline const juce::Colour paper { 0xFFE6E4DFu };  // the editor behind the page
inline const juce::Colour mute { 0xFF3D3A35u };   // secondary captions, disabled text
inline const juce::Colour quiet { 0xFF4A463Eu };  // units, footers, tertiary lines
inline const juce::Colour hair { 0xFFC4C0B6u };   // hairlines, ticks, disabled outlines
inline const juce::Colour keldra { 0xFF5A7564u }; // this product's sage accent
} // namespace vmui::Colours
