#pragma once

#include "ui/Colours.h"
#include "ui/Fonts.h"

// The colours and fonts of the run plot: the editor's own, so that a picture of
// a render reads like the plug-in's meters. The roles are the plot's; the
// values are the palette's and the embedded fonts.
namespace keldra::render::plotStyle
{
inline const juce::Colour& surface = vmui::Colours::cream;
inline const juce::Colour& ink = vmui::Colours::ink;
inline const juce::Colour& mute = vmui::Colours::mute;
inline const juce::Colour& quiet = vmui::Colours::quiet;
inline const juce::Colour& hair = vmui::Colours::hair;
inline const juce::Colour& accent = vmui::Colours::keldra;

// Numbers and the title, as the editor sets its value boxes.
inline juce::Font numberFont(float height, bool bold = false)
{
    return vmui::Fonts::get().grotesk(height, bold, 0.0f);
}

// Captions and the legend, as the editor sets its guide texts.
inline juce::Font labelFont(float height, bool bold)
{
    return vmui::Fonts::get().sans(height, bold, 0.0f);
}
} // namespace keldra::render::plotStyle
