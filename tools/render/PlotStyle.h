#pragma once

#include <juce_graphics/juce_graphics.h>

// The colours and fonts of the run plot: the editor's own, so that a picture of
// a render reads like the plug-in's meters.
namespace keldra::render::plotStyle
{
inline const juce::Colour surface { 0xFFF2EEE2u };
inline const juce::Colour ink { 0xFF23211Eu };
inline const juce::Colour mute { 0xFF3D3A35u };
inline const juce::Colour quiet { 0xFF4A463Eu };
inline const juce::Colour hair { 0xFFC4C0B6u };
inline const juce::Colour accent { 0xFF5A7564u };

// Numbers and the title.
inline juce::Font numberFont(float height, bool bold = false)
{
    return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain);
}

// Captions and the legend.
inline juce::Font labelFont(float height, bool bold)
{
    return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace keldra::render::plotStyle
