// The page painters probed in snapshots of the real editor: the meter panel's
// place and bars, holds, lamps and target line, the stage cards and the
// gain-riding bar, the brand column, and the layout the lines name.

#include "EditorTestSupport.h"

#include "snapshot/EditorView.h"

#include "ui/BrandPanel.h"
#include "ui/Caption.h"
#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/MakerTexts.h"
#include "ui/MeterTexts.h"
#include "ui/PageTexts.h"
#include "ui/StagePage.h"

namespace keldra::test
{
namespace
{
const juce::Colour accent = vmui::Colours::keldra;
const juce::Colour cream = vmui::Colours::cream;
const juce::Colour ink = vmui::Colours::ink;
const juce::Colour hair = vmui::Colours::hair;

// The meter panel's frame: left edge X, right edge E and height H by view.
struct PanelFrame
{
    int x, right, height;
};
PanelFrame frameOf(bool detail) { return detail ? PanelFrame { 974, 1294, 250 } : PanelFrame { 814, 1114, 296 }; }

// The fixture writes the meter record the way the audio thread does, then
// gives the editor one tick and paints its page.
class PagePaint : public EditorFixture
{
protected:
    PublishedMeters& record() { return const_cast<PublishedMeters&>(processor.getPublishedMeters()); }

    juce::Image tickAndPaint()
    {
        editor->refreshMeters();
        return snapshot(page());
    }

