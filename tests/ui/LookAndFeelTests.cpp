/*
 * Checks how vmui::LookAndFeel draws buttons, combo boxes, tooltips, popup menus and slider value
 * boxes by painting them into off-screen images and reading the pixels back. Most tests set the
 * state on a bare component and call a drawing method directly inside paintImage, so they need no
 * window; the combo box test that needs keyboard focus puts its page in a HeadlessWindow. Flat
 * areas are compared at chosen pixels. Text is judged by sums over an area or by its strongest
 * pixel, because letter edges are anti-aliased. Fonts, bounds and scheme colours are read from the
 * objects themselves.
 */
#include "HeadlessWindow.h"
#include "UiTestSupport.h"

#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/GuideTexts.h"
#include "ui/LookAndFeel.h"

#include <cmath>

namespace keldra::test
{
namespace
{
using vmui::Colours::cream;
using vmui::Colours::hair;
using vmui::Colours::ink;
// Serves both as the constructor argument of the look and feel and as the expected colour. It must
// stay above hoverFill, pressFill and the table, since objects at namespace scope in one file are
// initialised in the order they are written.
const juce::Colour accent = vmui::Colours::keldra;

// One row of the button table: a state to draw and the two colours it must give. The role, on and
// enabled are set on the button itself, while highlighted and down are handed to paintButton as
// arguments.
struct ButtonLookCase
{
    const char* name;
    const char* role; // nullptr: no "vmRole" property at all
    bool on;
    bool enabled;
    bool highlighted;
    bool down;
    // Expected both at the centre and six pixels from the left edge.
    juce::Colour fill;
    juce::Colour outline;
};

// GoogleTest prints a parameter through this operator, so a failure names the row instead of
// dumping its bytes. It is found by argument lookup and so has to live in the same namespace as
// the struct.
std::ostream& operator<<(std::ostream& os, const ButtonLookCase& c) { return os << c.name; }

// Accent at alpha 31 of 255, about 12 percent, laid over the cream an off button is filled with.
const juce::Colour hoverFill = over(cream, accent.withAlpha(static_cast<juce::uint8>(0x1F)));
// The same mix at alpha 56 of 255, about 22 percent, so a press shows more strongly than a hover.
const juce::Colour pressFill = over(cream, accent.withAlpha(static_cast<juce::uint8>(0x38)));

// The rows fix an order of precedence. Disabled comes first: the outline is hair, and the fill is
// hair when on, cream when off. An enabled button that is on keeps its role's colour whatever the
// mouse does. An enabled one that is off takes the press fill when down, with or without
// highlighted, and otherwise the hover fill when highlighted. Accent and danger share their fills;
// a role that is absent, unknown or in another case counts as ink.
const ButtonLookCase buttonLooks[] = {
    { "inkOff", "ink", false, true, false, false, cream, ink },
    { "inkOn", "ink", true, true, false, false, ink, ink },
    { "inkOffHovered", "ink", false, true, true, false, hoverFill, ink },
    { "inkOffPressed", "ink", false, true, true, true, pressFill, ink },
    { "inkOnHoveredUnchanged", "ink", true, true, true, false, ink, ink },
    { "inkOnPressedUnchanged", "ink", true, true, true, true, ink, ink },
    { "inkDisabledOff", "ink", false, false, false, false, cream, hair },
    { "inkDisabledOn", "ink", true, false, false, false, hair, hair },
    { "accentOff", "accent", false, true, false, false, cream, ink },
    { "accentOn", "accent", true, true, false, false, accent, accent },
    { "accentOffHovered", "accent", false, true, true, false, hoverFill, ink },
    { "accentOffPressed", "accent", false, true, false, true, pressFill, ink },
    { "accentOnHoveredUnchanged", "accent", true, true, true, false, accent, accent },
    { "accentDisabledOff", "accent", false, false, false, false, cream, hair },
    { "accentDisabledOn", "accent", true, false, false, false, hair, hair },
    { "dangerOff", "danger", false, true, false, false, cream, ink },
    { "dangerOn", "danger", true, true, false, false, accent, accent },
    { "dangerOffHovered", "danger", false, true, true, false, hoverFill, ink },
    { "dangerOffPressed", "danger", false, true, true, true, pressFill, ink },
    { "dangerDisabledOn", "danger", true, false, false, false, hair, hair },
    { "roleAbsentIsInk", nullptr, true, true, false, false, ink, ink },
    { "roleInOtherCaseIsInk", "Accent", true, true, false, false, ink, ink },
    { "unknownRoleIsInk", "warning", true, true, false, false, ink, ink },
};

class ButtonLook : public ::testing::TestWithParam<ButtonLookCase>
{
};

// The button has no text, so no letter can cover the pixels sampled here.
TEST_P(ButtonLook, FillAndOutlineFollowRoleAndState)
{
    const auto& c = GetParam();
    vmui::LookAndFeel lookAndFeel(accent, cream);
    juce::TextButton button;
    button.setSize(60, 24);
    // Left unset for a null role, so that row tests a missing property and not one holding an
    // empty value.
    if (c.role != nullptr)
        button.getProperties().set("vmRole", c.role);
    button.setToggleState(c.on, juce::dontSendNotification);
    button.setEnabled(c.enabled);

    const auto image = paintImage(60, 24, [&](juce::Graphics& g) {
        lookAndFeel.paintButton(g, button, c.highlighted, c.down);
    });

    EXPECT_TRUE(coloursNear(image.getPixelAt(30, 12), c.fill)) << "fill";
    EXPECT_TRUE(coloursNear(image.getPixelAt(6, 12), c.fill)) << "fill near the edge";
    // The 1.4-pixel outline covers the outermost pixel row and column fully.
    EXPECT_TRUE(coloursNear(image.getPixelAt(0, 12), c.outline)) << "left outline";
    // Column 59 and row 23 are the last ones of a 60 by 24 image.
    EXPECT_TRUE(coloursNear(image.getPixelAt(59, 12), c.outline)) << "right outline";
    EXPECT_TRUE(coloursNear(image.getPixelAt(30, 0), c.outline)) << "top outline";
    EXPECT_TRUE(coloursNear(image.getPixelAt(30, 23), c.outline)) << "bottom outline";
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Roles, ButtonLook, ::testing::ValuesIn(buttonLooks),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A component counts as enabled only when its parents are too. The button's own flag stays on
// here, so the hair colours appear only if the drawing asks for the effective state.
TEST(ButtonLook, ButtonInsideDisabledParentDrawsDisabled)
{
    vmui::LookAndFeel lookAndFeel(accent, cream);
    juce::Component panel;
    juce::TextButton button;
    panel.addAndMakeVisible(button);
    button.setSize(60, 24);
    button.setToggleState(true, juce::dontSendNotification);
    panel.setEnabled(false);

    const auto image = paintImage(60, 24, [&](juce::Graphics& g) { lookAndFeel.paintButton(g, button, false, false); });
    EXPECT_TRUE(coloursNear(image.getPixelAt(30, 12), hair));
    EXPECT_TRUE(coloursNear(image.getPixelAt(0, 12), hair));
}

// A toggle has no tick box: on or off, it is painted pixel for pixel like a
// text button with the same text and role.
TEST(ButtonLook, ToggleButtonsDrawExactlyAsTextButtons)
{
    vmui::LookAndFeel lookAndFeel(accent, cream);
    for (bool on : { false, true })
    {
        juce::ToggleButton toggle("BYPASS");
        juce::TextButton text("BYPASS");
        // The casts give both elements one pointer type, which the braced list needs to be
        // deduced.
        for (juce::Button* b : { static_cast<juce::Button*>(&toggle), static_cast<juce::Button*>(&text) })
        {
            // The look is installed on the buttons here because snapshot is given the component
            // alone, with no drawing method named by the test.
            b->setLookAndFeel(&lookAndFeel);
            b->setSize(90, 24);
            // Danger is the role whose caption also changes weight when on, so the comparison
            // covers the letters as well as the fill.
            b->getProperties().set("vmRole", "danger");
            b->setToggleState(on, juce::dontSendNotification);
        }
        const auto toggleImage = snapshot(toggle);
        const auto textImage = snapshot(text);
        int differing = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 90; ++x)
                differing += toggleImage.getPixelAt(x, y) != textImage.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << "on=" << on;
        toggle.setLookAndFeel(nullptr);
        text.setLookAndFeel(nullptr);
    }
}

// The caption alone, on a transparent image: the summed alpha measures how
// much ink the letters carry.
double captionWeight(vmui::LookAndFeel& lookAndFeel, const char* role, bool on, juce::Image* imageOut = nullptr)
{
    // Text and size are the same in each call, which makes the sums of different roles comparable.
    juce::TextButton button("BYPASS");
    button.setSize(90, 24);
    button.getProperties().set("vmRole", role);
    button.setToggleState(on, juce::dontSendNotification);
    // The caption is painted without the button's fill, which would otherwise swamp the sum.
    const auto image = paintImage(90, 24, [&](juce::Graphics& g) { lookAndFeel.paintButtonText(g, button); });
    // A fully covered pixel adds 1 and a half covered one 0.5, so bolder strokes give a larger
    // sum.
    double weight = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            weight += image.getPixelAt(x, y).getFloatAlpha();
    if (imageOut != nullptr)
        *imageOut = image;
    return weight;
}

// Exact comparison over the size of a; the callers pass images of equal size.
bool sameImages(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

TEST(ButtonCaption, DangerIsBoldOnlyWhileOn)
{
    vmui::LookAndFeel lookAndFeel(accent, cream);
    juce::Image dangerOff, inkOff, accentOff;

    // Both on captions use the on-accent colour, so a difference in summed alpha comes from the
    // weight of the letters. If accent summed to 200, danger would have to exceed 230.
    const double dangerOn = captionWeight(lookAndFeel, "danger", true);
    const double accentOn = captionWeight(lookAndFeel, "accent", true);
    EXPECT_GT(dangerOn, accentOn * 1.15) << "an on danger caption is bold";

    // The returned sums are ignored here; these calls are made for their images.
    captionWeight(lookAndFeel, "danger", false, &dangerOff);
    captionWeight(lookAndFeel, "ink", false, &inkOff);
    captionWeight(lookAndFeel, "accent", false, &accentOff);
    EXPECT_TRUE(sameImages(dangerOff, inkOff)) << "off buttons look the same in every role";
    EXPECT_TRUE(sameImages(accentOff, inkOff));
}

TEST(ButtonCaption, ColourFollowsRoleStateAndEnablement)
{
    // An ink button that is on writes in cream. With cream as the on-accent colour too, a mix-up
    // between the two would go unnoticed.
    vmui::LookAndFeel lookAndFeel(accent, juce::Colour(0xFFFF00FFu)); // a distinct on-accent colour

    struct Case
    {
        const char* role;
        bool on;
        bool enabled;
        juce::Colour text;
    } cases[] = {
        { "ink", false, true, ink },
        { "ink", true, true, cream },
        { "accent", true, true, juce::Colour(0xFFFF00FFu) },
        { "danger", true, true, juce::Colour(0xFFFF00FFu) },
        { "accent", true, false, vmui::Colours::mute },
        { "ink", false, false, vmui::Colours::mute },
    };
    for (const auto& c : cases)
    {
        juce::TextButton button("DETAIL");
        button.setSize(90, 24);
        button.getProperties().set("vmRole", c.role);
        button.setToggleState(c.on, juce::dontSendNotification);
        button.setEnabled(c.enabled);
        const auto image = paintImage(90, 24, [&](juce::Graphics& g) { lookAndFeel.paintButtonText(g, button); });
        // The most opaque pixel lies where a stroke covers it best, so it shows the text colour
        // with the least loss to anti-aliasing.
        EXPECT_TRUE(coloursNear(mostOpaquePixel(image, image.getBounds()), c.text, 3)) << c.role << " on=" << c.on << " enabled=" << c.enabled;
    }
}

TEST(ComboBoxLook, OutlineTurnsAccentWhileItsTextIsEdited)
{
    vmui::LookAndFeel lookAndFeel(accent, cream);
    // The box sits in a page on a window because a component can take keyboard focus only while it
    // is showing. The window is declared last and so is destroyed before the page it holds.
    juce::Component page;
    page.setSize(200, 40);
    juce::ComboBox box;
    box.setEditableText(true);
    box.setBounds(0, 0, 180, 30);
    page.addAndMakeVisible(box);
    HeadlessWindow window(page);

    // Paints afresh on each call, so the same probe, the left edge at half height, can be read
    // before and during editing.
    const auto outline = [&] {
        return paintImage(180, 30, [&](juce::Graphics& g) {
                   lookAndFeel.drawComboBox(g, 180, 30, false, 0, 0, 180, 30, box);
               }).getPixelAt(0, 15);
    };
    EXPECT_TRUE(coloursNear(outline(), ink));

    // The combo box holds its text in a child label, and that label opens the editor.
    auto* label = dynamic_cast<juce::Label*>(box.getChildComponent(0));
    ASSERT_NE(label, nullptr);
    label->showEditor();
    // The argument includes child components: the focus is on the text editor inside the label,
    // not on the box itself.
    ASSERT_TRUE(box.hasKeyboardFocus(true));
    EXPECT_TRUE(coloursNear(outline(), accent));
}

// Each pair holds a framework colour id and the colour expected for it. The on-accent colour is
// made distinct from cream so the entry that expects it cannot pass with cream.
TEST(LookAndFeelColours, SchemeOfTheControlsTheFrameworkDraws)
{
    const auto onAccent = juce::Colour(0xFFFF00FFu);
    vmui::LookAndFeel lookAndFeel(accent, onAccent);
    const auto highlight = accent.withAlpha(static_cast<juce::uint8>(0x59));
    const auto none = juce::Colours::transparentBlack;
    const std::pair<int, juce::Colour> scheme[] = {
        { 0x1005700, cream }, { 0x1000281, ink },  { 0x1001400, ink },      { 0x1001700, none },
        { 0x1001500, none },  { 0x1001600, highlight }, { 0x1000200, cream }, { 0x1000201, ink },
        { 0x1000202, highlight }, { 0x1000203, ink }, { 0x1000205, ink },  { 0x1000206, accent },
        { 0x1000204, ink },   { 0x1000b00, cream }, { 0x1000a00, ink },     { 0x1000c00, ink },
        { 0x1000e00, ink },   { 0x1000700, cream }, { 0x1000600, ink },     { 0x1000900, accent },
        { 0x1000800, onAccent }, { 0x1001b00, ink }, { 0x1001c00, cream },  { 0x1001c10, ink },
    };
    // The id is printed in hexadecimal, the form used in the table, so a failing entry can be
    // searched for.
    for (const auto& [id, colour] : scheme)
        EXPECT_EQ(lookAndFeel.findColour(id), colour) << std::hex << id;
}

TEST(LookAndFeelSurfaces, TooltipPopupMenuAndComboBox)
{
    vmui::LookAndFeel lookAndFeel(accent, cream);

    auto image = paintImage(300, 40, [&](juce::Graphics& g) { lookAndFeel.drawTooltip(g, "Recall the A setting.", 300, 40); });
    EXPECT_EQ(image.getPixelAt(2, 2), ink);
    // Starts at the ground colour, so a tooltip drawn without text leaves it at ink and the check
    // below fails.
    juce::Colour brightest = ink;
    for (int y = 5; y < 35; ++y)
        for (int x = 8; x < 292; ++x)
            if (image.getPixelAt(x, y).getPerceivedBrightness() > brightest.getPerceivedBrightness())
                brightest = image.getPixelAt(x, y);
    EXPECT_TRUE(coloursNear(brightest, cream, 12)) << "cream text on ink";

    image = paintImage(120, 80, [&](juce::Graphics& g) { lookAndFeel.drawPopupMenuBackground(g, 120, 80); });
    // The border is one pixel wide: column 0 is ink and column 1 already the cream ground.
    EXPECT_EQ(image.getPixelAt(0, 40), ink);
    EXPECT_EQ(image.getPixelAt(119, 79), ink);
    EXPECT_EQ(image.getPixelAt(1, 40), cream);

    juce::ComboBox box;
    box.setLookAndFeel(&lookAndFeel);
    box.setSize(240, 28);
    auto* label = dynamic_cast<juce::Label*>(box.getChildComponent(0));
    ASSERT_NE(label, nullptr);
    lookAndFeel.positionComboBoxText(box, *label);
    // For a 240 by 28 box the label ends at 8 + 206 = 214, which leaves 26 pixels at the right for
    // the arrow, and it stands one pixel in from the top and bottom.
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(8, 1, 206, 26));
    EXPECT_EQ(label->getFont().getTypefacePtr(), vmui::Fonts::get().sansRegular);
    EXPECT_FLOAT_EQ(label->getFont().getHeight(), 14.0f);

    // The button rectangle is passed as zeros, yet the arrow is expected at 240 - 18 = 222, so its
    // place must follow from the box's width.
    image = paintImage(240, 28, [&](juce::Graphics& g) { lookAndFeel.drawComboBox(g, 240, 28, false, 0, 0, 0, 0, box); });
    EXPECT_EQ(image.getPixelAt(100, 14), cream);
    EXPECT_EQ(image.getPixelAt(222, 12), ink) << "the arrow, 18 pixels from the right";
    box.setLookAndFeel(nullptr);
}

// How much cream text an image on the tooltip's ink ground holds: each
// pixel's share of the way from the ink to the cream, summed. Line breaks and
// positions move the text, not this sum; squeezing or cutting it shrinks the sum.
double creamCoverage(const juce::Image& image, juce::Rectangle<int> area)
{
    // Green alone stands for the whole colour, which works as long as cream has more green than
    // ink. Pixels darker than ink count as 0 instead of lowering the sum.
    double total = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            total += std::max(0, image.getPixelAt(x, y).getGreen() - ink.getGreen());
    // Scales the sum to whole pixels of cream: one halfway between the two colours counts as 0.5.
    return total / (cream.getGreen() - ink.getGreen());
}

// The editor's tips, short and long, in both languages: the box is measured
// with the font that draws, so the text keeps its natural width inside it,
// whole, and 3 pixels clear of the box's edges.
TEST(TooltipLook, TextDrawsAtItsNaturalWidthInsideTheBoxMeasuredForIt)
{
    vmui::LookAndFeel lookAndFeel(accent, cream);
    const auto tip = [](const char* id, bool japanese) {
        juce::String english, japaneseText;
        vmui::hintFor(id, english, japaneseText);
        const auto& help = vmui::guide::helpLine;
        return (japanese ? japaneseText : english) + "  |  "
               + juce::String::fromUTF8(japanese ? help.japanese : help.english);
    };
    const juce::Rectangle<int> page(0, 0, 1140, 498);
    // Must match the font the tooltip is drawn with, or the reference below holds a different
    // amount of text and the ratio moves away from 1.
    const auto font = vmui::Fonts::get().sans(13.5f, false, 0.0f);

    for (const auto& text : { tip("act:a", false), tip("act:a", true), tip("alTarget", false),
                              tip("deltaListen", false), tip("alTarget", true), tip("deltaListen", true) })
    {
        SCOPED_TRACE(text.toStdString());
        const auto box = lookAndFeel.getTooltipBounds(text, { 300, 300 }, page);
        // Stops here when the box leaves the page, before an image is made from its size.
        ASSERT_TRUE(page.contains(box));
        const auto image = paintImage(box.getWidth(), box.getHeight(), [&](juce::Graphics& g) {
            lookAndFeel.drawTooltip(g, text, box.getWidth(), box.getHeight());
        });

        // The same text on one line, as the font sets it.
        const int naturalWidth = static_cast<int>(std::ceil(font.getStringWidthFloat(text)));
        // Ten pixels are left free on either side, so the single line is not clipped and its sum
        // is that of the whole text.
        const auto reference = paintImage(naturalWidth + 20, 30, [&](juce::Graphics& g) {
            g.fillAll(ink);
            g.setColour(cream);
            g.setFont(font);
            g.drawSingleLineText(text, 10, 20);
        });
        // A ratio under 0.97 means that letters were cut or squeezed.
        EXPECT_NEAR(creamCoverage(image, image.getBounds()) / creamCoverage(reference, reference.getBounds()), 1.0,
                    0.03);
        // The whole sum less the sum of the inner area is what lies in the 3-pixel rim; less than
        // half a pixel's worth is allowed there.
        EXPECT_LT(creamCoverage(image, image.getBounds()) - creamCoverage(image, image.getBounds().reduced(3)), 0.5)
            << "text within 3 pixels of the box's edge";
        // 66 pixels: four lines of 14 and 10 for the space around them.
        EXPECT_LE(box.getHeight(), 4 * 14 + 10) << "four lines at most";
    }
}

TEST(LookAndFeelSurfaces, SliderValueBoxUsesTheGroteskAndInk)
{
    vmui::LookAndFeel lookAndFeel(accent, cream);
    juce::Slider slider;
    // The framework hands the new label over to the caller, so the test has to own it.
    std::unique_ptr<juce::Label> label(lookAndFeel.createSliderTextBox(slider));
    EXPECT_EQ(label->getFont().getTypefacePtr(), vmui::Fonts::get().groteskRegular);
    EXPECT_FLOAT_EQ(label->getFont().getHeight(), 14.5f);
    EXPECT_EQ(label->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ(label->findColour(juce::Label::textColourId), ink);
    // This and the outline below apply while the value is being typed, so they are read by colour
    // id without opening an editor.
    EXPECT_EQ(label->findColour(juce::Label::backgroundWhenEditingColourId), cream);
    EXPECT_EQ(label->findColour(juce::Label::outlineWhenEditingColourId), accent);
}

} // namespace
} // namespace keldra::test
