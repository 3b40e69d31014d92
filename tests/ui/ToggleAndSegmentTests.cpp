/*
 * Checks the toggle button and the segmented choice control against a real processor's parameters.
 * Clicks go through a headless window and must reach the parameter as one complete gesture; in the
 * other direction, values set by the host, a preset or an A/B slot must show on the buttons. The
 * remaining tests cover labels, tooltips and the pixel layout of segments.
 */
#include "HeadlessWindow.h"
#include "UiTestSupport.h"

#include "ui/ChoiceSegment.h"
#include "ui/Colours.h"
#include "ui/LookAndFeel.h"
#include "ui/Toggle.h"

namespace keldra::test
{
namespace
{
class ToggleTest : public ProcessorFixture
{
protected:
    // Lives in the fixture so that it outlasts the controls using it, whether they are locals of a
    // test or members of a derived fixture.
    vmui::LookAndFeel lookAndFeel { vmui::Colours::keldra, vmui::Colours::cream };
};

TEST_F(ToggleTest, CarriesRoleAndTooltip)
{
    vmui::Toggle bypass(state, "bypass", "BYPASS", "danger");
    EXPECT_EQ(vmui::LookAndFeel::roleOf(bypass), "danger");
    EXPECT_EQ(bypass.getButtonText(), "BYPASS");
    EXPECT_EQ(bypass.getTooltip(), "BYPASS  |  Internal Bypass");

    // An unknown parameter ID still gives a usable button: the name after the bar in the tooltip
    // is empty and no attachment is made.
    vmui::Toggle unbound(state, "noSuchParameter", "DELTA", "ink");
    EXPECT_EQ(unbound.getTooltip(), "DELTA  |  ");
    EXPECT_EQ(unbound.attachment, nullptr);
}

TEST_F(ToggleTest, ClickIsOneCompleteGestureEachWay)
{
    vmui::Toggle toggle(state, "deltaListen", "DELTA", "ink");
    toggle.setLookAndFeel(&lookAndFeel);
    toggle.setSize(96, 20);
    // Declared after the toggle, so the window is destroyed first and does not outlive the
    // component it shows.
    HeadlessWindow window(toggle);
    ASSERT_FALSE(toggle.getToggleState());

    for (bool expected : { true, false })
    {
        // A new counter for each pass makes the counts those of a single click. One counter around
        // the loop would reach 2 on the second pass.
        ParameterTraffic traffic(parameter("deltaListen"));
        window.click({ 40.0f, 10.0f });
        EXPECT_EQ(toggle.getToggleState(), expected);
        EXPECT_EQ(plainValue("deltaListen"), expected ? 1.0f : 0.0f);
        EXPECT_EQ(traffic.gestureBegins, 1);
        EXPECT_EQ(traffic.gestureEnds, 1);
        // One value between one begin and one end is what a host needs to record the click as a
        // single edit.
        EXPECT_EQ(traffic.values, 1);
        EXPECT_TRUE(traffic.allValuesInsideGestures);
    }
    toggle.setLookAndFeel(nullptr);
}

TEST_F(ToggleTest, FollowsTheHostPresetsAndTheABSlots)
{
    vmui::Toggle toggle(state, "limSafeClip", "SAFE CLIP", "ink");
    EXPECT_TRUE(toggle.getToggleState());
    setPlainValue("limSafeClip", 0.0f);
    EXPECT_FALSE(toggle.getToggleState()) << "host";

    processor.applyFactoryPreset(0);
    EXPECT_TRUE(toggle.getToggleState()) << "the default preset";

    auto& ab = processor.getABState();
    // The edit below belongs to slot 1. Going back to slot 0 must bring back the switched-on state
    // it was left in, and returning to slot 1 must recall the off written there.
    ab.select(state, 1);
    setPlainValue("limSafeClip", 0.0f);
    ab.select(state, 0);
    EXPECT_TRUE(toggle.getToggleState()) << "A";
    ab.select(state, 1);
    EXPECT_FALSE(toggle.getToggleState()) << "B";
}

TEST_F(ToggleTest, SegmentButtonsUpperCaseTheChoicesAndNameThemInTheTooltip)
{
    // An empty list makes the segment take its button texts from the parameter's own choices. They
    // are upper-cased on the buttons, while the tooltip keeps the original spelling.
    vmui::ChoiceSegment range(state, "deqRange", {});
    ASSERT_EQ(range.buttons.size(), 3);
    const char* texts[] = { "X0.1", "X1", "X10" };
    const char* choices[] = { "x0.1", "x1", "x10" };
    for (int i = 0; i < 3; ++i)
    {
        auto& button = *range.buttons[i];
        EXPECT_EQ(button.getButtonText(), texts[i]);
        EXPECT_EQ(button.getTooltip(), juce::String("DEQ Range  |  ") + choices[i]);
        EXPECT_EQ(vmui::LookAndFeel::roleOf(button), "accent");
        // A button must not flip itself when clicked; the lit one has to follow from the
        // parameter's value.
        EXPECT_FALSE(button.getClickingTogglesState());
        EXPECT_EQ(button.getParentComponent(), &range);
    }

    vmui::ChoiceSegment hpf(state, "compScHpf", {});
    ASSERT_EQ(hpf.buttons.size(), 4);
    EXPECT_EQ(hpf.buttons[1]->getButtonText(), "60 HZ");
    EXPECT_EQ(hpf.buttons[1]->getTooltip(), "Comp Sidechain HPF  |  60 Hz");
}

// Puts a three-way segment in a window for the click tests. The members are pointers because the
// segment needs the fixture's state, and the window needs a segment that already has its size.
class SegmentClick : public ToggleTest
{
protected:
    void SetUp() override
    {
        segment = std::make_unique<vmui::ChoiceSegment>(state, "limTruePeak", juce::StringArray {});
        segment->setLookAndFeel(&lookAndFeel);
        segment->setSize(200, 28);
        window = std::make_unique<HeadlessWindow>(*segment);
    }