    void setInputPeaks(float db)
    {
        record().peakInDb[0].store(db);
        record().peakInDb[1].store(db);
    }
};

class MeterPanelPlace : public PagePaint, public ::testing::WithParamInterface<bool>
{
};

TEST_P(MeterPanelPlace, SpansTheRightEndOfTheContentArea)
{
    const bool detail = GetParam();
    const auto frame = frameOf(detail);
    openEditor(detail);
    setInputPeaks(0.0f);
    const auto image = tickAndPaint();

    // The separator 14 left of the panel, one crisp column of hair.
    EXPECT_TRUE(coloursNear(image.getPixelAt(frame.x - 14, 200), hair));
    EXPECT_TRUE(coloursNear(image.getPixelAt(frame.x - 15, 200), cream));
    // The first input bar starts 34 in and is full at 0 dB.
    EXPECT_TRUE(coloursNear(image.getPixelAt(frame.x + 45, 200), accent));
    EXPECT_TRUE(coloursNear(image.getPixelAt(frame.x + 31, 200), cream));

    // "MASTER" ends at the panel's right edge: ink just inside it, none beyond.
    bool inkInside = false, anyBeyond = false;
    for (int y = 88; y < 101; ++y)
    {
        for (int x = frame.right - 8; x < frame.right; ++x)
            inkInside = inkInside || image.getPixelAt(x, y).getBrightness() < 0.5f;
        for (int x = frame.right + 1; x < frame.right + 12; ++x)
            anyBeyond = anyBeyond || ! coloursNear(image.getPixelAt(x, y), cream);
    }
    EXPECT_TRUE(inkInside);
    EXPECT_FALSE(anyBeyond);
}

INSTANTIATE_TEST_SUITE_P(BothViews, MeterPanelPlace, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& view) { return view.param ? "Detail" : "Compact"; });

TEST_F(PagePaint, PeakBarIsEmptyAtMinus60FullAtZeroAndNeverLeavesItsOutline)
{
    openEditor(false);
    const auto frame = frameOf(false);
    const int centre = frame.x + 45; // input channel 1, bar 34 .. 56
    const int innerTop = 136, innerBottom = frame.height + 12;

    const std::pair<float, float> cases[] = { { -60.0f, 0.0f }, { -80.0f, 0.0f }, { -30.0f, 0.5f },
                                              { 0.0f, 1.0f },   { 6.0f, 1.0f } };
    for (const auto& [db, fraction] : cases)
    {
        setInputPeaks(db);
        const auto image = tickAndPaint();
        const float top = static_cast<float>(innerBottom) - fraction * static_cast<float>(innerBottom - innerTop);
        // Rows clear of the hold mark, which sits where the level is.
        for (int y = innerTop + 3; y < innerBottom - 3; ++y)
        {
            if (std::abs(static_cast<float>(y) - top) < 3.0f)
                continue;
            const auto expected = static_cast<float>(y) > top ? accent : cream;
            ASSERT_TRUE(coloursNear(image.getPixelAt(centre, y), expected)) << db << " dB, row " << y;
        }
        // The fill keeps inside the outline on every side.
        for (int x : { frame.x + 33, frame.x + 57 })
            for (int y = 130; y < frame.height + 18; ++y)
                ASSERT_FALSE(coloursNear(image.getPixelAt(x, y), accent, 12)) << db << " dB at " << x << "," << y;
        EXPECT_TRUE(coloursNear(image.getPixelAt(centre, 131), cream)) << db;
        EXPECT_FALSE(coloursNear(image.getPixelAt(centre, frame.height + 16), accent, 12)) << db;
    }
}

TEST_F(PagePaint, HoldMarkOnlyAboveMinus100)
{
    openEditor(false);
    const auto frame = frameOf(false);
    const int centre = frame.x + 45;
    const auto darkRows = [&](const juce::Image& image) {
        int rows = 0;
        for (int y = 137; y < frame.height + 11; ++y)
            rows += image.getPixelAt(centre, y).getBrightness() < 0.5f ? 1 : 0;
        return rows;
    };

    // A hold that fell below the level mid-bar shows as an ink mark over an empty bar.
    setInputPeaks(-20.0f);
    editor->refreshMeters();
    setInputPeaks(-140.0f);
    EXPECT_GE(darkRows(tickAndPaint()), 1);

    for (float level : { -100.0f, -140.0f })
    {
        openEditor(false); // fresh holds
        setInputPeaks(level);
        EXPECT_EQ(darkRows(tickAndPaint()), 0) << level;
    }
}

TEST_F(PagePaint, BedShowsOneWideBarForTheLoudestChannel)
{
    prepare(juce::AudioChannelSet::create7point1point4());
    openEditor(false);
    const auto frame = frameOf(false);
    record().maxInDb.store(0.0f);
    record().maxInChannel.store(3);
    setInputPeaks(-140.0f);
    const auto image = tickAndPaint();
    // Mid-way between stereo's two input bars lies the bed's one wide bar.
    EXPECT_TRUE(coloursNear(image.getPixelAt(frame.x + 59, 200), accent));
}

TEST_F(PagePaint, LitClipLampTurnsToTheAccentWithCreamText)
{
    openEditor(false);
    const auto frame = frameOf(false);
    record().clipIn[5].store(true);
    const auto image = tickAndPaint();
    EXPECT_TRUE(coloursNear(image.getPixelAt(frame.x + 40, 110), accent));
    EXPECT_TRUE(coloursNear(image.getPixelAt(frame.x + 116, 110), cream));

    bool creamText = false;
    for (int x = frame.x + 44; x < frame.x + 100; ++x)
        for (int y = 110; y < 122; ++y)
            creamText = creamText || coloursNear(image.getPixelAt(x, y), cream, 8);
    EXPECT_TRUE(creamText);
}

TEST_F(PagePaint, TargetLineAtMinus14OnStereoAndMinus18OnBeds)
{
    const auto darkestRow = [](const juce::Image& image, int x, int from, int to) {
        int best = from;
        for (int y = from; y < to; ++y)
            if (image.getPixelAt(x, y).getBrightness() < image.getPixelAt(x, best).getBrightness())
                best = y;
        return best;
    };
    const auto frame = frameOf(false);
    const float bottom = static_cast<float>(frame.height) + 14.0f, span = static_cast<float>(frame.height) - 120.0f;
    const int gap = frame.x + 179; // between the two loudness bars

    prepare(juce::AudioChannelSet::stereo());
    openEditor(false);
    EXPECT_NEAR(darkestRow(tickAndPaint(), gap, 140, frame.height + 10), bottom - 22.0f / 36.0f * span, 1.0f);

    prepare(juce::AudioChannelSet::create7point1point4());
    openEditor(false);
    EXPECT_NEAR(darkestRow(tickAndPaint(), gap, 140, frame.height + 10), bottom - 0.5f * span, 1.0f);
}

TEST_F(PagePaint, StageSwitchedOffDrawsItsBadgeAndBarInHair)
{
    openEditor(false);
    record().compGainReductionDb.store(6.0f);
    const int card = 262 + 178; // the compressor's card in the compact view

    auto image = tickAndPaint();
    EXPECT_TRUE(coloursNear(image.getPixelAt(card + 13, 195), accent));
    EXPECT_TRUE(coloursNear(image.getPixelAt(card + 20, 264), accent));

    dynamic_cast<juce::Button&>(hinted("compOn")).setToggleState(false, juce::sendNotificationSync);
    image = tickAndPaint();
    EXPECT_TRUE(coloursNear(image.getPixelAt(card + 13, 195), hair));
    EXPECT_TRUE(coloursNear(image.getPixelAt(card + 20, 264), hair));
    // Half of the 12 dB scale: the bar's fill ends midway.
    EXPECT_TRUE(coloursNear(image.getPixelAt(card + 11 + 70, 264), hair));
    EXPECT_TRUE(coloursNear(image.getPixelAt(card + 11 + 76, 264), cream));
}

TEST_F(PagePaint, AutoLevelBarGrowsRightForGainAndLeftForCut)
{
    openEditor(false);
    setPlainValue("alOn", 1.0f);
    setPlainValue("alRange", 3.0f);
    // Compact: the strip ends at the separator (800), the bar is 204 wide
    // from 584, its centre at 686 and each half 100 long.
    const std::tuple<float, int, int> cases[] = { { 1.5f, 711, 660 }, { -1.5f, 660, 711 } };
    for (const auto& [gain, filled, empty] : cases)
    {
        record().autoLevelGainDb.store(gain);
        const auto image = tickAndPaint();
        EXPECT_TRUE(coloursNear(image.getPixelAt(filled, 333), accent)) << gain;
        EXPECT_TRUE(coloursNear(image.getPixelAt(empty, 333), cream)) << gain;
    }
    // Half the range fills half the half: up to 736 on the right.
    record().autoLevelGainDb.store(1.5f);
    const auto image = tickAndPaint();
    EXPECT_TRUE(coloursNear(image.getPixelAt(735, 333), accent));
    EXPECT_TRUE(coloursNear(image.getPixelAt(737, 333), cream));
}

TEST_F(PagePaint, CeilingValueTurnsToTheAccentAboveFiveHundredths)
{
    const auto hasColour = [](const juce::Image& image, juce::Colour colour) {
        for (int y = 112; y < 143; ++y)
            for (int x = 448; x < 530; ++x)
                if (coloursNear(image.getPixelAt(x, y), colour, 3))
                    return true;
        return false;
    };
    openEditor(false);
    record().safeClipDb.store(0.05f);
    auto image = tickAndPaint();
    EXPECT_TRUE(hasColour(image, ink));
    EXPECT_FALSE(hasColour(image, accent));

    record().safeClipDb.store(0.2f);
    image = tickAndPaint();
    EXPECT_TRUE(hasColour(image, accent));
    EXPECT_FALSE(hasColour(image, ink));
}

TEST_F(PagePaint, ReadoutUnitSitsOnTheValuesBaseline)
{
    // The lowest dark row in a column range: where digits and "dB" stand.
    const auto baseline = [](const juce::Image& image, int fromX, int toX) {
        int lowest = -1;
        for (int y = 109; y < 143; ++y)
            for (int x = fromX; x < toX; ++x)
                if (image.getPixelAt(x, y).getBrightness() < 0.45f)
                    lowest = y;
        return lowest;
    };
    openEditor(false);
    record().safeClipDb.store(0.0f);
    const auto image = tickAndPaint();
    // The ceiling cell at 448: "0.00" in 30-pixel type, then "dB" of its unit.
    const auto valueFont = vmui::Fonts::get().grotesk(30.0f, true, 0.0f);
    const int unitLeft = 448 + juce::roundToInt(valueFont.getStringWidthFloat("0.00")) + 8;
    const int valueRow = baseline(image, 448, unitLeft - 8);
    const int unitRow = baseline(image, unitLeft, unitLeft + 12);
    ASSERT_GT(valueRow, 0);
    EXPECT_NEAR(unitRow, valueRow, 1);
}

// Dark pixels of an area: how much text (or ink of any kind) it holds.
int darkPixels(const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt(x, y).getBrightness() < 0.6f ? 1 : 0;
    return count;
}

// The same stretch of the built-in demo through a mono and a stereo
// instance (mono takes the demo's left channel): mono's page shows its
// loudness lines and its crest with numbers as stereo's does, and its peak in
// one wide bar a side, captioned M, across the room of stereo's L and R, so
// no column stands empty.
TEST(MonoPage, ShowsItsLoudnessCrestAndPeakAsStereoDoes)
{
    const auto frame = frameOf(false);
    juce::Image pages[2];
    vmui::MeterView views[2];
    for (int channels : { 1, 2 })
    {
        keldra::snapshot::EditorScene scene;
        scene.channels = channels;
        scene.demoSeconds = 4.0;
        keldra::snapshot::EditorView view(scene);
        pages[channels - 1] = snapshot(view.page());
        views[channels - 1] = view.getEditor().getMeterView();
    }
    const auto& [mono, stereo] = views;
    for (float reading : { mono.momentaryIn, mono.shortTermIn, mono.integratedIn, mono.momentaryOut,
                           mono.shortTermOut, mono.integratedOut })
        EXPECT_GT(reading, -40.0f);
    EXPECT_TRUE(mono.crestValid);
    EXPECT_EQ(vmui::outputLoudnessLine(mono).indexOf(juce::String::fromUTF8("—")), -1)
        << vmui::outputLoudnessLine(mono);

    // The painted lines and readout hold as much text as stereo's; "—" holds far less.
    const juce::Rectangle<int> loudnessLines(frame.x, frame.height + 32, 300, 29), crestValue(262, 109, 100, 34);
    for (const auto& area : { loudnessLines, crestValue })
        EXPECT_GT(darkPixels(pages[0], area), 0.8 * darkPixels(pages[1], area)) << area.toString();

    // Mid-way down both scales: every peak column is filled, input and output.
    for (int column : { 45, 73, 103, 131 })
        for (const auto& page : pages)
            EXPECT_TRUE(coloursNear(page.getPixelAt(frame.x + column, 280), accent)) << column;
    const auto captions = [&](const juce::Image& page, int from, int to) {
        return darkPixels(page, { frame.x + from, frame.height + 15, to - from, 12 });
    };
    EXPECT_GT(captions(pages[0], 54, 64), 0) << "M under the middle of the wide bar";
    EXPECT_EQ(captions(pages[0], 66, 84), 0) << "no R";
    EXPECT_GT(captions(pages[1], 66, 84), 0) << "stereo's R";
    EXPECT_EQ(vmui::peakBars(mono, true).bars[0].caption, "M");
}

// Whether a colour is one of the palette's, or an antialiased edge between two of them.
bool paletteOrEdge(juce::Colour c)
{
    namespace palette = vmui::Colours;
    const juce::Colour colours[] = { palette::cream, palette::ink,  palette::paper, palette::mute,
                                     palette::quiet, palette::hair, palette::keldra };
    const auto channels = [](juce::Colour x) {
        return std::array<float, 3> { x.getFloatRed(), x.getFloatGreen(), x.getFloatBlue() };
    };
    const auto p = channels(c);
    for (const auto& from : colours)
        for (const auto& to : colours)
        {
            const auto a = channels(from), b = channels(to);
            float along = 0.0f, length = 0.0f;
            for (size_t k = 0; k < 3; ++k)
            {
                along += (p[k] - a[k]) * (b[k] - a[k]);
                length += (b[k] - a[k]) * (b[k] - a[k]);
            }
            const float t = length > 0.0f ? juce::jlimit(0.0f, 1.0f, along / length) : 0.0f;
            float distance = 0.0f;
            for (size_t k = 0; k < 3; ++k)
                distance = std::max(distance, std::abs(p[k] - (a[k] + t * (b[k] - a[k]))));
            if (distance <= 3.0f / 255.0f)
                return true;
        }
    return false;
}

// A window smaller than the page both ways: its scroll bars and its corner
// resizer, at rest and under the mouse, are drawn in the palette like
// everything else, not in the framework's blue and greys.
TEST_F(PagePaint, ScrollBarsAndTheCornerResizerDrawInThePalette)
{
    openEditor(true);
    editor->setSize(900, 400);
    auto& viewport = editor->getScrollHost().viewport;
    ASSERT_TRUE(viewport.getVerticalScrollBar().isVisible() && viewport.getHorizontalScrollBar().isVisible());
    juce::Component* corner = nullptr;
    for (auto* child : editor->getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*>(child) != nullptr)
            corner = child;
    ASSERT_NE(corner, nullptr);

    for (bool hovered : { false, true })
    {
        SCOPED_TRACE(hovered ? "under the mouse" : "at rest");
        // The framework asks its look for what the mouse does to the bars.
        auto image = snapshot(*editor);
        if (hovered)
        {
            juce::Graphics g(image);
            auto& look = editor->getLookAndFeel();
            for (auto* bar : { &viewport.getVerticalScrollBar(), &viewport.getHorizontalScrollBar() })
            {
                juce::Graphics::ScopedSaveState saved(g);
                g.setOrigin(editor->getLocalArea(bar, bar->getLocalBounds()).getPosition());
                const bool vertical = bar->isVertical();
                look.drawScrollbar(g, *bar, 0, 0, bar->getWidth(), bar->getHeight(), vertical, 20, 60, true, true);
            }
            juce::Graphics::ScopedSaveState saved(g);
            g.setOrigin(corner->getPosition());
            look.drawCornerResizer(g, corner->getWidth(), corner->getHeight(), true, true);
        }
        for (auto* part : { static_cast<juce::Component*>(&viewport.getVerticalScrollBar()),
                            static_cast<juce::Component*>(&viewport.getHorizontalScrollBar()), corner })
        {
            const auto area = editor->getLocalArea(part, part->getLocalBounds());
            int drawn = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto pixel = image.getPixelAt(x, y);
                    ASSERT_TRUE(paletteOrEdge(pixel)) << area.toString() << " at " << x << "," << y << ": "
                                                      << pixel.toDisplayString(false);
                    drawn += pixel != vmui::Colours::paper && pixel != vmui::Colours::cream ? 1 : 0;
                }
            EXPECT_GT(drawn, 20) << "the part is drawn: " << area.toString();
        }
    }
}

