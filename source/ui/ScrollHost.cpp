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
    // The viewport owns the scroll offset; it is handed back after the page
    // took its new size at the origin. The viewport decides its bars from
    // where the page lies: a page left at the offset of a smaller window
    // would keep both bars showing, and the bars would keep the room that
    // offset needs, long after the page fits. At the origin the bars follow
    // the size alone, and the offset comes back cut to what they leave.
    const auto offset = viewport.getViewPosition();
    const auto size = pageSize(contentWidth, contentHeight, getWidth(), getHeight());
    page.setBounds(0, 0, size.getWidth(), size.getHeight());
    viewport.setViewPosition(offset);
}

} // namespace vmui