    void TearDown() override
    {
        // The window refers to the segment, so it goes first; after that the look and feel can be
        // detached.
        window.reset();
        segment->setLookAndFeel(nullptr);
    }

    void clickButton(int i)
    {
        window->click(segment->buttons[i]->getBounds().getCentre().toFloat());
    }

    // Returns the lit state of the buttons from left to right, so one comparison also catches two
    // lit at once or none.
    std::vector<bool> shown() const
    {
        std::vector<bool> states;
        for (auto* b : segment->buttons)
            states.push_back(b->getToggleState());
        return states;
    }

    std::unique_ptr<vmui::ChoiceSegment> segment;
    std::unique_ptr<HeadlessWindow> window;
};

TEST_F(SegmentClick, ClickChoosesAsOneCompleteGesture)
{
    EXPECT_EQ(shown(), (std::vector<bool> { false, true, false })) << "the default, 2x";

    ParameterTraffic traffic(parameter("limTruePeak"));
    clickButton(2);
    // The plain value of a choice parameter is the index of the choice, so the third button writes
    // 2.
    EXPECT_EQ(plainValue("limTruePeak"), 2.0f);
    EXPECT_EQ(shown(), (std::vector<bool> { false, false, true }));
    EXPECT_EQ(traffic.gestureBegins, 1);
    EXPECT_EQ(traffic.gestureEnds, 1);
    EXPECT_EQ(traffic.values, 1);
    EXPECT_TRUE(traffic.allValuesInsideGestures);
}

// Clicking the choice already shown is not skipped: it leaves the value at 1 but still sends a
// full gesture with one value.
TEST_F(SegmentClick, ChoosingTheShownChoiceWritesItAgain)
{
    ParameterTraffic traffic(parameter("limTruePeak"));
    clickButton(1);
    EXPECT_EQ(plainValue("limTruePeak"), 1.0f);
    EXPECT_EQ(shown(), (std::vector<bool> { false, true, false }));
    EXPECT_EQ(traffic.gestureBegins, 1);
    EXPECT_EQ(traffic.gestureEnds, 1);
    EXPECT_EQ(traffic.values, 1);
}

TEST_F(SegmentClick, HostPresetAndABChangesMoveTheSegment)
{
    setPlainValue("limTruePeak", 0.0f);
    EXPECT_EQ(shown(), (std::vector<bool> { true, false, false })) << "host";

    auto& ab = processor.getABState();
    // Slot 0 is left holding 0 and slot 1 receives 2, so switching back and forth must move the
    // segment between the first and the third button.
    ab.select(state, 1);
    setPlainValue("limTruePeak", 2.0f);
    ab.select(state, 0);
    EXPECT_EQ(shown(), (std::vector<bool> { true, false, false })) << "A";
    ab.select(state, 1);
    EXPECT_EQ(shown(), (std::vector<bool> { false, false, true })) << "B";

    processor.applyFactoryPreset(0);
    EXPECT_EQ(shown(), (std::vector<bool> { false, true, false })) << "the default preset";
}

TEST_F(ToggleTest, ChoiceOutsideTheButtonsShowsNone)
{
    // Two labels are given for a parameter that also has an index 2. Selecting that index must
    // leave both buttons unlit instead of lighting the nearest one.
    vmui::ChoiceSegment segment(state, "limTruePeak", { "off", "2x" });
    ASSERT_EQ(segment.buttons.size(), 2);
    setPlainValue("limTruePeak", 2.0f);
    EXPECT_FALSE(segment.buttons[0]->getToggleState());
    EXPECT_FALSE(segment.buttons[1]->getToggleState());
    setPlainValue("limTruePeak", 1.0f);
    EXPECT_TRUE(segment.buttons[1]->getToggleState());
}

TEST(SegmentLayout, WidthsFollowTextLengthWithAOnePixelOverlap)
{
    // Weights 8.2 x 2 + 22 = 38.4 and 8.2 x 8 + 22 = 87.6.
    auto bounds = vmui::ChoiceSegment::layout({ "X1", "ABCDEFGH" }, 126, 28);
    ASSERT_EQ(bounds.size(), 2u);
    // The weights add up to exactly 126, so the border lies at 38.4, rounded to 38. The first
    // button reaches one pixel past it, to 39, and the second runs from 38 to 126.
    EXPECT_EQ(bounds[0], juce::Rectangle<int>(0, 0, 39, 28));
    EXPECT_EQ(bounds[1], juce::Rectangle<int>(38, 0, 88, 28));

    bounds = vmui::ChoiceSegment::layout({ "X1", "ABCDEFGH" }, 252, 20);
    // Twice the width puts the border at 76.8, rounded to 77: the first button is 78 wide, and the
    // second covers 77 to 252.
    EXPECT_EQ(bounds[0], juce::Rectangle<int>(0, 0, 78, 20));
    EXPECT_EQ(bounds[1], juce::Rectangle<int>(77, 0, 175, 20));

    EXPECT_TRUE(vmui::ChoiceSegment::layout({}, 100, 20).empty());
}

TEST_F(ToggleTest, SegmentsTileTheirWidthExactly)
{
    struct Case
    {
        const char* id;
        int width;
    } cases[] = { { "deqRange", 118 }, { "deqMode", 146 }, { "deqCrest", 126 },
                  { "compCrest", 182 }, { "compScHpf", 182 }, { "limTruePeak", 200 } };
    for (const auto& c : cases)
    {
        vmui::ChoiceSegment segment(state, c.id, {});
        segment.setSize(c.width, 28);
        // Right edge of the previous button; 0 marks the first one, which starts at 0 without an
        // overlap.
        int right = 0;
        for (int i = 0; i < segment.buttons.size(); ++i)
        {
            const auto b = segment.buttons[i]->getBounds();
            const bool last = i == segment.buttons.size() - 1;
            EXPECT_EQ(b.getX(), right == 0 ? 0 : right - 1) << c.id << " button " << i;
            EXPECT_EQ(b.getHeight(), 28);
            right = b.getRight();
            if (last)
            {
                // Rounding must not add up along the row: the last button has to end exactly at
                // the segment's width, with no gap or overhang.
                EXPECT_EQ(right, c.width) << c.id;
            }
        }
    }
}

} // namespace
} // namespace keldra::test