// Text keeps 3 clear pixels from its neighbours: each tick of the two scales
// stops that far short of its label's text on both sides (the labels stand
// where the layout puts them: right-aligned to X + 28 on the peak scale,
// from X + 216 on the loudness scale), and each auto-handoff share's label
// ends that far before its number ("COMP" touched "55%").
TEST_F(PagePaint, ScaleTicksAndShareLabelsKeepClearOfTheirNeighbours)
{
    for (bool detail : { false, true })
    {
        SCOPED_TRACE(detail ? "detail" : "compact");
        openEditor(detail);
        const auto image = tickAndPaint();
        const auto frame = frameOf(detail);
        const float bottom = static_cast<float>(frame.height) + 14.0f;
        const float span = static_cast<float>(frame.height) - 120.0f;
        const auto font = vmui::Fonts::get().grotesk(10.0f, false, 0.0f);

        // Nothing but the page's cream in the 3 columns beside a label's text, on the tick's rows.
        const auto clearBeside = [&](float y, float textLeft, float textRight) {
            for (int row : { static_cast<int>(std::floor(y)), static_cast<int>(std::floor(y)) + 1 })
                for (int k = 1; k <= 3; ++k)
                    for (int x : { static_cast<int>(std::floor(textLeft)) - k,
                                   static_cast<int>(std::ceil(textRight)) - 1 + k })
                        if (! coloursNear(image.getPixelAt(x, row), cream, 3))
                        {
                            ADD_FAILURE() << "at " << x << "," << row << ": "
                                          << image.getPixelAt(x, row).toDisplayString(false);
                            return false;
                        }
            return true;
        };
        for (int mark : { 0, -6, -12, -24, -36, -48, -60 })
        {
            const float y = bottom - (static_cast<float>(mark) + 60.0f) / 60.0f * span;
            const float right = static_cast<float>(frame.x) + 28.0f;
            EXPECT_TRUE(clearBeside(y, right - font.getStringWidthFloat(juce::String(mark)), right)) << "peak " << mark;
        }
        for (int mark : { 0, -6, -12, -18, -24, -30, -36 })
        {
            const float y = bottom - (static_cast<float>(mark) + 36.0f) / 36.0f * span;
            const float left = static_cast<float>(frame.x) + 216.0f;
            EXPECT_TRUE(clearBeside(y, left, left + font.getStringWidthFloat(juce::String(mark))))
                << "loudness " << mark;
        }

        // The shares' row: each number stands 24 pixels into its group, and the
        // 3 columns before its first inked one are clear of its label.
        const int sharesLeft = std::min(frame.x - 162, 660);
        const auto inked = [&](int x) {
            for (int y = 356; y < 376; ++y)
                if (image.getPixelAt(x, y).getBrightness() < 0.75f * cream.getBrightness())
                    return true;
            return false;
        };
        for (int i = 0; i < 3; ++i)
        {
            const int x0 = sharesLeft + 50 * i;
            int number = x0 + 23;
            while (number < x0 + 40 && ! inked(number))
                ++number;
            ASSERT_LT(number, x0 + 40) << "share " << i;
            EXPECT_FALSE(inked(number - 1) || inked(number - 2) || inked(number - 3)) << "share " << i;
            EXPECT_TRUE(inked(x0) || inked(x0 + 1) || inked(x0 + 2)) << "the label starts its group";
        }
    }
}

