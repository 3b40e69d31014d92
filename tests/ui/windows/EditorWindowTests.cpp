#include "WindowTestSupport.h"

#include "processor/PluginProcessor.h"
#include "ui/PluginEditor.h"

// The editor as a window of its own on a real (virtual) screen.
namespace keldra::test
{
namespace
{
using Rect = juce::Rectangle<int>;

class EditorWindow : public ::testing::Test
{
protected:
    void open(bool detail, juce::Point<int> position = { 0, 0 })
    {
        processor.setUiExpanded(detail);
        editor = std::make_unique<VelmoraKeldraEditor>(processor);
        editor->setTopLeftPosition(position);
        editor->addToDesktop(juce::ComponentPeer::windowIsResizable);
        editor->setVisible(true);
        pumpMessages(100);
    }

    void TearDown() override
    {
        editor.reset();
        pumpMessages(50);
    }

    bool scrollBar(bool vertical)
    {
        auto& viewport = editor->getScrollHost().viewport;
        return (vertical ? viewport.getVerticalScrollBar() : viewport.getHorizontalScrollBar()).isVisible();
    }

    VelmoraKeldraProcessor processor;
    std::unique_ptr<VelmoraKeldraEditor> editor;
};

using SmallScreen = EditorWindow;
using LargeScreen = EditorWindow;

TEST_F(SmallScreen, DetailViewOpensAt952x604WithScrollBars)
{
    ASSERT_EQ(usableArea(), Rect(0, 0, 1000, 700));
    open(true);
    EXPECT_EQ(editor->getWidth(), 952);
    EXPECT_EQ(editor->getHeight(), 604);
    EXPECT_TRUE(scrollBar(true));
    EXPECT_TRUE(scrollBar(false));

    // Once more with the window on the screen: the same display, the same size.
    editor->setExpanded(true);
    EXPECT_EQ(editor->getBounds().getWidth(), 952);
    EXPECT_EQ(editor->getBounds().getHeight(), 604);
    EXPECT_EQ(editor->getPeer()->getBounds().getWidth(), 952);
}

// 952 wide, and as tall as the page plus the sideways bar: at 498 the bar
// would cover the hint bar's last 10 pixels and bring a vertical bar of its
// own to scroll them into view.
TEST_F(SmallScreen, CompactViewOpens952WideScrollingSidewaysOnly)
{
    ASSERT_EQ(usableArea(), Rect(0, 0, 1000, 700));
    open(false);
    EXPECT_EQ(editor->getWidth(), 952);
    EXPECT_EQ(editor->getHeight(), 508);
    EXPECT_TRUE(scrollBar(false));
    EXPECT_FALSE(scrollBar(true));
    EXPECT_EQ(editor->getScrollHost().page.getHeight(), 498);
    EXPECT_EQ(editor->getScrollHost().viewport.getViewHeight(), 498);
}

TEST_F(SmallScreen, SwitchingToDetailNearTheCornerMovesTheWindowInside)
{
    const auto usable = usableArea();
    open(false, { 900, 650 });
    ASSERT_EQ(editor->getScreenPosition(), juce::Point<int>(900, 650));

    editor->setExpanded(true);
    EXPECT_EQ(editor->getScreenBounds(), Rect(48, 96, 952, 604));
    pumpMessages(200);
    // The window system has it there too.
    EXPECT_EQ(editor->getPeer()->getBounds(), Rect(48, 96, 952, 604));
    EXPECT_TRUE(usable.contains(editor->getScreenBounds()));
}

TEST_F(LargeScreen, ViewsOpenAtExactlyThePageSize)
{
    const auto usable = usableArea();
    ASSERT_GE(usable.getWidth(), 1320 + 48);
    ASSERT_GE(usable.getHeight(), 1018 + 96);

    open(false, { 40, 40 });
    EXPECT_EQ(editor->getScreenBounds(), Rect(40, 40, 1140, 498));
    EXPECT_FALSE(scrollBar(false));
    EXPECT_FALSE(scrollBar(true));

    editor->setExpanded(true);
    EXPECT_EQ(editor->getScreenBounds(), Rect(40, 40, 1320, 1018));
    EXPECT_FALSE(scrollBar(false));
    EXPECT_FALSE(scrollBar(true));
    pumpMessages(100);
    EXPECT_EQ(editor->getPeer()->getBounds(), Rect(40, 40, 1320, 1018));
}

} // namespace
} // namespace keldra::test
