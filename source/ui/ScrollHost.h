#pragma once

#include "ui/ScrollPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vmui
{

// A viewport over the page. The page is never smaller than what the viewport
// shows, so a window larger than the page stretches it instead of showing
// the editor's background around it.
class ScrollHost : public juce::Component
{
public:
    static constexpr int scrollBarThickness = 10;

    ScrollHost();
    ~ScrollHost() override;

    void resized() override;

    // The page's size for a viewport of viewWidth x viewHeight: at least the
    // content, at least the visible area less a bar on the other axis when
    // that bar will show.
    static juce::Rectangle<int> pageSize(int contentWidth, int contentHeight, int viewWidth, int viewHeight);

    juce::Viewport viewport;
    ScrollPage page;
    int contentWidth = 1;
    int contentHeight = 1;
};

} // namespace vmui
