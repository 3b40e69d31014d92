/*
 * Exercises the rotary knob control against live plugin parameters: value-box text, tooltip,
 * layout, painted caption, mouse handling and following other writers. KnobTest supplies one
 * look-and-feel and makeKnob, which binds a knob to a parameter id. KnobDrag adds a headless
 * window that feeds in mouse events, so a drag travels from the window through the slider to the
 * parameter, where the result is read back. The mouse and pixel positions depend on makeKnob's
 * default size of 104 by 94.
 */
#include "HeadlessWindow.h"
#include "UiTestSupport.h"

#include "dsp/FactoryPresets.h"
#include "ui/Colours.h"
#include "ui/Knob.h"
#include "ui/LookAndFeel.h"

namespace keldra::test
{
namespace
{
TEST(ValueBoxSuffix, UnitIsAddedOnlyWhenTheTextLacksIt)
{
    struct Case
    {
        const char* text;
        const char* unit;
        const char* suffix;
    } cases[] = {
        { "-14.0 LUFS", "LUFS", "" },            // ends with the unit
        { "-14.0 lufs", "LUFS", "" },            // in another letter case
        { "  -14.0LUFS  ", "LUFS", "" },         // trimmed first
        { "-1.00 dBFS", "dB", "" },              // the unit after a space, then more
        { "1.20", "LUFS", " LUFS" },             // a bare number
        { "3.0 ms", "dB", " dB" },               // another unit
        { "OFF", "s", " s" },
        { "", "LUFS", " LUFS" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(vmui::valueBoxSuffix(c.text, c.unit), c.suffix) << '"' << c.text << "\" / " << c.unit;
}

class KnobTest : public ProcessorFixture
{
protected:
    // Knobs from makeKnob keep pointing at this object, so it has to outlive them. As a fixture
    // member it does: locals of a test body and members of a derived fixture are destroyed first.
    vmui::LookAndFeel lookAndFeel { vmui::Colours::keldra, vmui::Colours::cream };

    // The default size fixes coordinates used further down: at 104 by 94 the rotary area is 104 by
    // 54, so its centre is (52, 27).
    std::unique_ptr<vmui::Knob> makeKnob(const char* id, const char* unit = "", bool compact = false, int width = 104,
                                         int height = 94)
    {
        auto knob = std::make_unique<vmui::Knob>(state, id, "Caption", unit, compact);
        knob->setLookAndFeel(&lookAndFeel);
        knob->setSize(width, height);
        return knob;
    }

    // The animator belongs to the desktop, which outlives a test, so a running animation would
    // carry over into the next one. Passing false leaves components where they are instead of
    // moving them to their final positions.
    void TearDown() override { juce::Desktop::getInstance().getAnimator().cancelAllAnimations(false); }
};

TEST_F(KnobTest, ValueBoxSuffixFollowsTheParameterText)
{
    // This parameter's own text already ends in LUFS, so a suffix would show the unit twice.
    const auto target = makeKnob("alTarget", "LUFS", true);
    EXPECT_EQ(target->slider.getTextValueSuffix(), "");
    EXPECT_EQ(target->slider.getTextFromValue(target->slider.getValue()), "-14.0 LUFS");

    // Here the parameter's text is a bare number, so the knob has to add the unit itself.
    const auto bare = makeKnob("deqQ", "LUFS");
    EXPECT_EQ(bare->slider.getTextValueSuffix(), " LUFS");
    EXPECT_EQ(bare->slider.getTextFromValue(bare->slider.getValue()), "1.20 LUFS");

    const auto ceiling = makeKnob("limCeiling", "dB");
    EXPECT_EQ(ceiling->slider.getTextValueSuffix(), "");

    const auto plain = makeKnob("deqQ");
    EXPECT_EQ(plain->slider.getTextValueSuffix(), "");
}

TEST_F(KnobTest, MissingParameterLeavesAWorkingUnboundKnob)
{
    // An id the state does not know must still give a usable slider. It has no attachment, no
    // default to return to and no tooltip, but it keeps its unit.
    const auto knob = makeKnob("noSuchParameter", "LUFS");
    EXPECT_EQ(knob->attachment, nullptr);
    EXPECT_EQ(knob->slider.getTextValueSuffix(), " LUFS");
    EXPECT_FALSE(knob->slider.isDoubleClickReturnEnabled());
    EXPECT_EQ(knob->slider.getTooltip(), "");
}

TEST_F(KnobTest, TooltipNamesTheParameterAndTheMouseHelp)
{
    const auto knob = makeKnob("deqFreq");
    EXPECT_EQ(knob->slider.getTooltip(),
              "DEQ Frequency  |  Shift+drag: fine   Click value: type   Double-click: default");
}

TEST_F(KnobTest, GeometryOfDetailAndCompactKnobs)
{
    // The three heights of a row add up to the knob's height: 19 + 21 + 54 = 94 and 14 + 18 + 26 =
    // 58. The last row changes only the width, to an odd number, and the heights must stay the
    // same.
    struct Case
    {
        bool compact;
        int width, height;
        int caption, valueBox, rotary;
    } cases[] = {
        { false, 104, 94, 19, 21, 54 },
        { true, 96, 58, 14, 18, 26 },
        { false, 95, 94, 19, 21, 54 },
    };
    for (const auto& c : cases)
    {
        const auto knob = makeKnob("compRatio", "", c.compact, c.width, c.height);
        EXPECT_EQ(knob->captionHeight(), c.caption);
        // The slider gets what the caption leaves, 94 - 19 = 75 rows, so the caption strip of a
        // default knob starts at y = 75.
        EXPECT_EQ(knob->slider.getBounds(), juce::Rectangle<int>(0, 0, c.width, c.height - c.caption));
        EXPECT_EQ(knob->slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE(knob->slider.isTextBoxEditable());

        const auto layout = lookAndFeel.getSliderLayout(knob->slider);
        EXPECT_EQ(layout.textBoxBounds, juce::Rectangle<int>(0, c.rotary, c.width, c.valueBox));
        EXPECT_EQ(layout.sliderBounds, juce::Rectangle<int>(0, 0, c.width, c.rotary));
    }
}

TEST_F(KnobTest, CaptionIsDrawnInMuteUnderTheValueBox)
{
    const auto knob = makeKnob("compRatio");
    const auto image = snapshot(*knob);
    // The small caption covers no pixel fully; its strongest pixel has its colour.
    const auto caption = mostOpaquePixel(image, { 0, 75, 104, 19 });
    EXPECT_GT(caption.getAlpha(), 0x80);
    EXPECT_TRUE(coloursNear(caption.withAlpha(static_cast<juce::uint8>(255)), vmui::Colours::mute, 4)) << "caption";
    EXPECT_TRUE(coloursNear(mostOpaquePixel(image, { 0, 54, 104, 21 }), vmui::Colours::ink, 4)) << "value box";
}

// Drags start at the rotary area's centre with the knob at its minimum.
class KnobDrag : public KnobTest
{
protected:
    void SetUp() override
    {
        knob = makeKnob("compThreshold");
        parameter("compThreshold").setValueNotifyingHost(0.0f);
        window = std::make_unique<HeadlessWindow>(*knob);
    }

    void TearDown() override
    {
        // The window was built on the knob, so it goes first.
        window.reset();
        knob.reset();
    }

    // The parameter's position after dragging by (dx, dy) from the centre,
    // starting at the minimum.
    float dragBy(float dx, float dy, juce::ModifierKeys modifiers = {})
    {
        // Starting again from the minimum keeps successive drags in one test independent of each
        // other.
        parameter("compThreshold").setValueNotifyingHost(0.0f);
        drag(dx, dy, modifiers);
        return parameter("compThreshold").getValue();
    }

    void drag(float dx, float dy, juce::ModifierKeys modifiers = {})
    {
        const juce::Point<float> start(52.0f, 27.0f);
        window->press(start, modifiers);
        // Ten intermediate moves imitate a real drag and give the parameter several changes
        // between press and release; the last one already lies on the release point.
        for (int step = 1; step <= 10; ++step)
            window->drag(start + juce::Point<float>(dx, dy) * (static_cast<float>(step) / 10.0f), modifiers);
        window->release(start + juce::Point<float>(dx, dy), modifiers);
    }

    std::unique_ptr<vmui::Knob> knob;
    std::unique_ptr<HeadlessWindow> window;
};

TEST_F(KnobDrag, PlainDragOfTwoHundredTwentyPixelsCoversTheRange)
{
    // Rightward and upward pixels are summed and divided by 220, so 110 right plus 110 up is a
    // full sweep and 55 pixels is a quarter.
    EXPECT_NEAR(dragBy(220.0f, 0.0f), 1.0f, 1e-4f) << "right";
    EXPECT_NEAR(dragBy(0.0f, -220.0f), 1.0f, 1e-4f) << "up";
    EXPECT_NEAR(dragBy(110.0f, -110.0f), 1.0f, 1e-4f) << "right and up add";
    EXPECT_NEAR(dragBy(55.0f, 0.0f), 0.25f, 0.003f);
    // The drag starts at the bottom of the range, so the value is held at 0.
    EXPECT_NEAR(dragBy(-100.0f, 100.0f), 0.0f, 1e-4f) << "left and down decrease";
}

TEST_F(KnobDrag, ShiftDragIsSixTimesFiner)
{
    const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    // Six times 220 is 1320 pixels for the whole range, so 660 gives a half and 220 gives a sixth.
    EXPECT_NEAR(dragBy(1320.0f, 0.0f, shift), 1.0f, 1e-4f);
    EXPECT_NEAR(dragBy(0.0f, -660.0f, shift), 0.5f, 0.003f);
    EXPECT_NEAR(dragBy(220.0f, 0.0f, shift), 1.0f / 6.0f, 0.003f);
}

TEST_F(KnobDrag, ADragIsOneGesture)
{
    // Created after SetUp has moved the parameter, so the counts cover the drag alone.
    ParameterTraffic traffic(parameter("compThreshold"));
    drag(100.0f, 0.0f);
    EXPECT_EQ(traffic.gestureBegins, 1);
    EXPECT_EQ(traffic.gestureEnds, 1);
    EXPECT_GT(traffic.values, 1);
    EXPECT_TRUE(traffic.allValuesInsideGestures);
}

TEST_F(KnobDrag, WheelLeavesTheValueAndScrollsThePage)
{
    // Parent that counts the wheel events the knob passes up instead of using them.
    struct Page : juce::Component
    {
        int wheels = 0;
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    } page;
    // The fixture's window must let go of the knob before the knob moves into another parent.
    window.reset();
    page.setSize(200, 200);
    page.addAndMakeVisible(*knob);
    HeadlessWindow pageWindow(page);

    setPlainValue("compThreshold", -3.0f);
    pageWindow.wheel({ 52.0f, 27.0f }, 0.5f);
    pageWindow.wheel({ 52.0f, 27.0f }, -0.5f);
    EXPECT_FLOAT_EQ(plainValue("compThreshold"), -3.0f);
    EXPECT_EQ(page.wheels, 2);
    // The knob belongs to the fixture and outlives the page, so it is taken out before the local
    // page is destroyed.
    page.removeChildComponent(knob.get());
}

TEST_F(KnobDrag, DoubleClickAndAltClickReturnTheDefault)
{
    // Moved away from the default of -18 first, so that the return is visible.
    setPlainValue("compThreshold", 6.0f);
    window->doubleClick({ 52.0f, 27.0f });
    EXPECT_NEAR(plainValue("compThreshold"), -18.0f, 1e-4f);
    EXPECT_NEAR(knob->slider.getValue(), -18.0, 1e-4);

    setPlainValue("compThreshold", 6.0f);
    window->click({ 52.0f, 27.0f }, juce::ModifierKeys(juce::ModifierKeys::altModifier));
    EXPECT_NEAR(plainValue("compThreshold"), -18.0f, 1e-4f);
}

// The knob follows every other writer of its parameter.
TEST_F(KnobTest, HostPresetAndABChangesMoveTheKnob)
{
    const auto knob = makeKnob("compThreshold");

    setPlainValue("compThreshold", 4.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(knob->slider.getValue()), 4.5f) << "host";

    // Looks for a preset whose threshold differs from the default of -18, because loading any
    // other would not show that the preset set the value. The assertion stops the test before an
    // index past the end is used.
    int preset = 0;
    while (preset < vmkd::factoryPresetCount && vmkd::factoryPreset(preset).settings.compThreshold == -18.0f)
        ++preset;
    ASSERT_LT(preset, vmkd::factoryPresetCount);
    setPlainValue("preset", static_cast<float>(preset));
    // Calling the update directly applies the preset at once, without waiting for a message loop.
    processor.handleAsyncUpdate();
    EXPECT_NEAR(knob->slider.getValue(), vmkd::factoryPreset(preset).settings.compThreshold, 0.051) << "preset";

    // Slot B gets its own value while A keeps the preset's. Switching to A and back to B then
    // shows that the knob follows both recalls.
    const double valueInA = knob->slider.getValue();
    auto& ab = processor.getABState();
    ab.select(state, 1);
    setPlainValue("compThreshold", -20.0f);
    ab.select(state, 0);
    EXPECT_NEAR(knob->slider.getValue(), valueInA, 0.051) << "A/B";
    ab.select(state, 1);
    EXPECT_NEAR(knob->slider.getValue(), -20.0, 0.051) << "A/B";
}

} // namespace
} // namespace keldra::test
