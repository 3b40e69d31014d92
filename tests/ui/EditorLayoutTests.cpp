#include "EditorTestSupport.h"

#include "ui/ControlTable.h"
#include "ui/ScrollHost.h"
#include "ui/TopBar.h"

namespace keldra::test
{
namespace
{
using Rect = juce::Rectangle<int>;

// The page's layout, both views, transcribed from the design's tables.
struct Placement
{
    const char* hintId;
    Rect compact;
    Rect detail;
};

// Controls shown in both views. Half of them keep one position; the three section switches, the
// two reset buttons and deltaListen move when the page widens. For example, deltaListen goes from
// x 1012 to 1192, the full 180 pixels by which the detail page is wider, while the resets go 160
// right and 46 up.
const Placement sharedPlacements[] = {
    { "deqOn", { 376, 184, 44, 20 }, { 408, 184, 44, 20 } },
    { "compOn", { 554, 184, 44, 20 }, { 624, 184, 44, 20 } },
    { "limOn", { 732, 184, 44, 20 }, { 840, 184, 44, 20 } },
    { "alOn", { 272, 308, 104, 24 }, { 272, 308, 104, 24 } },
    { "alTarget", { 382, 290, 96, 58 }, { 382, 290, 96, 58 } },
    { "alRange", { 486, 290, 86, 58 }, { 486, 290, 86, 58 } },
    { "autoHandoff", { 262, 360, 138, 26 }, { 262, 360, 138, 26 } },
    { "levelMatch", { 408, 360, 126, 26 }, { 408, 360, 126, 26 } },
    { "deClip", { 542, 360, 102, 26 }, { 542, 360, 102, 26 } },
    { "act:resetInt", { 814, 360, 106, 22 }, { 974, 314, 106, 22 } },
    { "act:resetClip", { 926, 360, 120, 22 }, { 1086, 314, 120, 22 } },
    { "deltaListen", { 1012, 106, 96, 20 }, { 1192, 106, 96, 20 } },
};

// Controls shown in the detail view alone, so one rectangle each. The knobs abut in a grid:
// columns 104 apart from x 262 on the left, and 95 apart from x 882 on the right, with rows 94
// apart.
const std::pair<const char*, Rect> detailPlacements[] = {
    { "deqFreq", { 262, 422, 104, 94 } },       { "deqQ", { 366, 422, 104, 94 } },
    { "deqGain", { 470, 422, 104, 94 } },       { "deqThreshold", { 574, 422, 104, 94 } },
    { "deqKnee", { 678, 422, 104, 94 } },       { "deqAttack", { 262, 516, 104, 94 } },
    { "deqRelease", { 366, 516, 104, 94 } },    { "deqAutoRelease", { 470, 516, 104, 94 } },
    { "deqDbMax", { 574, 516, 104, 94 } },      { "deqRange", { 262, 620, 118, 28 } },
    { "deqMode", { 386, 620, 146, 28 } },       { "deqCrest", { 538, 620, 126, 28 } },
    { "deqTune", { 670, 620, 78, 28 } },        { "deqPost", { 754, 620, 104, 28 } },
    { "limThreshold", { 262, 694, 104, 94 } },  { "limVernier", { 366, 694, 104, 94 } },
    { "limCeiling", { 470, 694, 104, 94 } },    { "limAttack", { 574, 694, 104, 94 } },
    { "limOutput", { 678, 694, 104, 94 } },     { "limLfAttack", { 262, 788, 104, 94 } },
    { "limRelease", { 366, 788, 104, 94 } },    { "limDynRelease", { 470, 788, 104, 94 } },
    { "limTruePeak", { 262, 894, 200, 28 } },   { "limSafeClip", { 470, 894, 110, 28 } },
    { "compThreshold", { 882, 422, 95, 94 } },  { "compRatio", { 977, 422, 95, 94 } },
    { "compKnee", { 1072, 422, 95, 94 } },      { "compAttack", { 1167, 422, 95, 94 } },
    { "compRelease", { 882, 516, 95, 94 } },    { "compLtInt", { 977, 516, 95, 94 } },
    { "compEnv", { 1072, 516, 95, 94 } },       { "compFill", { 1167, 516, 95, 94 } },
    { "compGain", { 882, 610, 95, 94 } },       { "compStereoLink", { 977, 610, 95, 94 } },
    { "compCrest", { 1076, 614, 182, 28 } },    { "compScHpf", { 1076, 648, 182, 28 } },
    { "compAutogain", { 882, 708, 116, 26 } },
};

// WithParamInterface adds just the parameter, because EditorFixture already brings the test base
// class; TestWithParam would bring in a second one. The parameter is true for the detail view.
class EditorLayout : public EditorFixture, public ::testing::WithParamInterface<bool>
{
};

TEST_P(EditorLayout, EveryComponentSitsWhereTheTablesPlaceIt)
{
    const bool detail = GetParam();
    openEditor(detail);
    EXPECT_EQ(page().getWidth(), detail ? 1320 : 1140);
    EXPECT_EQ(page().getHeight(), detail ? 1018 : 498);

    // The bars start at 262 and stop 26 short of the page's right edge in either view: 262 + 852 =
    // 1114 of 1140, and 262 + 1032 = 1294 of 1320.
    EXPECT_EQ(editor->getBrandPanel().getBoundsInParent(), detail ? Rect(0, 0, 236, 1018) : Rect(0, 0, 236, 498));
    EXPECT_EQ(editor->getTopBar().getBoundsInParent(), detail ? Rect(262, 12, 1032, 32) : Rect(262, 12, 852, 32));
    EXPECT_EQ(editor->getHintBar().getBoundsInParent(), detail ? Rect(262, 987, 1032, 30) : Rect(262, 467, 852, 30));
    EXPECT_EQ(editor->getBrandPanel().getParentComponent(), &page());

    for (const auto& p : sharedPlacements)
    {
        auto& c = hinted(p.hintId);
        EXPECT_EQ(c.getParentComponent(), &page()) << p.hintId;
        EXPECT_EQ(c.getBoundsInParent(), detail ? p.detail : p.compact) << p.hintId;
        EXPECT_TRUE(c.isVisible()) << p.hintId;
    }
    // The detail controls must exist as children of the page in the compact view too, merely
    // hidden. Their bounds are compared only when they are shown.
    for (const auto& [id, bounds] : detailPlacements)
    {
        auto& c = hinted(id);
        EXPECT_EQ(c.getParentComponent(), &page()) << id;
        EXPECT_EQ(c.isVisible(), detail) << id;
        if (detail)
        {
            EXPECT_EQ(c.getBoundsInParent(), bounds) << id;
        }
    }
}

// A row moved by hand must not land on another control or leave the page's
// content area: right of the brand column, under the top bar, above the hint
// bar, left of the page's right margin.
TEST_P(EditorLayout, NoTwoControlsOfAViewOverlapAndEachStaysInTheContentArea)
{
    const bool detail = GetParam();
    openEditor(detail);
    const vmui::PageGeometry geometry { page().getWidth(), page().getHeight(), detail };
    const auto content = Rect::leftTopRightBottom(static_cast<int>(geometry.left), 44,
                                                  static_cast<int>(geometry.right()), page().getHeight() - 31);

    std::vector<std::pair<const char*, Rect>> placed;
    for (const auto& row : vmui::controlTable())
    {
        auto& c = hinted(vmui::hintIdOf(row));
        if (! c.isVisible() || c.getParentComponent() != &page())
            continue; // the detail view's controls in the compact view, and the bypass in the top bar
        const auto bounds = c.getBoundsInParent();
        EXPECT_TRUE(content.contains(bounds)) << row.id;
        for (const auto& [other, otherBounds] : placed)
            EXPECT_FALSE(bounds.intersects(otherBounds)) << row.id << " overlaps " << other;
        placed.emplace_back(row.id, bounds);
    }
    EXPECT_EQ(placed.size(), detail ? 49u : 12u);
}

// Bool() supplies false and then true, and the lambda turns them into the suffixes Compact and
// Detail, so a failure names its view.
INSTANTIATE_TEST_SUITE_P(BothViews, EditorLayout, ::testing::Bool(),
                         [](const auto& view) { return view.param ? "Detail" : "Compact"; });

TEST_F(EditorFixture, SwitchingViewsKeepsTheDetailControlsWhereTheyWere)
{
    openEditor(true);
    // This reference is used across both switches, so setExpanded has to hide and show the same
    // component rather than destroy and rebuild it.
    auto& knob = hinted("compFill");
    editor->setExpanded(false);
    EXPECT_FALSE(knob.isVisible());
    EXPECT_EQ(knob.getBoundsInParent(), Rect(1167, 516, 95, 94));
    EXPECT_EQ(hinted("act:resetClip").getBoundsInParent(), Rect(926, 360, 120, 22));
    // The button names the view it leads to, not the current one.
    EXPECT_EQ(editor->getTopBar().detailButton.getButtonText(), "DETAIL");
    EXPECT_TRUE(editor->getBrandPanel().compact);

    editor->setExpanded(true);
    EXPECT_TRUE(knob.isVisible());
    EXPECT_EQ(editor->getTopBar().detailButton.getButtonText(), "COMPACT");
    EXPECT_FALSE(editor->getBrandPanel().compact);
    // The choice lives in the processor, for the next editor and the saved state.
    EXPECT_TRUE(processor.isUiExpanded());
}

TEST_F(EditorFixture, TopBarPiecesInBothViews)
{
    // Edges are relative to the bar. Pieces up to act:copy are anchored left and do not move;
    // bypass and detail are anchored right and move by 1032 - 852 = 180. The a and b buttons
    // overlap by one pixel, 273 to 274.
    struct Piece
    {
        const char* hintId;
        int left, right;         // at 852 wide
        int shiftAtDetailWidth;  // how far it moves at 1032
    } pieces[] = {
        { "preset", 0, 230, 0 },     { "act:a", 240, 274, 0 },        { "act:b", 273, 307, 0 },
        { "act:copy", 314, 372, 0 }, { "act:bypass", 666, 752, 180 }, { "act:detail", 760, 852, 180 },
    };
    for (bool detail : { false, true })
    {
        openEditor(detail);
        for (const auto& p : pieces)
        {
            const auto bounds = hinted(p.hintId).getBoundsInParent();
            const int shift = detail ? p.shiftAtDetailWidth : 0;
            EXPECT_EQ(bounds, Rect(p.left + shift, 0, p.right - p.left, 32)) << p.hintId << (detail ? " detail" : "");
            EXPECT_EQ(hinted(p.hintId).getParentComponent(), &editor->getTopBar()) << p.hintId;
        }
        // The status area takes what is left between copy and bypass, less 12 on either side: 372
        // + 12 = 384 to 666 - 12 = 654 gives 270, and the wider bar adds 180 to make 450.
        EXPECT_EQ(editor->getTopBar().getStatusArea(), detail ? Rect(384, 0, 450, 32) : Rect(384, 0, 270, 32));
    }
}

TEST_F(EditorFixture, HintBarButtonsAtTheRightEnd)
{
    for (bool detail : { false, true })
    {
        openEditor(detail);
        // Both buttons keep their distance from the right end: 752 + 92 = 844, which is 8 short of
        // 852, and the same 8 remain at 1032.
        const int shift = detail ? 180 : 0;
        EXPECT_EQ(hinted("act:guide").getBoundsInParent(), Rect(752 + shift, 4, 92, 22));
        EXPECT_EQ(hinted("act:lang").getBoundsInParent(), Rect(668 + shift, 4, 78, 22));
        EXPECT_EQ(hinted("act:guide").getParentComponent(), &editor->getHintBar());
    }
}

TEST(TopBarLayout, ABarNarrowerThan582LeavesNoStatusArea)
{
    juce::ComboBox box;
    juce::TextButton bypass;
    vmui::TopBar bar;
    bar.setPresetBox(&box);
    bar.setBypassToggle(&bypass);
    bar.setStatus({ "AUTO-HANDOFF", false });

    // The fixed pieces use 384 on the left and 198 on the right (12 + 86 + 8 + 92), 582 together.
    // The status width is the remainder, held at zero rather than going negative: 581 gives 0, 583
    // gives 1 and 600 gives 18. The first element spells out std::pair so that the list's type can
    // be deduced.
    for (const auto& [width, statusWidth] : { std::pair { 560, 0 }, { 581, 0 }, { 582, 0 }, { 583, 1 }, { 600, 18 } })
    {
        bar.setSize(width, 32);
        EXPECT_EQ(bar.getStatusArea().getWidth(), statusWidth) << width;
    }

    bar.setSize(560, 32);
    // A status is set but has no room, so paint must leave every pixel transparent. Calling paint
    // directly draws the bar itself without its child buttons.
    const auto image = paintImage(560, 32, [&](juce::Graphics& g) { bar.paint(g); });
    // ASSERT stops at the first painted pixel instead of reporting up to 17920 of them.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 560; ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;
}

TEST(TopBarLayout, WithoutPresetBoxOrBypassTheSlotsStartAtTheLeft)
{
    vmui::TopBar bar;
    bar.setSize(852, 32);
    // The gap of 10 before the first button stays even with no preset box. The status area then
    // runs from 142 + 12 = 154 to 760 - 20 = 740.
    EXPECT_EQ(bar.aButton.getBounds(), Rect(10, 0, 34, 32));
    EXPECT_EQ(bar.copyButton.getBounds(), Rect(84, 0, 58, 32));
    EXPECT_EQ(bar.detailButton.getBounds(), Rect(760, 0, 92, 32));
    EXPECT_EQ(bar.getStatusArea(), Rect(154, 0, 586, 32));
}

TEST(ScrollPageSize, NeverSmallerThanTheVisibleAreaLessTheOtherBar)
{
    // The page is 1140 by 498 and a scroll bar is 10 thick. At 1500 x 400 the height falls short,
    // so a vertical bar appears and the page stretches to 1500 - 10 = 1490 wide; stretching to the
    // full 1500 would make it scroll sideways as well.
    struct Case
    {
        int viewWidth, viewHeight;
        Rect page;
        bool horizontalBar, verticalBar;
    } cases[] = {
        { 1500, 700, { 0, 0, 1500, 700 }, false, false },  // larger both ways: stretched, no bars
        { 1500, 400, { 0, 0, 1490, 498 }, false, true },   // wider but shorter: room for the vertical bar
        { 1000, 700, { 0, 0, 1140, 690 }, true, false },   // narrower but taller: room for the horizontal bar
        { 900, 400, { 0, 0, 1140, 498 }, true, true },     // smaller both ways: the page itself
        { 1140, 498, { 0, 0, 1140, 498 }, false, false },  // exactly the page
    };
    for (const auto& c : cases)
    {
        const auto label = std::to_string(c.viewWidth) + " x " + std::to_string(c.viewHeight);
        EXPECT_EQ(vmui::ScrollHost::pageSize(1140, 498, c.viewWidth, c.viewHeight), c.page) << label;

        // The same case goes through a real host, so the calculation and the viewport's own choice
        // of bars must agree. The content size is set first, because setSize triggers the layout.
        vmui::ScrollHost host;
        host.contentWidth = 1140;
        host.contentHeight = 498;
        host.setSize(c.viewWidth, c.viewHeight);
        EXPECT_EQ(host.page.getBounds(), c.page) << label;
        EXPECT_EQ(host.viewport.getHorizontalScrollBar().isVisible(), c.horizontalBar) << label;
        EXPECT_EQ(host.viewport.getVerticalScrollBar().isVisible(), c.verticalBar) << label;
        EXPECT_EQ(host.viewport.getScrollBarThickness(), 10);
    }
}

TEST_F(EditorFixture, ResizingIsBoundedByTheLimitsWithACornerResizer)
{
    openEditor(false);
    auto* constrainer = editor->getConstrainer();
    // Stops here on null, since the next lines dereference the pointer.
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 820);
    EXPECT_EQ(constrainer->getMinimumHeight(), 320);
    EXPECT_EQ(constrainer->getMaximumWidth(), 2400);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1800);
    EXPECT_TRUE(editor->isResizable());

