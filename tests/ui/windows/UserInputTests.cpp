#include "WindowTestSupport.h"

#include "processor/PluginProcessor.h"
#include "ui/PluginEditor.h"

// The editor in a window of its own, driven the way a user drives it: the
// pointer, the wheel and the keyboard through the server, the window's size
// through the requests a window manager makes (there is none on the virtual
// screen, so the requests take effect as sent).
namespace keldra::test
{
namespace
{
using Rect = juce::Rectangle<int>;
using Point = juce::Point<int>;

class WindowUserInput : public ::testing::Test
{
protected:
    void open(bool detail)
    {
        processor.setUiExpanded(detail);
        editor = std::make_unique<VelmoraKeldraEditor>(processor);
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(juce::ComponentPeer::windowIsResizable);
        editor->setVisible(true);
        editor->toFront(true);
        pumpMessages(100);
    }

    void close()
    {
        editor.reset();
        pumpMessages(50);
    }

    void TearDown() override
    {
        moveAway();
        close();
    }

    juce::String windowId() const
    {
        return juce::String(static_cast<juce::uint64>(reinterpret_cast<juce::pointer_sized_uint>(
            editor->getPeer()->getNativeHandle())));
    }

    void resizeWindow(int width, int height)
    {
        xdotool({ "windowsize", windowId(), juce::String(width), juce::String(height) });
        pumpUntil([&] { return editor->getWidth() == width && editor->getHeight() == height; });
        pumpMessages(50);
    }

    // The pointer to a point of the screen, in one step.
    void mouseTo(Point screen)
    {
        xdotool({ "mousemove", juce::String(screen.x), juce::String(screen.y) });
        pumpMessages(40);
    }

    // Off every window, so that nothing is hovered.
    void moveAway()
    {
        mouseTo({ 2500, 1550 });
        if (editor != nullptr)
            pumpUntil([&] { return tooltip() == nullptr || ! tooltip()->isVisible(); });
        pumpMessages(50);
    }

    void clickAt(Point screen)
    {
        mouseTo(screen);
        xdotool({ "click", "1" });
        pumpMessages(150);
    }

    // Wheel clicks down under the pointer; with Shift, the page moves sideways.
    void wheelDown(int clicks, bool sideways)
    {
        juce::StringArray arguments;
        if (sideways)
            arguments.addArray({ "keydown", "shift" });
        arguments.addArray({ "click", "--repeat", juce::String(clicks), "--delay", "15", "5" });
        if (sideways)
            arguments.addArray({ "keyup", "shift" });
        xdotool(arguments);
        pumpMessages(100);
    }

    Point onScreen(juce::Component& c) { return c.getScreenBounds().getCentre(); }

    bool scrollBar(bool vertical)
    {
        auto& viewport = editor->getScrollHost().viewport;
        return (vertical ? viewport.getVerticalScrollBar() : viewport.getHorizontalScrollBar()).isVisible();
    }

    juce::Component& hinted(const juce::String& id)
    {
        std::function<juce::Component*(juce::Component&)> find = [&](juce::Component& c) -> juce::Component* {
            if (c.getProperties()["hintId"].toString() == id)
                return &c;
            for (auto* child : c.getChildren())
                if (auto* found = find(*child))
                    return found;
            return nullptr;
        };
        auto* found = find(editor->getScrollHost().page);
        EXPECT_NE(found, nullptr) << id;
        return found != nullptr ? *found : editor->getScrollHost().page;
    }

    juce::TooltipWindow* tooltip()
    {
        for (auto* child : editor->getScrollHost().page.getChildren())
            if (auto* tip = dynamic_cast<juce::TooltipWindow*>(child))
                return tip;
        return nullptr;
    }