// The detail view's dynamic EQ status line after prepare, after a silent
// block and with programme: a reading with no value yet shows "—", as the
// loudness and crest readouts do, and the page draws exactly that line.
TEST_F(PagePaint, EqStatusShowsNoValueUntilTheBandHasOne)
{
    prepare(juce::AudioChannelSet::stereo());
    openEditor(true);
    const auto drawnLine = [&](const juce::String& text) {
        const auto area = vmui::eqStatusArea(editor->pageState().geometry);
        const auto page = tickAndPaint();
        const auto expected = paintImage(page.getWidth(), page.getHeight(), [&](juce::Graphics& g) {
            g.fillAll(cream);
            vmui::drawCaption(g, text, area, juce::Justification::centredLeft, vmui::Colours::mute, 10.5f);
        });
        for (int y = static_cast<int>(area.getY()); y < static_cast<int>(area.getBottom()); ++y)
            for (int x = static_cast<int>(area.getX()); x < static_cast<int>(area.getRight()); ++x)
                if (page.getPixelAt(x, y) != expected.getPixelAt(x, y))
                    return false;
        return true;
    };
    const auto dash = juce::String::fromUTF8("—");
    const auto line = [&](const char* frequency, const juce::String& detector) {
        return "bell  " + juce::String::fromUTF8(frequency) + juce::String::fromUTF8("   ·   detector  ") + detector
               + juce::String::fromUTF8("   ·   at rest");
    };

    // Prepared, no block yet: the record's 1000 Hz is its starting value.
    EXPECT_TRUE(drawnLine(line("—", dash)));
    // The band's centre is known from the first block; silence gives its detector no level.
    processSine(0.0f);
    EXPECT_TRUE(drawnLine(line("2.50 kHz", dash)));
    processSine(0.3f, 20);
    editor->refreshMeters();
    const auto heard = vmui::eqStatusLine(editor->getMeterView());
    EXPECT_TRUE(heard.contains(" dB") && ! heard.contains(dash)) << heard;
    EXPECT_TRUE(drawnLine(heard));
}

