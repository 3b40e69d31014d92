#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vmui
{

// The rotary control inside a knob. A plain drag of dragPixels covers the
// whole range, a Shift-drag six times as far. The sensitivity is chosen anew
// on every drag event and the framework measures from the mouse-down point,
// so pressing or releasing Shift mid-drag rescales the whole distance.
class Slider : public juce::Slider
{
public:
    static constexpr int dragPixels = 220;
    static constexpr int fineDragPixels = 1320;

    Slider();
    ~Slider() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
};

} // namespace vmui