    bool corner = false;
    for (auto* child : editor->getChildren())
        corner = corner || dynamic_cast<juce::ResizableCornerComponent*>(child) != nullptr;
    EXPECT_TRUE(corner);

    // setBoundsConstrained applies the constrainer, so a request too small or too large ends at
    // the nearest limit. The minimum of 820 x 320 is below the compact page, which then has to
    // scroll.
    editor->setBoundsConstrained({ 0, 0, 100, 100 });
    EXPECT_EQ(editor->getBounds(), Rect(0, 0, 820, 320));
    editor->setBoundsConstrained({ 0, 0, 5000, 5000 });
    EXPECT_EQ(editor->getBounds(), Rect(0, 0, 2400, 1800));
    // The scroll host follows the window; the page fills it where it is larger.
    EXPECT_EQ(editor->getScrollHost().getBounds(), Rect(0, 0, 2400, 1800));
    EXPECT_EQ(page().getBounds(), Rect(0, 0, 2400, 1800));
}

// With no screen to fit, nothing limits the window: it is as large as the page.
TEST_F(EditorFixture, WithNoDisplayTheWindowIsThePage)
{
    openEditor(false);
    EXPECT_EQ(editor->getBounds(), Rect(0, 0, 1140, 498));
    // Switching views resizes the window itself, not just the page inside it.
    editor->setExpanded(true);
    EXPECT_EQ(editor->getBounds(), Rect(0, 0, 1320, 1018));
}

} // namespace
} // namespace keldra::test
