#include "EditorTestSupport.h"

#include "ui/ButtonCaption.h"
#include "ui/ChoiceSegment.h"
#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/LookAndFeel.h"

#include <set>
#include <vector>

namespace keldra::test
{
namespace
{
constexpr float designHeight = 13.0f;

// What the framework's one-line fitting lays out of a text in an area of the
// given width: the whole text, or its start followed by an ellipsis.
juce::String laidOut(const juce::Font& font, const juce::String& text, float width)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText(font, text, 0.0f, 0.0f, width, 28.0f, juce::Justification::centred, 1);
    juce::String shown;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        shown += juce::String::charToString(glyphs.getGlyph(i).getCharacter());
    return shown;
}

juce::Font designFont() { return vmui::Fonts::get().grotesk(designHeight, false, 0.08f); }

// The caption area of one button of a segment laid out at the given width:
// the button less the look's caption inset a side, as the look draws captions.
struct SegmentButton
{
    juce::StringArray texts;
    int segmentWidth;
    int index;

    juce::String text() const { return texts[index]; }
    float captionWidth() const
    {
        const auto button = vmui::ChoiceSegment::layout(texts, segmentWidth, 28)[static_cast<size_t>(index)];
        return static_cast<float>(button.getWidth() - 2 * vmui::LookAndFeel::captionInset);
    }
};

const juce::StringArray deqCrestTexts { "1 PK", "2", "3", "4", "5 RMS", "AUTO" };

TEST(ButtonCaptionFont, KeepsTheDesignSizeWhereverTheFrameworkFitsTheCaption)
{
    const SegmentButton cases[] = {
        { { "X0.1", "X1", "X10" }, 118, 0 },
        { { "ABOVE", "BELOW", "THRU", "MAN" }, 146, 0 }, // fits only squeezed
        { { "ABOVE", "BELOW", "THRU", "MAN" }, 146, 1 },
        { { "1 PK", "2", "3", "4", "5", "6 RMS" }, 182, 5 },
        { deqCrestTexts, 126, 0 },
        { deqCrestTexts, 252, 5 }, // the same caption with room for it
    };
    for (const auto& c : cases)
    {
        const auto font = vmui::buttonCaptionFont(c.text(), c.captionWidth(), false);
        EXPECT_EQ(font.getHeight(), designHeight) << c.text();
        EXPECT_EQ(laidOut(font, c.text(), c.captionWidth()), c.text());
    }
    const SegmentButton above = cases[1];
    EXPECT_GT(designFont().getStringWidthFloat(above.text()), above.captionWidth()) << "squeezed before it is shrunk";
    EXPECT_EQ(vmui::buttonCaptionFont("", 0.0f, false).getHeight(), designHeight);
}

TEST(ButtonCaptionFont, ShrinksACaptionTheFrameworkWouldCutUntilItShowsWhole)
{
    // The dynamic EQ's crest segment at its 126 pixels: six choices.
    const SegmentButton cases[] = { { deqCrestTexts, 126, 4 }, { deqCrestTexts, 126, 5 } };
    for (const auto& c : cases)
    {
        ASSERT_NE(laidOut(designFont(), c.text(), c.captionWidth()), c.text()) << "cut at the design size";
        for (const bool bold : { false, true })
        {
            const auto font = vmui::buttonCaptionFont(c.text(), c.captionWidth(), bold);
            EXPECT_LT(font.getHeight(), designHeight) << c.text();
            EXPECT_GE(font.getHeight(), 8.0f) << c.text();
            EXPECT_EQ(laidOut(font, c.text(), c.captionWidth()), c.text());
            EXPECT_EQ(font.isBold(), bold);
        }
    }
}

TEST(ButtonCaptionFont, StopsShrinkingAtItsFloor)
{
    EXPECT_EQ(vmui::buttonCaptionFont("RESET INT-LUFS", 10.0f, false).getHeight(), 8.0f);
    EXPECT_EQ(vmui::buttonCaptionFont("AUTO", 0.0f, false).getHeight(), 8.0f);
}

// The rows of the image that carry ink.
int inkedRows(const juce::Image& image)
{
    int rows = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0x80)
            {
                ++rows;
                break;
            }
    return rows;
}