// The stream line and the footer read the layout the processor runs.
TEST_F(PagePaint, FormatLinesNameThePreparedLayout)
{
    const std::pair<juce::AudioChannelSet, const char*> layouts[] = {
        { juce::AudioChannelSet::mono(), "MONO" },
        { juce::AudioChannelSet::stereo(), "STEREO" },
        { juce::AudioChannelSet::create7point1point4(), "7.1.4 BED" },
    };
    for (const auto& [layout, name] : layouts)
    {
        prepare(layout);
        openEditor(true);
        editor->refreshMeters();
        const auto shown = editor->pageState();
        const auto stream = vmui::streamLine(shown.meters.channelCount, shown.sampleRate, shown.latencySamples);
        const auto footer =
            vmui::footerFormatLine(shown.meters.channelCount, shown.sampleRate, shown.latencySamples);
        EXPECT_TRUE(stream.startsWith(name)) << stream;
        EXPECT_TRUE(footer.startsWith(name)) << footer;
        EXPECT_TRUE(stream.contains(juce::String::fromUTF8("48.0 kHz  ·  latency ")
                                    + juce::String(processor.getLatencySamples()) + " smp"))
            << stream;
    }
}

// The glyph's first bar: 24 pixels into the glyph's square, 80 wide.
bool glyphShown(const juce::Image& image, int height)
{
    return coloursNear(image.getPixelAt(60, height - 150 + 25), cream);
}

