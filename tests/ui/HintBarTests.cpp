// The guide line at the bottom of the page: every hint, in both languages
// and both views, is set whole inside the bar, clear of the GUIDE buttons and
// of the bar's edges; a long one wraps, or shrinks, and is never cut.

#include "EditorTestSupport.h"

#include "ui/Caption.h"
#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/GuideTexts.h"
#include "ui/HintBar.h"

#include <cmath>

namespace keldra::test
{
namespace
{
juce::StringArray everyHintId(VelmoraKeldraEditor& editor)
{
    juce::StringArray ids;
    for (auto* c : pageComponents(editor))
        ids.addIfNotAlreadyThere(c->getProperties()["hintId"].toString());
    ids.removeEmptyStrings();
    return ids;
}

// Dark pixels summed by how dark they are: how much text an area holds, the
// same wherever its lines break.
double inkIn(const juce::Image& image, juce::Rectangle<int> area)
{
    double ink = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            ink += (1.0 - p.getFloatGreen()) * p.getFloatAlpha();
        }
    return ink;
}

class HintLine : public EditorFixture, public ::testing::WithParamInterface<bool>
{
protected:
    // Every text the bar shows: each control's hint, the idle and the off text.
    juce::StringArray texts(bool japanese)
    {
        juce::StringArray all;
        for (const auto& id : everyHintId(*editor))
        {
            juce::String english, japaneseText;
            vmui::hintFor(id, english, japaneseText);
            all.add(japanese ? japaneseText : english);
        }
        for (const auto* text : { &vmui::guide::idle, &vmui::guide::off })
            all.add(juce::String::fromUTF8(japanese ? text->japanese : text->english));
        return all;
    }
};

TEST_P(HintLine, EveryTextIsSetWholeInsideTheBarClearOfTheButtons)
{
    openEditor(GetParam());
    auto& bar = editor->getHintBar();
    const auto area = bar.textArea();
    const float clearance = static_cast<float>(vmui::textClearance);
    EXPECT_EQ(area.getX(), 14.0f);
    EXPECT_EQ(area.getRight(), static_cast<float>(bar.languageButton.getX()) - clearance);
    EXPECT_EQ(area.getY(), clearance);
    EXPECT_EQ(area.getBottom(), static_cast<float>(bar.getHeight()) - clearance);

    int wrapped = 0;
    for (bool japanese : { false, true })
        for (const auto& text : texts(japanese))
        {
            SCOPED_TRACE(text.toStdString());
            const auto layout = vmui::HintBar::layoutText(text, area.getWidth(), area.getHeight());
            const auto font = vmui::Fonts::get().sans(layout.fontHeight, false, 0.0f);
            EXPECT_LE(static_cast<float>(layout.lines.size()) * layout.fontHeight, area.getHeight());
            EXPECT_GE(layout.fontHeight, 8.0f);
            juce::String joined;
            for (const auto& line : layout.lines)
            {
                EXPECT_LE(font.getStringWidthFloat(line), area.getWidth()) << line;
                joined += line;
            }
            EXPECT_EQ(joined.removeCharacters(" "), text.removeCharacters(" ")) << "nothing is cut";
            // Full size wherever one line holds it, or two do.
            if (vmui::Fonts::get().sans(11.5f, false, 0.0f).getStringWidthFloat(text) <= area.getWidth())
            {
                EXPECT_EQ(layout.lines.size(), 1);
                EXPECT_EQ(layout.fontHeight, 11.5f);
            }
            wrapped += layout.lines.size() > 1 ? 1 : 0;
        }
    EXPECT_GT(wrapped, 0) << "the long hints need a second line";
}

// Painted: the line's text stays out of the 3 pixels before the language
// button and out of the bar's top and bottom 3 rows, and holds as much ink
// as the same text set on one line at its size: it is drawn whole.
TEST_P(HintLine, LongHintsPaintWholeClearOfTheGuideButtons)
{
    openEditor(GetParam());
    auto& bar = editor->getHintBar();
    const int w = bar.getWidth(), h = bar.getHeight();
    const int clear = vmui::textClearance;
    const int clearFrom = bar.languageButton.getX() - clear;
    // Text over the bar's ground, less the ground itself; the stripe at the
    // bar's left edge is left out of every count.
    const auto fillGround = [](juce::Graphics& g) {
        g.fillAll(vmui::Colours::ink.withAlpha(static_cast<juce::uint8>(0x0d)));
    };
    const auto textIn = [&](const juce::Image& image, juce::Rectangle<int> area) {
        return inkIn(image, area) - inkIn(paintImage(image.getWidth(), image.getHeight(), fillGround), area);
    };
    for (bool japanese : { false, true })
    {
        bar.japanese = japanese;
        for (const char* id : { "alOn", "alTarget", "compStereoLink", "deltaListen" })
        {
            SCOPED_TRACE(std::string(id) + (japanese ? " jp" : " en"));
            editor->showHint(id);
            // The bar alone: the buttons drawn over it would hide what runs under them.
            const auto image = paintImage(w, h, [&](juce::Graphics& g) { bar.paint(g); });
            EXPECT_NEAR(textIn(image, { clearFrom, 0, w - clearFrom, h }), 0.0, 0.01) << "under the buttons";
            EXPECT_NEAR(textIn(image, { 4, 0, w - 4, clear }), 0.0, 0.01) << "at the top edge";
            EXPECT_NEAR(textIn(image, { 4, h - clear, w - 4, clear }), 0.0, 0.01) << "at the bottom edge";

            const auto text = bar.shownText();
            const auto layout = vmui::HintBar::layoutText(text, bar.textArea().getWidth(), bar.textArea().getHeight());
            const auto font = vmui::Fonts::get().sans(layout.fontHeight, false, 0.0f);
            const auto reference = paintImage(static_cast<int>(std::ceil(font.getStringWidthFloat(text))) + 20, 30,
                                              [&](juce::Graphics& g) {
                                                  fillGround(g);
                                                  g.setColour(vmui::Colours::ink);
                                                  g.setFont(font);
                                                  g.drawSingleLineText(text, 10, 20);
                                              });
            EXPECT_NEAR(textIn(image, { 4, 0, w - 4, h }) / textIn(reference, reference.getBounds()), 1.0, 0.03);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothViews, HintLine, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& view) { return view.param ? "Detail" : "Compact"; });

} // namespace
} // namespace keldra::test