    VelmoraKeldraProcessor processor;
    std::unique_ptr<VelmoraKeldraEditor> editor;
};

// Shrink the window below the detail page, scroll down and sideways with the
// wheel, then give the window the room of the page again: by a request on
// the window, or by COMPACT, which sizes the window to the compact page. The
// window then shows exactly what a freshly opened editor of that view shows
// (the hint bar apart, which tells what the mouse passed over).
TEST_F(WindowUserInput, ScrollBarsGoOnceTheWindowHoldsThePageAgain)
{
    struct Case
    {
        const char* name;
        bool byCompactButton;
        Rect shrunk, window;
    } cases[] = {
        { "the window made large again", false, { 0, 0, 900, 600 }, { 0, 0, 1320, 1018 } },
        // Scrolled down only as far as COMPACT stays in sight.
        { "COMPACT from the scrolled detail view", true, { 0, 0, 900, 1010 }, { 0, 0, 1140, 498 } },
    };
    ASSERT_GE(usableArea().getWidth(), 1320 + 48);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(true);
        resizeWindow(c.shrunk.getWidth(), c.shrunk.getHeight());
        ASSERT_EQ(editor->getBounds(), c.shrunk);
        ASSERT_TRUE(scrollBar(false) && scrollBar(true));

        // Over the page between the controls, where it stays as the page moves under
        // it: the value box of a knob keeps the wheel to itself.
        mouseTo({ 880, 300 });
        wheelDown(12, false);
        wheelDown(12, true);
        const auto scrolled = editor->getScrollHost().viewport.getViewPosition();
        ASSERT_GT(scrolled.x, 100);
        ASSERT_GE(scrolled.y, 10);

        if (c.byCompactButton)
            clickAt(onScreen(editor->getTopBar().detailButton));
        else
            resizeWindow(c.window.getWidth(), c.window.getHeight());
        moveAway();

        EXPECT_EQ(editor->getScreenBounds(), c.window);
        EXPECT_FALSE(scrollBar(false));
        EXPECT_FALSE(scrollBar(true));
        EXPECT_EQ(editor->getScrollHost().viewport.getViewPosition(), Point(0, 0));
        EXPECT_EQ(editor->getScrollHost().page.getBounds(), c.window);

        const auto shown = windowImage(*editor);
        const auto hintBar = editor->getHintBar().getBounds();
        const bool detail = editor->isExpanded();
        close();

        open(detail);
        ASSERT_EQ(editor->getScreenBounds(), c.window);
        const auto fresh = windowImage(*editor);
        const auto difference = firstDifference(shown, fresh, hintBar);
        EXPECT_FALSE(difference.has_value()) << "first difference at " << difference->toString();
        close();
    }
}

// Rest the pointer on AUTO LEVEL until its tooltip shows, over part of the
// Target knob, then move onto that part in one motion, as a quick hand does:
// the guide names the knob as soon as the pointer is there.
TEST_F(WindowUserInput, WhatLiesUnderATooltipTakesTheHoverAtOnce)
{
    open(false);
    auto& autoLevel = hinted("alOn");
    auto& target = hinted("alTarget");
    const auto start = onScreen(autoLevel);
    mouseTo(start);
    ASSERT_TRUE(pumpUntil([&] { return tooltip() != nullptr && tooltip()->isVisible(); })) << "no tooltip shows";
    ASSERT_EQ(editor->getCurrentHintId(), "alOn");
    auto* tip = tooltip();
    const auto covered = tip->getScreenBounds().getIntersection(target.getScreenBounds());
    ASSERT_FALSE(covered.isEmpty()) << "the tooltip at " << tip->getScreenBounds().toString()
                                    << " covers none of the knob";

    // Still on AUTO LEVEL and clear of its tooltip, then the one motion.
    const Point aside = start + Point(10, 4);
    ASSERT_TRUE(autoLevel.getScreenBounds().contains(aside));
    ASSERT_FALSE(tip->getScreenBounds().contains(aside));
    mouseTo(aside);
    ASSERT_EQ(editor->getCurrentHintId(), "alOn");
    mouseTo(covered.getCentre());
    EXPECT_EQ(editor->getCurrentHintId(), "alTarget");

    // A click there reaches the knob too: a double click resets it.
    const auto* value = processor.getValueTreeState().getRawParameterValue("alTarget");
    processor.getValueTreeState().getParameter("alTarget")->setValueNotifyingHost(0.0f);
    pumpMessages(100);
    ASSERT_LT(value->load(), -19.0f);
    xdotool({ "click", "--repeat", "2", "--delay", "60", "1" });
    pumpMessages(200);
    EXPECT_FLOAT_EQ(value->load(), -14.0f);
}

} // namespace
} // namespace keldra::test
