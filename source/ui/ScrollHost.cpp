#include "ui/ScrollHost.h"

#include <algorithm>

namespace vmui
{

ScrollHost::ScrollHost()
{
    // Bars only when needed. The wheel scrolls vertically even without the
    // bar (the usual gesture over a page), sideways only with its bar, so
    // a plain wheel never drifts a page that fits across.
    viewport.setScrollBarsShown(true, true, true, false);
    viewport.setScrollBarThickness(scrollBarThickness);
    // Dragging belongs to the knobs; a drag that misses one must not scroll.
    viewport.setScrollOnDragMode(juce::Viewport::ScrollOnDragMode::never);
    viewport.setViewedComponent(&page, false);
    addAndMakeVisible(viewport);
}

ScrollHost::~ScrollHost() = default;

juce::Rectangle<int> ScrollHost::pageSize(int width, int height, int viewWidth, int viewHeight)
{
    const int pageWidth = std::max(width, height > viewHeight ? viewWidth - scrollBarThickness : viewWidth);
    const int pageHeight = std::max(height, width > viewWidth ? viewHeight - scrollBarThickness : viewHeight);
    return { pageWidth, pageHeight };
}

void ScrollHost::resized()
{
    viewport.setBounds(getLocalBounds());
    // The viewport owns the scroll offset: only the size changes here.
    const auto size = pageSize(contentWidth, contentHeight, getWidth(), getHeight());
    page.setSize(size.getWidth(), size.getHeight());
}

} // namespace vmui
