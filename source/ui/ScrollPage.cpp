/*
 * Fills an opaque page with cream, then runs the optional painter over it.
 */
#include "ui/ScrollPage.h"

#include "ui/Colours.h"

namespace vmui
{

ScrollPage::ScrollPage() { setOpaque(true); }

ScrollPage::~ScrollPage() = default;

void ScrollPage::paint(juce::Graphics& g)
{
    g.fillAll(Colours::cream);
    if (onPaint)
        onPaint(g);
}

} // namespace vmui
