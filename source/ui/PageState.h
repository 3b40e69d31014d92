#pragma once

#include "ui/MeterView.h"

#include <juce_graphics/juce_graphics.h>

namespace vmui
{

// Where the painted parts of the page sit. The meter panel hangs from the
// content area's right edge, so everything right of the stage cards follows
// the page's width; the rest is fixed.
struct PageGeometry
{
    int contentWidth = 1140;
    int contentHeight = 498;
    bool expanded = false;

    static constexpr float left = 262.0f; // the content area's left edge, right of the brand column

    // E: the content area's right edge.
    float right() const noexcept;
    // w0: the content area's width.
    float width() const noexcept { return right() - left; }
    // W, H and X of the meter panel.
    float panelWidth() const noexcept { return expanded ? 320.0f : 300.0f; }
    float panelHeight() const noexcept { return expanded ? 250.0f : 296.0f; }
    float panelLeft() const noexcept { return right() - panelWidth(); }
};

// Everything the page painters read, gathered once per paint: the display
// copy of the meters, the page's size and view, the stage switches as the
// buttons show them, and the few parameters and processor values they show.
struct PageState
{
    MeterView meters;
    PageGeometry geometry;
    juce::Colour accent;
    bool deqOn = false, compOn = false, limOn = false, alOn = false;
    float alRangeDb = 3.0f;
    float alTargetLufs = -14.0f;
    double sampleRate = 48000.0;
    int latencySamples = 0;
};

} // namespace vmui
