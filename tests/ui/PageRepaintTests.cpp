/*
 * Pins which parts of the page vmui::changedAreas asks to repaint when one page state follows
 * another. The tests take a playing state, copy it, alter a field or two and hold the returned
 * list against the area functions for the same geometry. Parts that show the change must be
 * covered, and a change that draws the same must give an empty list.
 */
#include <gtest/gtest.h>

#include "ui/MeterPanel.h"
#include "ui/PageRepaint.h"
#include "ui/StagePage.h"

namespace keldra::test
{
namespace
{
vmui::PageState playing(bool detail)
{
    vmui::PageState s;
    s.geometry = { detail ? 1320 : 1140, detail ? 1018 : 498, detail };
    s.accent = juce::Colour(0xFF5A7564u);
    s.meters.peakInDb = { -12.0f, -13.0f };
    s.meters.peakOutDb = { -3.0f, -4.0f };
    s.meters.momentaryOut = -14.0f;
    s.meters.momentaryIn = -18.0f;
    // The EQ line shows no centre frequency while this is false, so the detail view test below
    // needs it set for its new frequency to be visible.
    s.meters.measured = true;
    return s;
}

bool covers(const juce::RectangleList<int>& areas, juce::Rectangle<float> part)
{
    // Rounded outward, so a part counts as covered only when every pixel it touches is in the
    // list: an edge at 20.2 needs pixels up to 21.
    return areas.containsRectangle(part.getSmallestIntegerContainer());
}

TEST(PageRepaint, NothingChangedRepaintsNothing)
{
    EXPECT_TRUE(vmui::changedAreas(playing(false), playing(false)).isEmpty());
    EXPECT_TRUE(vmui::changedAreas(playing(true), playing(true)).isEmpty());
}

TEST(PageRepaint, AChangeRepaintsOnlyThePartsThatShowIt)
{
    const auto before = playing(false);
    auto after = before;
    after.meters.momentaryOut = -13.0f;
    const auto areas = vmui::changedAreas(before, after);
    EXPECT_TRUE(covers(areas, vmui::loudnessBarsArea(after.geometry)));
    EXPECT_TRUE(covers(areas, vmui::loudnessLinesArea(after.geometry)));
    EXPECT_FALSE(areas.intersects(vmui::stageCardsArea(after.geometry).toNearestInt()));
    EXPECT_FALSE(areas.intersects(vmui::peakBarsArea(after.geometry).toNearestInt()));

    // Starting again from before keeps each change on its own, so no area is owed to an earlier
    // one.
    after = before;
    after.compOn = ! before.compOn;
    EXPECT_TRUE(covers(vmui::changedAreas(before, after), vmui::stageCardsArea(after.geometry)));

    after = before;
    after.latencySamples = 300;
    EXPECT_TRUE(covers(vmui::changedAreas(before, after), vmui::footerArea(after.geometry)));
}

TEST(PageRepaint, ChangesThatDrawTheSameRepaintNothing)
{
    const auto before = playing(false);
    auto after = before;
    after.meters.peakInDb = { -70.0f, -80.0f }; // both below the scale's floor...
    auto quieter = after;
    quieter.meters.peakInDb = { -90.0f, -95.0f };
    quieter.meters.crestDb = 9.0f;         // ...a crest not yet measured...
    quieter.meters.deqFrequency = 3000.0f; // ...and a frequency shown only in the detail view
    // Both states compared have input peaks under the floor; before, at -12 dB, takes no part.
    EXPECT_TRUE(vmui::changedAreas(after, quieter).isEmpty());
}

TEST(PageRepaint, TheDetailViewsOwnPartsRepaintOnlyThere)
{
    for (bool detail : { false, true })
    {
        const auto before = playing(detail);
        auto after = before;
        after.meters.deqFrequency = 1234.0f;
        EXPECT_EQ(vmui::changedAreas(before, after).isEmpty(), ! detail) << detail;
    }
}

TEST(PageRepaint, AnotherViewOrLayoutRepaintsTheWholePage)
{
    const auto compact = playing(false);
    const auto detail = playing(true);
    const auto areas = vmui::changedAreas(compact, detail);
    // Only the bounding box is compared, so the list may hold several rectangles; the size is the
    // new view's.
    EXPECT_EQ(areas.getBounds(), juce::Rectangle<int>(0, 0, 1320, 1018));

    auto bed = detail;
    bed.meters.channelCount = 12;
    const auto bedAreas = vmui::changedAreas(detail, bed);
    EXPECT_TRUE(covers(bedAreas, vmui::meterPanelArea(bed.geometry)));
    EXPECT_TRUE(covers(bedAreas, vmui::headingArea(bed.geometry)));
    EXPECT_TRUE(covers(bedAreas, vmui::footerArea(bed.geometry)));
}

} // namespace
} // namespace keldra::test
