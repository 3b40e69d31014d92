#include "HeadlessWindow.h"
#include "UiTestSupport.h"

#include "ui/Colours.h"
#include "ui/KnobFace.h"
#include "ui/LookAndFeel.h"

#include <cmath>

namespace keldra::test
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float startAngle = 1.25f * pi;
constexpr float endAngle = 2.75f * pi;

const juce::Colour arcColour(0xFF7E9A88u);
const juce::Colour paleArcColour(0xFFB3C4B8u);
const juce::Colour pointerColour(0xFF425248u);
const juce::Colour greyPointerColour(0xFF8F8A7Eu);

// One knob face on a transparent 90 x 90 image. The centre sits on a pixel
// centre horizontally and, vertically, where the circle of radius
// alignedRadius passes through pixel centres at 12 o'clock.
struct Face
{
    Face(float size, float sliderPos, bool enabled, float alignedRadius = 21.0f)
        : centre(45.5f, 45.5f + (alignedRadius - std::floor(alignedRadius)))
    {
        const auto bounds = juce::Rectangle<float>(size, size).withCentre(centre);
        image = paintImage(90, 90, [&](juce::Graphics& g) {
            vmui::knobs::knurledSage(g, bounds, sliderPos, startAngle, endAngle, juce::Colours::red, enabled);
        });
    }

    juce::Point<float> at(float radius, float angle) const { return centre.getPointOnCircumference(radius, angle); }

    juce::Colour pixel(juce::Point<float> p) const
    {
        return image.getPixelAt(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
    }

    juce::Colour pixel(float radius, float angle) const { return pixel(at(radius, angle)); }

    // The mean angle of the pixels within distance of colour c.
    float angleOf(juce::Colour c, int distance) const
    {
        juce::Point<double> sum;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt(x, y);
                if (p.getAlpha() == 255 && std::abs(p.getRed() - c.getRed()) + std::abs(p.getGreen() - c.getGreen())
                                                   + std::abs(p.getBlue() - c.getBlue())
                                               <= distance)
                    sum += juce::Point<double>(x + 0.5 - centre.x, y + 0.5 - centre.y);
            }
        return static_cast<float>(std::atan2(sum.x, -sum.y));
    }

    juce::Point<float> centre;
    juce::Image image;
};

// Drawn over a transparent image, the arc keeps its own colour even in
// anti-aliased edge pixels; only the coverage (alpha) falls off.
::testing::AssertionResult isArc(juce::Colour pixel, juce::Colour arc)
{
    if (pixel.getAlpha() < 100)
        return ::testing::AssertionFailure() << "no arc: " << pixel.toDisplayString(true);
    return coloursNear(pixel.withAlpha(static_cast<juce::uint8>(255)), arc, 4);
}

float wrapped(float angle) { return std::remainder(angle, 2.0f * pi); }

TEST(KnobFace, TwentyTwoPixelsDrawAtScalePointFour)
{
    const Face face(22.0f, 1.0f, true, 8.4f);
    EXPECT_TRUE(isArc(face.pixel(8.4f, 2.0f * pi), arcColour)) << "value arc at 21 x 0.4";
    EXPECT_EQ(face.pixel(10.0f, 2.0f * pi).getAlpha(), 0) << "nothing beyond the arc";

    const Face minimum(22.0f, 0.0f, true, 8.4f);
    // Body radius 17.9 x 0.4 = 7.16: solid inside, nothing two pixels out.
    EXPECT_EQ(minimum.pixel(6.4f, 1.5f * pi).getAlpha(), 255);
    EXPECT_EQ(minimum.pixel(9.2f, 1.5f * pi).getAlpha(), 0);
}

TEST(KnobFace, FiftyFivePixelsAndMoreDrawAtDesignSize)
{
    for (float size : { 55.0f, 80.0f })
    {
        const Face face(size, 1.0f, true);
        EXPECT_TRUE(isArc(face.pixel(21.0f, 2.0f * pi), arcColour)) << size;
        EXPECT_EQ(face.pixel(23.5f, 2.0f * pi).getAlpha(), 0) << size;
        EXPECT_EQ(face.pixel(19.0f, 2.0f * pi).getAlpha(), 0) << "the gap between arc and body, " << size;
    }
}

TEST(KnobFace, MinimumShowsNoArcAndPointsAtTheStart)
{
    const Face face(55.0f, 0.0f, true);
    for (float a = startAngle; a <= endAngle; a += 0.1f)
        EXPECT_LT(face.pixel(21.0f, a).getAlpha(), 8) << "angle " << a;

    // The start angle (7:30) runs diagonally through pixel centres.
    EXPECT_TRUE(coloursNear(face.pixel(7.0f, startAngle), pointerColour, 3));
    EXPECT_NEAR(wrapped(face.angleOf(pointerColour, 24) - startAngle), 0.0f, 0.05f);
}