TEST(BrandPanel, GlyphOnlyFromThreeHundredSixtyOnePixelsHigh)
{
    vmui::Product product;
    product.accent = accent;
    product.onAccent = cream;
    product.nameLine1 = "Keldra";
    product.drawGlyph = [](juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c) {
        g.setColour(c);
        g.fillRect(r.getX(), r.getY() + 0.3f * r.getHeight(), r.getWidth(), 3.0f);
    };
    vmui::BrandPanel panel(product);
    for (const auto& [height, shown] : { std::pair { 360, false }, std::pair { 361, true }, std::pair { 498, true } })
    {
        panel.setSize(236, height);
        EXPECT_EQ(glyphShown(snapshot(panel), height), shown) << height;
    }
}

// The maker's two lines are ours: short upper-case lines that fit their
// places in the column, so they are never cut.
TEST(BrandPanel, MakersLinesAreUpperCaseAndFitTheColumn)
{
    const auto& fonts = vmui::Fonts::get();
    const juce::String tagline(vmui::maker::tagline), location(vmui::maker::location);
    EXPECT_EQ(tagline, tagline.toUpperCase());
    EXPECT_EQ(location, location.toUpperCase());
    EXPECT_LE(fonts.sans(10.5f, false, 0.26f).getStringWidthFloat(tagline), 236.0f - 62.0f);
    EXPECT_LE(fonts.sans(10.5f, false, 0.16f).getStringWidthFloat(location), 236.0f - 52.0f);
}