// Through the look's own painting: a caption cut with an ellipsis keeps its
// first letter at full height, a shrunk one is lower.
TEST(ButtonCaptionFont, ANarrowButtonPaintsItsCaptionSmallerInsteadOfCuttingIt)
{
    vmui::LookAndFeel lookAndFeel(vmui::Colours::keldra, vmui::Colours::cream);
    const auto paintCaption = [&](int width) {
        juce::TextButton button("AUTO");
        button.setSize(width, 28);
        return paintImage(width, 28, [&](juce::Graphics& g) { lookAndFeel.paintButtonText(g, button); });
    };
    const int roomy = inkedRows(paintCaption(90));
    const int narrow = inkedRows(paintCaption(26));
    EXPECT_GT(narrow, 0);
    EXPECT_LT(narrow, roomy);
}

class PageCaptions : public EditorFixture, public ::testing::WithParamInterface<bool>
{
protected:
    // Visible on the page in this view: the page is never on a screen here.
    bool shownOnPage(juce::Component& c)
    {
        for (auto* p = &c; p != nullptr && p != &page(); p = p->getParentComponent())
            if (! p->isVisible())
                return false;
        return true;
    }

    // Every button with a caption that the page shows in this view, the
    // editor prepared on stereo.
    std::vector<juce::Button*> captionedButtons()
    {
        prepare(juce::AudioChannelSet::stereo());
        openEditor(GetParam());
        std::vector<juce::Button*> buttons;
        for (auto* c : pageComponents(*editor))
            if (auto* button = dynamic_cast<juce::Button*>(c))
                if (shownOnPage(*button) && button->getButtonText().isNotEmpty())
                    buttons.push_back(button);
        EXPECT_GT(buttons.size(), GetParam() ? 30u : 10u);
        return buttons;
    }
};

// Every button of the page at its place in the layout, segments' buttons
// included, shows its whole caption; only the dynamic EQ's crest segment of
// the detail view, the narrowest for its six choices, needs smaller type.
TEST_P(PageCaptions, EveryButtonShowsItsWholeCaption)
{
    std::set<juce::String> shrunk;
    for (auto* button : captionedButtons())
    {
        const auto text = button->getButtonText();
        const auto width = static_cast<float>(std::max(0, button->getWidth() - 2 * vmui::LookAndFeel::captionInset));
        const bool bold = button->getToggleState() && vmui::LookAndFeel::roleOf(*button) == "danger";
        const auto font = vmui::buttonCaptionFont(text, width, bold);
        EXPECT_EQ(laidOut(font, text, width), text) << "at " << button->getWidth() << " pixels";
        if (font.getHeight() < designHeight)
            shrunk.insert(text);
    }
    const std::set<juce::String> expectedShrunk = GetParam() ? std::set<juce::String> { "5 RMS", "AUTO" }
                                                         : std::set<juce::String> {};
    EXPECT_EQ(shrunk, expectedShrunk);
}

// Every caption keeps 3 clear pixels from its cell's edge: between the
// outline (1.4 pixels, so two columns touched) and the caption's first inked
// column on each side, and above and below it. Each button's caption is
// painted alone, so the neighbours do not hide where it reaches.
TEST_P(PageCaptions, EveryCaptionKeepsThreePixelsFromItsCellsEdges)
{
    vmui::LookAndFeel lookAndFeel(vmui::Colours::keldra, vmui::Colours::cream);
    for (auto* button : captionedButtons())
    {
        const int w = button->getWidth(), h = button->getHeight();
        const auto image = paintImage(w, h, [&](juce::Graphics& g) { lookAndFeel.paintButtonText(g, *button); });
        juce::Rectangle<int> ink;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (image.getPixelAt(x, y).getAlpha() > 0x20)
                    ink = ink.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.getUnion({ x, y, 1, 1 });
        ASSERT_FALSE(ink.isEmpty()) << button->getButtonText();
        constexpr int outlineColumns = 2, clear = 3;
        EXPECT_GE(ink.getX(), outlineColumns + clear) << button->getButtonText() << " in " << w << " x " << h;
        EXPECT_LE(ink.getRight(), w - outlineColumns - clear) << button->getButtonText() << " in " << w << " x " << h;
        EXPECT_GE(ink.getY(), outlineColumns + clear) << button->getButtonText() << " in " << w << " x " << h;
        EXPECT_LE(ink.getBottom(), h - outlineColumns - clear) << button->getButtonText() << " in " << w << " x " << h;
    }
}

INSTANTIATE_TEST_SUITE_P(Views, PageCaptions, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& view) { return view.param ? "Detail" : "Compact"; });

} // namespace
} // namespace keldra::test