TEST(KnobFace, MaximumArcCoversTheWholeRange)
{
    const Face face(55.0f, 1.0f, true);
    for (float a = startAngle + 0.02f; a <= endAngle - 0.02f; a += 0.05f)
        EXPECT_TRUE(isArc(face.pixel(21.0f, a), arcColour)) << "angle " << a;
    // Past either end only the rounded cap, 1.35 pixels long.
    EXPECT_LT(face.pixel(21.0f, endAngle + 0.25f).getAlpha(), 8);
    EXPECT_LT(face.pixel(21.0f, startAngle - 0.25f).getAlpha(), 8);
    EXPECT_NEAR(wrapped(face.angleOf(pointerColour, 24) - endAngle), 0.0f, 0.05f);
}

TEST(KnobFace, PointerPointsWhereTheArcEnds)
{
    for (float position : { 0.3f, 0.5f, 0.77f })
    {
        const Face face(55.0f, position, true);
        const float theta = startAngle + position * (endAngle - startAngle);
        EXPECT_NEAR(wrapped(face.angleOf(pointerColour, 24) - theta), 0.0f, 0.04f) << position;
        EXPECT_TRUE(isArc(face.pixel(21.0f, theta - 0.1f), arcColour)) << position;
        EXPECT_LT(face.pixel(21.0f, theta + 0.2f).getAlpha(), 8) << position;
    }
}

TEST(KnobFace, DisabledFaceHasPaleArcAndGreyPointerAndIsOtherwiseUnchanged)
{
    const Face disabled(55.0f, 1.0f, false);
    EXPECT_TRUE(isArc(disabled.pixel(21.0f, 2.0f * pi), paleArcColour));

    const Face disabledAtMinimum(55.0f, 0.0f, false);
    EXPECT_TRUE(coloursNear(disabledAtMinimum.pixel(7.0f, startAngle), greyPointerColour, 3));

    // Every pixel that differs lies on the pointer (at the start angle, from
    // radius 2.2 to 11.4, 2.6 wide).
    const Face enabledAtMinimum(55.0f, 0.0f, true);
    const auto from = enabledAtMinimum.at(2.2f, startAngle);
    const auto to = enabledAtMinimum.at(11.4f, startAngle);
    const juce::Line<float> pointer(from, to);
    int differing = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 90; ++x)
            if (enabledAtMinimum.image.getPixelAt(x, y) != disabledAtMinimum.image.getPixelAt(x, y))
            {
                ++differing;
                juce::Point<float> nearest;
                EXPECT_LT(pointer.getDistanceFromPoint({ static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f }, nearest), 2.1f) << x << ", " << y;
            }
    EXPECT_GT(differing, 10);
}

TEST(KnobFace, StrokeArcSkipsSpansOfAThousandthOfARadianOrLess)
{
    const auto drawsAnything = [](float from, float to) {
        const auto image = paintImage(60, 60, [&](juce::Graphics& g) {
            vmui::knobs::strokeArc(g, { 30.0f, 30.0f }, 21.0f, 2.7f, from, to, arcColour);
        });
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                if (image.getPixelAt(x, y).getAlpha() != 0)
                    return true;
        return false;
    };
    EXPECT_FALSE(drawsAnything(1.0f, 1.0f + 0.001f));
    EXPECT_FALSE(drawsAnything(1.0f, 1.0f));
    EXPECT_FALSE(drawsAnything(1.0f, 0.5f));
    EXPECT_TRUE(drawsAnything(1.0f, 1.0f + 0.01f));
}

// The hover halo needs a real hover: a slider in a window, the mouse over it.
TEST(KnobFace, HoverHaloOnlyWhileEnabled)
{
    vmui::LookAndFeel lookAndFeel(vmui::Colours::keldra, vmui::Colours::cream);
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setSize(80, 80);
    HeadlessWindow window(slider);
    window.move({ 40.0f, 40.0f });
    ASSERT_TRUE(slider.isMouseOverOrDragging());

    // Inside the halo's circle (radius 38 around the centre), outside the knob's shadow.
    const auto haloPixel = [&] {
        return paintImage(80, 80, [&](juce::Graphics& g) {
                   lookAndFeel.drawRotarySlider(g, 0, 0, 80, 80, 0.5f, startAngle, endAngle, slider);
               }).getPixelAt(40 + 24, 40 + 24);
    };
    // At alpha 0x12 the stored colour keeps only about five bits per channel.
    EXPECT_TRUE(coloursNear(haloPixel(), vmui::Colours::keldra.withAlpha(static_cast<juce::uint8>(0x12)), 8));
    slider.setEnabled(false);
    EXPECT_EQ(haloPixel().getAlpha(), 0);

    slider.setEnabled(true);
    window.leave();
    EXPECT_EQ(haloPixel().getAlpha(), 0);
}

} // namespace
} // namespace keldra::test