TEST_F(PagePaint, BrandColumnShowsTheGlyphInBothViewsAndTheSmallerNameWhenCompact)
{
    // The rows the name "Keldra" covers inside its area: 27 pixels of type
    // from 92 in the compact view, 34 from 112 in the detail view.
    const auto nameRows = [](const juce::Image& image, int top, int height) {
        int first = -1, last = -1;
        for (int y = top; y < top + height; ++y)
            for (int x = 22; x < 140; ++x)
                if (coloursNear(image.getPixelAt(x, y), cream, 24))
                {
                    first = first < 0 ? y : first;
                    last = y;
                    break;
                }
        return std::pair { first, last };
    };

    openEditor(false);
    const auto compact = snapshot(editor->getBrandPanel());
    EXPECT_TRUE(glyphShown(compact, 498));
    openEditor(true);
    const auto detail = snapshot(editor->getBrandPanel());
    EXPECT_TRUE(glyphShown(detail, 1018));

    const auto [compactTop, compactBottom] = nameRows(compact, 92, 32);
    const auto [detailTop, detailBottom] = nameRows(detail, 112, 40);
    ASSERT_GT(compactTop, 0);
    ASSERT_GT(detailTop, 0);
    EXPECT_LT(compactTop, detailTop);
    EXPECT_LT(compactBottom - compactTop, detailBottom - detailTop - 3);
}

} // namespace
} // namespace keldra::test
