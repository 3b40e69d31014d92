/*
 * Draws captions into transparent images of a fixed size and compares them pixel column by pixel
 * column. One caption is drawn two ways, in mixed and upper case or in a narrow and a wide area,
 * and the columns of both images have to match. The helpers below supply the drawing and the
 * column checks.
 */
#include "UiTestSupport.h"

#include "ui/Caption.h"
#include "ui/Colours.h"

namespace keldra::test
{
namespace
{
juce::Image caption(const juce::String& text, float width, juce::Justification justification = juce::Justification::centredLeft)
{
    // The image stays 400 pixels wide whatever the area, so ink past the area would show.
    return paintImage(400, 16, [&](juce::Graphics& g) {
        vmui::drawCaption(g, text, { 0.0f, 0.0f, width, 16.0f }, justification, vmui::Colours::mute, 11.5f);
    });
}

bool columnsEqual(const juce::Image& a, const juce::Image& b, int x)
{
    for (int y = 0; y < a.getHeight(); ++y)
        if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
            return false;
    return true;
}

// Any alpha above 0 counts as ink, even the faintest antialiased edge.
bool columnBlank(const juce::Image& image, int x)
{
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt(x, y).getAlpha() != 0)
            return false;
    return true;
}

TEST(Caption, DrawsTheTextUpperCasedInItsColour)
{
    const auto mixed = caption("Auto Rel.", 200.0f);
    const auto upper = caption("AUTO REL.", 200.0f);
    for (int x = 0; x < 400; ++x)
        ASSERT_TRUE(columnsEqual(mixed, upper, x)) << "column " << x;

    // Thin letters may cover no pixel fully, so the colour is read from the most opaque one with
    // its alpha set to full.
    const auto strongest = mostOpaquePixel(mixed, mixed.getBounds());
    EXPECT_GT(strongest.getAlpha(), 0x80);
    EXPECT_TRUE(coloursNear(strongest.withAlpha(static_cast<juce::uint8>(255)), vmui::Colours::mute, 4));
}

// A caption wider than its area loses the letters that do not fit, whole:
// what stays is drawn exactly as in a wide area, with no ellipsis and no
// squeezing, and nothing reaches past the area.
TEST(Caption, TooLongIsCutAtTheAreaWidthWithoutAnEllipsis)
{
    const juce::String text("a caption far too long for a narrow box");
    const int narrow = 120;
    const auto cut = caption(text, static_cast<float>(narrow));
    const auto whole = caption(text, 400.0f);

    // Stays -1 if nothing was drawn, which the assertion after the loop catches.
    int lastInked = -1;
    for (int x = 0; x < 400; ++x)
        if (! columnBlank(cut, x))
            lastInked = x;
    ASSERT_GE(lastInked, 0);
    EXPECT_LT(lastInked, narrow) << "nothing past the area";
    // At a width of 120 the last ink must lie in columns 105 to 119.
    EXPECT_GT(lastInked, narrow - 16) << "only the letter that does not fit is dropped";

    for (int x = 0; x <= lastInked; ++x)
        EXPECT_TRUE(columnsEqual(cut, whole, x)) << "column " << x << " differs from the uncut caption";
}

} // namespace
} // namespace keldra::test
