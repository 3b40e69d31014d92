/*
 * Picks the drag sensitivity from the Shift key, then hands the event to the framework's slider.
 */
#include "ui/Slider.h"

namespace vmui
{
namespace
{
int sensitivityFor(const juce::MouseEvent& e)
{
    return e.mods.isShiftDown() ? Slider::fineDragPixels : Slider::dragPixels;
}
} // namespace

Slider::Slider() = default;
Slider::~Slider() = default;

void Slider::mouseDown(const juce::MouseEvent& e)
{
    setMouseDragSensitivity(sensitivityFor(e));
    juce::Slider::mouseDown(e);
}

void Slider::mouseDrag(const juce::MouseEvent& e)
{
    // Must precede the base call, which converts distance with it.
    setMouseDragSensitivity(sensitivityFor(e));
    if (isEnabled())
        juce::Slider::mouseDrag(e);
}

} // namespace vmui
