/*
 * Paints the fixed furniture and live readings of the page from a PageState, with nothing stored
 * between calls. Vertical positions are page pixels written into the code, while widths and the
 * right-hand columns follow PageGeometry, so the compact and detail views share the same painters.
 * Where a part has an area function at the end, its painter tests that area against the clip
 * region first and draws nothing when it misses. The area functions and the painters must
 * therefore describe the same pixels. Number formatting and bar fractions come from helpers that
 * take the raw meter values.
 */
#include "ui/StagePage.h"

#include "ui/Caption.h"
#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/MakerTexts.h"
#include "ui/Outline.h"
#include "ui/SectionHeader.h"

#include <algorithm>

namespace vmui
{
namespace
{
using Rect = juce::Rectangle<float>;
const juce::Justification centredLeft = juce::Justification::centredLeft;
const juce::Justification centredRight = juce::Justification::centredRight;

constexpr float left = PageGeometry::left;

// The stage cards: wider in the detail view, where the page is.
constexpr float cardTop = 176.0f, cardHeight = 104.0f;
// With the gaps below, three cards span 3 * 168 + 2 * 10 = 524 pixels in the compact view and 3 *
// 200 + 2 * 16 = 632 in the detail view. stageCardsArea repeats this sum, so both follow a change
// made here.
float cardWidth(const PageGeometry& g) { return g.expanded ? 200.0f : 168.0f; }
float cardGap(const PageGeometry& g) { return g.expanded ? 16.0f : 10.0f; }

// The gain-riding strip ends at the meter panel's separator.
constexpr float stripTop = 288.0f, stripHeight = 64.0f, stripTextLeft = 584.0f;
float stripRight(const PageGeometry& g) { return std::min(g.right(), g.panelLeft() - 14.0f); }
// The bar starts at stripTextLeft (584) and ends 12 pixels before the strip does, hence 596: a
// strip ending at 800 gives a bar of 204, from 584 to 788. The floor of 120 takes over once the
// strip ends left of 716.
float gainBarWidth(const PageGeometry& g) { return std::max(120.0f, stripRight(g) - 596.0f); }

// The shares' first column: left of the meter panel, never further right than 660.
// Each share's number follows its label 24 pixels on; the label ends clear of it.
constexpr float shareColumnPitch = 50.0f, shareBarWidth = 40.0f, shareNumberOffset = 24.0f;
// Depends on textClearance, so raising that narrows the labels and leaves the numbers where they
// are.
constexpr float shareLabelWidth = shareNumberOffset - static_cast<float>(textClearance);
// Three columns of 50 take 150 pixels, so 162 leaves 12 before the meter panel. The cap of 660
// applies from a panelLeft of 822 upwards.
float sharesLeft(const PageGeometry& g) { return std::min(g.panelLeft() - 162.0f, 660.0f); }

// The detail view's right column: the compressor's controls, then the signal flow.
constexpr float rightColumnLeft = 882.0f;
// Pitch less height leaves 4 pixels for the connector between nodes. The stream line at 924 limits
// the column to five nodes: the fifth ends at 778 + 4 * 28 + 24 = 914, a sixth would reach 942.
constexpr float flowTop = 778.0f, flowPitch = 28.0f, flowNodeHeight = 24.0f;

float footerTop(const PageGeometry& g) { return static_cast<float>(g.contentHeight) - 58.0f; }

// Text outside the clip region is skipped before any font or layout work. The area is rounded
// outwards for that test, so a partly covered edge pixel still counts. The final false turns off
// the ellipsis for text that is too wide. Colour and font stay set on g afterwards, so callers set
// their own colour before the next shape.
void drawTextIn(juce::Graphics& g, const juce::String& text, Rect area, juce::Justification j, juce::Colour colour,
                const juce::Font& font)
{
    if (! g.clipRegionIntersects(area.getSmallestIntegerContainer()))
        return;
    g.setColour(colour);
    g.setFont(font);
    g.drawText(text, area, j, false);
}

// Lives for one paint only. The three texts are plain pointers that the card does not own, which
// is enough for string literals. It is filled by position, so the order of the fields matters.
struct StageCard
{
    const char* number;
    const char* title;
    const char* subtitle;
    float value;
    bool on;
    // Passed to cardValueText to choose how the value is written; the mini bar does not use it.
    bool reduction;
};

// Only x and width vary between cards and views; the heights inside the card are absolute page
// positions, so moving cardTop alone would shift the outline and leave the contents behind.
void paintStageCard(juce::Graphics& g, const StageCard& card, float x, float width, juce::Colour accent)
{
    const auto& fonts = Fonts::get();
    g.setColour(Colours::ink);
    strokeOutline(g, { x, cardTop, width, cardHeight }, 1.4f);

    const Rect badge(x + 10.0f, 185.0f, 20.0f, 20.0f);
    g.setColour(card.on ? accent : Colours::hair);
    g.fillEllipse(badge);
    drawTextIn(g, card.number, badge, juce::Justification::centred, card.on ? Colours::cream : Colours::mute,
               fonts.grotesk(12.0f, true, 0.0f));

    drawCaption(g, card.title, { x + 38.0f, 188.0f, width - 92.0f, 14.0f }, centredLeft, Colours::ink, 11.5f);
    // The value keeps showing while the stage is off: only its colours say so.
    drawTextIn(g, cardValueText(card.value, card.reduction), { x + 10.0f, 214.0f, width - 20.0f, 30.0f },
               centredLeft, Colours::ink, fonts.grotesk(26.0f, true, 0.0f));
    drawCaption(g, card.subtitle, { x + 10.0f, 242.0f, width - 20.0f, 15.0f }, centredLeft, Colours::mute, 10.5f);

    const Rect bar(x + 10.0f, 260.0f, width - 20.0f, 9.0f);
    g.setColour(Colours::cream);
    g.fillRect(bar);
    g.setColour(Colours::ink);
    strokeOutline(g, bar, 1.0f);
    g.setColour(card.on ? accent : Colours::hair);
    // Inset by 1.4 pixels on every side so the outline stays visible: 20 + 2 * 1.4 = 22.8 off the
    // width, 9 - 2 * 1.4 = 6.2 high. A full bar on a 168 pixel card is 145.2 wide.
    g.fillRect(x + 11.4f, 261.4f, miniBarFraction(card.value) * (width - 22.8f), 6.2f);
}

// The arrowhead takes the last 4 pixels and the shaft the rest: the compact gap of 10 gives a
// shaft of 6. The height 228 is the middle of the cards, 176 + 104 / 2.
void paintArrow(juce::Graphics& g, float from, float to)
{
    constexpr float y = 228.0f;
    g.setColour(Colours::ink);
    fillHorizontalLine(g, from, y - 0.7f, to - 4.0f - from, 1.4f); // centred on the arrowhead
    juce::Path head;
    head.addTriangle(to - 4.0f, y - 3.5f, to - 4.0f, y + 3.5f, to, y);
    g.fillPath(head);
}

void paintFlowColumn(juce::Graphics& g, const PageState& state)
{
    // Tested before flowNodes builds its list, so a repaint elsewhere on the page does not pay for
    // it.
    if (! g.clipRegionIntersects(signalFlowArea(state.geometry).getSmallestIntegerContainer()))
        return;
    const auto& fonts = Fonts::get();
    const float right = state.geometry.right();
    const float width = right - rightColumnLeft;
    const auto nodes = flowNodes(state);
    for (size_t k = 0; k < nodes.size(); ++k)
    {
        const auto& node = nodes[k];
        const float y = flowTop + flowPitch * static_cast<float>(k);
        const Rect box(rightColumnLeft, y, width, flowNodeHeight);
        g.setColour(Colours::cream);
        g.fillRect(box);
        g.setColour(node.lit ? Colours::ink : Colours::hair);
        strokeOutline(g, box, 1.2f);
        drawTextIn(g, node.title, { 892.0f, y, 150.0f, flowNodeHeight }, centredLeft,
                   node.lit ? Colours::ink : Colours::mute, fonts.grotesk(11.5f, node.lit, 0.06f));
        // Starting at 882 with a width of right - 894, the value ends 12 pixels inside the box.
        // The clamp keeps the width from going negative when the page ends left of 894.
        drawTextIn(g, node.value, { rightColumnLeft, y, std::max(right - 894.0f, 0.0f), flowNodeHeight }, centredRight,
                   Colours::mute, fonts.grotesk(11.0f, false, 0.0f));
        // The connector fills the gap down to the next node, so the last node gets none.
        if (k + 1 < nodes.size())
        {
            g.setColour(Colours::ink);
            fillVerticalLine(g, 900.0f, y + flowNodeHeight, flowPitch - flowNodeHeight, 1.2f);
        }
    }
    drawCaption(g, streamLine(state.meters.channelCount, state.sampleRate, state.latencySamples),
                { rightColumnLeft, 924.0f, width, 14.0f }, centredLeft, Colours::quiet, 11.0f);
}
} // namespace

void paintPageHeading(juce::Graphics& g, const PageState& state)
{
    if (! g.clipRegionIntersects(headingArea(state.geometry).getSmallestIntegerContainer()))
        return;
    const auto& geometry = state.geometry;
    g.setColour(Colours::ink);
    g.fillRect(left, 87.0f, geometry.width(), 1.2f);
    // Three channels or more count as a bed; mono and stereo get the rule alone.
    if (state.meters.channelCount >= 3)
        drawCaption(g, bedCaption(state.meters.channelCount), { left, 47.0f, geometry.width(), 14.0f }, centredLeft,
                    Colours::quiet, 10.5f);
}

// x and width place the cell across the page, the heights are fixed for the one readout row. The
// value is measured first because the unit's position depends on its width.
void drawReadoutCell(juce::Graphics& g, float x, float width, const Readout& readout, juce::Colour accent)
{
    const auto& fonts = Fonts::get();
    drawCaption(g, readout.caption, { x, 93.0f, width, 16.0f }, centredLeft, Colours::mute, 11.0f);

    const auto valueFont = fonts.grotesk(30.0f, true, 0.0f);
    const float valueWidth = valueFont.getStringWidthFloat(readout.value);
    drawTextIn(g, readout.value, { x, 109.0f, valueWidth + 8.0f, 34.0f }, juce::Justification::bottomLeft,
               readout.accent ? accent : Colours::ink, valueFont);
    // The unit sits on the value's baseline, right after it. Bottom-aligned
    // in the same box it would sink by the difference of the two fonts'
    // descents, so its box ends that much higher.
    if (readout.unit.isNotEmpty())
    {
        const auto unitFont = fonts.grotesk(11.5f, false, 0.0f);
        // With descents of 7 and 3, for example, the rise is 4 and the unit's box ends at 139
        // instead of 143.
        const float rise = valueFont.getDescent() - unitFont.getDescent();
        drawTextIn(g, readout.unit, { x + valueWidth + 8.0f, 109.0f, width - valueWidth - 8.0f, 34.0f - rise },
                   juce::Justification::bottomLeft, Colours::quiet, unitFont);
    }
    drawTextIn(g, readout.note, { x, 144.0f, width, 17.0f }, centredLeft, Colours::mute,
               fonts.grotesk(11.5f, false, 0.0f));
}

// The cells sit at fixed positions in both views, 10 pixels apart: 262 to 438, 448 to 624 and 634
// to 814. The last edge is also the right end of readoutsArea.
void paintReadouts(juce::Graphics& g, const PageState& state)
{
    if (! g.clipRegionIntersects(readoutsArea(state.geometry).getSmallestIntegerContainer()))
        return;
    drawReadoutCell(g, 262.0f, 176.0f, crestReadout(state.meters), state.accent);
    drawReadoutCell(g, 448.0f, 176.0f, ceilingReadout(state.meters), state.accent);
    drawReadoutCell(g, 634.0f, 180.0f, totalReductionReadout(state.meters), state.accent);
}

void paintStageCards(juce::Graphics& g, const PageState& state)
{
    if (! g.clipRegionIntersects(stageCardsArea(state.geometry).getSmallestIntegerContainer()))
        return;
    const auto& m = state.meters;
    // Listed in signal order, which is also the left-to-right order on the page. The equaliser can
    // boost as well as cut, so it alone is not marked as a reduction.
    const StageCard cards[] = {
        { "1", "DYNAMIC EQ", "boost / cut", m.deqGainDb, state.deqOn, false },
        { "2", "COMPRESSOR", "gain reduction", m.compGainReductionDb, state.compOn, true },
        { "3", "LIMITER", "gain reduction", m.limGainReductionDb, state.limOn, true },
    };
    const float width = cardWidth(state.geometry), gap = cardGap(state.geometry);
    for (size_t i = 0; i < 3; ++i)
    {
        // Compact cards start 178 pixels apart, detail cards 216.
        const float x = left + static_cast<float>(i) * (width + gap);
        paintStageCard(g, cards[i], x, width, state.accent);
        if (i < 2)
            paintArrow(g, x + width + 2.0f, x + width + 2.0f + gap);
    }
}

// With the auto level off the strip stays in place and its gain is still written, but in muted
// colours and without the HOLD or SLOW RIDE caption.
void paintGainRiding(juce::Graphics& g, const PageState& state)
{
    if (! g.clipRegionIntersects(gainRidingArea(state.geometry).getSmallestIntegerContainer()))
        return;
    const auto& m = state.meters;
    const auto& fonts = Fonts::get();
    const auto& geometry = state.geometry;
    const Rect strip(left, stripTop, stripRight(geometry) - left, stripHeight);

    // The cast selects the 0 to 255 overload of withAlpha; the other one takes a float from 0 to
    // 1, and a bare int would be ambiguous between them. 0x0B is 11 of 255, about 4 percent, and
    // 0x59 below is 89, about 35 percent.
    g.setColour(Colours::ink.withAlpha(static_cast<juce::uint8>(0x0B)));
    g.fillRect(strip);
    g.setColour(Colours::ink);
    strokeOutline(g, strip, 1.2f);
    g.setColour(state.alOn ? state.accent : state.accent.withAlpha(static_cast<juce::uint8>(0x59)));
    g.fillRect(left, stripTop, 3.0f, stripHeight);

    drawCaption(g, "GAIN RIDING", { stripTextLeft, 291.0f, 130.0f, 14.0f }, centredLeft, Colours::mute, 10.5f);
    drawTextIn(g, autoLevelGainText(m.autoLevelGainDb), { stripTextLeft, 302.0f, 118.0f, 26.0f }, centredLeft,
               state.alOn ? Colours::ink : Colours::mute, fonts.grotesk(21.0f, true, 0.0f));
    if (state.alOn)
        drawCaption(g, m.autoLevelHolding ? "HOLD" : "SLOW RIDE", { 704.0f, 310.0f, 100.0f, 14.0f }, centredLeft,
                    Colours::quiet, 10.5f);

    // The bar grows right of its centre for gain, left for cut.
    const float barWidth = gainBarWidth(geometry);
    const float centre = stripTextLeft + barWidth / 2.0f;
    const Rect bar(stripTextLeft, 330.0f, barWidth, 7.0f);
    g.setColour(Colours::cream);
    g.fillRect(bar);
    g.setColour(Colours::hair);
    strokeOutline(g, bar, 1.0f);
    g.setColour(Colours::ink.withAlpha(static_cast<juce::uint8>(0x59)));
    fillVerticalLine(g, centre, 329.0f, 9.0f);

    // Signed length from the centre, 2 pixels short of the bar's end at full scale. A 204 pixel
    // bar has its centre at 686 and at most 100 pixels each way; a fraction of -0.5 gives -50.
    const float fill = (barWidth / 2.0f - 2.0f) * autoLevelFraction(m.autoLevelGainDb, state.alRangeDb);
    g.setColour(state.alOn ? state.accent : Colours::hair);
    // A rectangle needs a positive width, so a cut starts at centre + fill and runs back to the
    // centre: for -50 around 686 it covers 636 to 686.
    g.fillRect(fill >= 0.0f ? centre : centre + fill, 331.4f, std::abs(fill), 4.2f);

    drawTextIn(g, autoLevelRangeText(state.alRangeDb), { stripTextLeft, 337.0f, barWidth, 12.0f }, centredRight,
               Colours::quiet, fonts.grotesk(10.0f, false, 0.0f));

    if (m.channelCount >= 3)
    {
        const auto note = bedTargetNote(state.alOn, state.alTargetLufs);
        drawCaption(g, note.text, { 272.0f, 335.0f, 104.0f, 13.0f }, centredLeft,
                    note.warn ? state.accent : Colours::mute, 9.5f);
    }
}

// The labels must keep the order of the handoffShare array, since one index reads both. An
// inactive handoff changes only the bars' colour; the numbers and bar lengths are still drawn.
void paintHandoffShares(juce::Graphics& g, const PageState& state)
{
    if (! g.clipRegionIntersects(handoffSharesArea(state.geometry).getSmallestIntegerContainer()))
        return;
    const auto& m = state.meters;
    const char* labels[] = { "EQ", "COMP", "LIM" };
    const auto font = Fonts::get().grotesk(11.5f, false, 0.0f);
    for (size_t i = 0; i < 3; ++i)
    {
        const float x = sharesLeft(state.geometry) + shareColumnPitch * static_cast<float>(i);
        // The share follows closer than "COMP" is wide in the caption's
        // tracked capitals: the label is narrowed to end clear of it.
        g.setColour(Colours::mute);
        g.setFont(Fonts::get().sans(10.0f, false, 0.12f));
        // One line, squeezed to no less than 70 percent of its width before the text is shortened.
        // drawFittedText works on whole pixels, hence the rounding.
        g.drawFittedText(juce::String(labels[i]).toUpperCase(), juce::Rectangle<float>(x, 358.0f, shareLabelWidth, 14.0f).toNearestInt(),
                         centredLeft, 1, 0.7f);
        // The number's box, 26 wide from x + 24, ends exactly where the next column begins.
        drawTextIn(g, handoffShareText(m.handoffShare[i]), { x + shareNumberOffset, 361.0f, 26.0f, 12.0f }, centredLeft,
                   Colours::ink, font);
        g.setColour(Colours::hair);
        g.fillRect(x, 377.0f, shareBarWidth, 5.0f);
        g.setColour(m.handoffActive ? state.accent : Colours::mute);
        g.fillRect(x, 377.0f, handoffBarFraction(m.handoffShare[i]) * shareBarWidth, 5.0f);
    }
}

// Does not look at geometry.expanded. The caller has to choose between this and
// paintDetailSections, because both draw in the band around 400.
void paintCompactPointer(juce::Graphics& g, const PageState& state)
{
    drawCaption(g, "DETAIL shows every control of the three stages on one page",
                { left, 395.0f, state.geometry.panelLeft() - 282.0f, 16.0f }, centredLeft, Colours::quiet, 11.0f);
}

// The left column holds stages 1 and 3, the right column stage 2 with the signal flow under it.
// The rule and headings do not depend on the meters; the status line and the flow column do, and
// each is tested against the clip region on its own.
void paintDetailSections(juce::Graphics& g, const PageState& state)
{
    const auto& m = state.meters;
    const float right = state.geometry.right();
    g.setColour(Colours::ink);
    g.fillRect(left, 392.0f, state.geometry.width(), 1.0f);

    drawSectionHeader(g, "1  Dynamic EQ", { left, 400.0f, 600.0f, 16.0f });
    drawSectionHeader(g, "3  Limiter", { left, 672.0f, 600.0f, 16.0f });
    drawSectionHeader(g, "2  Compressor", { rightColumnLeft, 400.0f, right - rightColumnLeft, 16.0f });

    if (g.clipRegionIntersects(eqStatusArea(state.geometry).getSmallestIntegerContainer()))
        drawCaption(g, eqStatusLine(m), eqStatusArea(state.geometry),
                    centredLeft, Colours::mute, 10.5f);

    drawSectionHeader(g, "Signal flow", { rightColumnLeft, 754.0f, right - rightColumnLeft, 16.0f });
    paintFlowColumn(g, state);
}

// The row is split into 42 percent for the format line, 84 fixed pixels at the right for the name,
// and the rest for the help line: a width of 1000 gives 420, 496 and 84.
void paintFooter(juce::Graphics& g, const PageState& state)
{
    if (! g.clipRegionIntersects(footerArea(state.geometry).getSmallestIntegerContainer()))
        return;
    const float width = state.geometry.width();
    const float top = footerTop(state.geometry);
    g.setColour(Colours::hair);
    g.fillRect(left, top - 8.0f, width, 1.0f);

    drawCaption(g, footerFormatLine(state.meters.channelCount, state.sampleRate, state.latencySamples),
                { left, top - 1.0f, 0.42f * width, 18.0f }, centredLeft, Colours::quiet, 11.0f);
    // The text holds characters outside ASCII, which juce::String's plain char constructor does
    // not accept; fromUTF8 decodes them.
    drawCaption(g, juce::String::fromUTF8("Shift+drag fine · click value to type · double-click default"),
                { left + 0.42f * width, top - 1.0f, 0.58f * width - 84.0f, 18.0f }, centredRight, Colours::quiet,
                10.5f);
    drawTextIn(g, maker::name, { left + width - 84.0f, top, 84.0f, 16.0f }, centredRight, Colours::ink,
               Fonts::get().grotesk(12.0f, true, 0.11f));
}

// This and the functions below serve both the painters' clip tests and partial repaints. An area
// smaller than what its painter draws would leave old pixels behind, so a moved or enlarged
// element needs its area adjusted too. Here 46 to 89 covers the caption at 47 and the rule ending
// at 88.2.
juce::Rectangle<float> headingArea(const PageGeometry& geometry) { return { left, 46.0f, geometry.width(), 43.0f }; }

juce::Rectangle<float> readoutsArea(const PageGeometry&) { return { left, 92.0f, 814.0f - left, 70.0f }; }

// One pixel of margin around the row of cards leaves room for the outlines; the arrows lie inside
// the row.
juce::Rectangle<float> stageCardsArea(const PageGeometry& geometry)
{
    return { left - 1.0f, cardTop - 1.0f, 3.0f * cardWidth(geometry) + 2.0f * cardGap(geometry) + 2.0f,
             cardHeight + 2.0f };
}

juce::Rectangle<float> gainRidingArea(const PageGeometry& geometry)
{
    return { left - 1.0f, stripTop - 1.0f, stripRight(geometry) - left + 2.0f, stripHeight + 2.0f };
}

juce::Rectangle<float> handoffSharesArea(const PageGeometry& geometry)
{
    return { sharesLeft(geometry), 357.0f, 3.0f * shareColumnPitch, 26.0f };
}

juce::Rectangle<float> eqStatusArea(const PageGeometry&) { return { left, 652.0f, 600.0f, 14.0f }; }

// Runs from 777 to 939, so it takes in the stream line, which ends at 938. The "Signal flow"
// heading at 754 lies outside, as its text does not change.
juce::Rectangle<float> signalFlowArea(const PageGeometry& geometry)
{
    return { rightColumnLeft - 1.0f, flowTop - 1.0f, geometry.right() - rightColumnLeft + 2.0f, 924.0f + 14.0f - flowTop + 2.0f };
}

// Covers from one pixel above the rule, at top - 8, to one pixel below the text, which ends at top
// + 17.
juce::Rectangle<float> footerArea(const PageGeometry& geometry)
{
    return { left, footerTop(geometry) - 9.0f, geometry.width(), 27.0f };
}

} // namespace vmui
