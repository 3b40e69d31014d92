/*
 * Works out which rectangles of the page need repainting between two page states. The parts table
 * pairs each area with a function that writes what the area shows as a string; changedAreas runs
 * it on both states and collects the areas whose strings differ. Comparing what is shown, not the
 * raw readings, means that a meter moving below what the page can display costs no repaint.
 * liveAreas gives the areas that can change this way for a geometry, whatever the state.
 */
#include "ui/PageRepaint.h"

#include "ui/MeterPanel.h"
#include "ui/MeterTexts.h"
#include "ui/PageTexts.h"
#include "ui/StagePage.h"

#include <tuple>

namespace vmui
{
namespace
{
// Each live part of the page: where it is drawn, and what it shows, as a
// value that compares equal exactly when the drawing would be the same.
using Shows = juce::String (*)(const PageState&);
using Area = juce::Rectangle<float> (*)(const PageGeometry&);

// Both members are plain function pointers, so the lambdas in the table can capture nothing and
// must take all they need from the page state. A detailOnly part counts only while the page is
// expanded.
struct Part
{
    Area area;
    Shows shows;
    bool detailOnly = false;
};

juce::String flag(bool b) { return b ? "1" : "0"; }
juce::String number(float v) { return juce::String(v, 4) + ";"; }
// The same limit as in peakBars, which shows the loudest channel above two.
bool isBed(const PageState& s) { return s.meters.channelCount > 2; }
// The meter panel draws a hold only above this level, like the painter.
juce::String hold(float holdDb) { return holdDb > -100.0f ? number(peakFraction(holdDb)) : "none;"; }

juce::String readout(const Readout& r) { return r.value + "|" + r.note + "|" + flag(r.accent); }

juce::String card(float value, bool reduction, bool on)
{
    // The bar's fraction is compared beside the text, as the bar can move while the rounded text
    // stays the same.
    return cardValueText(value, reduction) + "|" + number(miniBarFraction(value)) + flag(on);
}

// What each peak bar the panel draws shows of `part`, input side first.
template <typename Shown>
juce::String everyPeakBar(const MeterView& meters, Shown part)
{
    juce::String shown;
    for (bool input : { true, false })
    {
        // Taken from peakBars, as in the painter, so the bars compared are the bars drawn.
        const auto side = peakBars(meters, input);
        for (int k = 0; k < side.count; ++k)
            shown << part(side.bars[static_cast<size_t>(k)]);
    }
    return shown;
}

// A string has to cover everything its area draws that can change; a value added to a painter but
// not here would leave a stale picture when it alone changes.
const Part parts[] = {
    { headingArea, [](const PageState& s) { return isBed(s) ? bedCaption(s.meters.channelCount) : juce::String(); } },
    { readoutsArea,
      [](const PageState& s) {
          return readout(crestReadout(s.meters)) + readout(ceilingReadout(s.meters))
                 + readout(totalReductionReadout(s.meters));
      } },
    { stageCardsArea,
      [](const PageState& s) {
          const auto& m = s.meters;
          return card(m.deqGainDb, false, s.deqOn) + card(m.compGainReductionDb, true, s.compOn)
                 + card(m.limGainReductionDb, true, s.limOn);
      } },
    { gainRidingArea,
      [](const PageState& s) {
          const auto& m = s.meters;
          const auto note = bedTargetNote(s.alOn, s.alTargetLufs);
          return flag(s.alOn) + autoLevelGainText(m.autoLevelGainDb) + flag(m.autoLevelHolding)
                 + number(autoLevelFraction(m.autoLevelGainDb, s.alRangeDb)) + autoLevelRangeText(s.alRangeDb)
                 + flag(isBed(s)) + flag(note.warn);
      } },
    { handoffSharesArea,
      [](const PageState& s) {
          juce::String shown = flag(s.meters.handoffActive);
          for (float share : s.meters.handoffShare)
              shown << handoffShareText(share) << number(handoffBarFraction(share));
          return shown;
      } },
    // Mono and beds draw one wide bar a side where stereo draws two.
    { meterPanelArea, [](const PageState& s) { return juce::String(peakBars(s.meters, true).count); } },
    { peakBarsArea,
      [](const PageState& s) {
          // Fractions, not decibels: a level going from -70 to -80 dB gives 0.0000 both times and
          // repaints nothing.
          return everyPeakBar(s.meters,
                              [](const PeakBar& bar) { return number(peakFraction(bar.levelDb)) + hold(bar.holdDb); });
      } },
    { loudnessBarsArea,
      [](const PageState& s) {
          const auto& m = s.meters;
          // The target is included because it moves with the channel count, even while both
          // loudness readings stand still.
          return number(loudnessFraction(m.momentaryIn)) + number(loudnessFraction(m.momentaryOut))
                 + number(targetLoudnessFor(m.channelCount));
      } },
    { barCaptionsArea,
      [](const PageState& s) { return everyPeakBar(s.meters, [](const PeakBar& bar) { return bar.caption + "|"; }); } },
    { clipInLampArea, [](const PageState& s) { return flag(s.meters.clipInLamp); } },
    { clipOutLampArea, [](const PageState& s) { return flag(s.meters.clipOutLamp); } },
    { loudnessLinesArea,
      [](const PageState& s) { return outputLoudnessLine(s.meters) + "|" + inputLoudnessLine(s.meters); } },
    { footerArea,
      [](const PageState& s) { return footerFormatLine(s.meters.channelCount, s.sampleRate, s.latencySamples); } },
    { eqStatusArea,
      [](const PageState& s) { return eqStatusLine(s.meters); },
      true },
    { signalFlowArea,
      [](const PageState& s) {
          juce::String shown;
          for (const auto& node : flowNodes(s))
              shown << node.value << flag(node.lit);
          return shown + streamLine(s.meters.channelCount, s.sampleRate, s.latencySamples);
      },
      true },
};

// The areas are placed from the geometry, so when one of these differs, the old and new places of
// a part may not match.
bool sameGeometry(const PageGeometry& a, const PageGeometry& b)
{
    return a.contentWidth == b.contentWidth && a.contentHeight == b.contentHeight && a.expanded == b.expanded;
}

// Outlines and holds reach half a pixel past the areas' edges; a pixel of
// margin keeps their antialiased fringe inside the repaint.
juce::Rectangle<int> pixels(juce::Rectangle<float> area) { return area.expanded(1.0f).getSmallestIntegerContainer(); }
} // namespace

juce::RectangleList<int> changedAreas(const PageState& a, const PageState& b)
{
    juce::RectangleList<int> areas;
    const auto& geometry = b.geometry;
    // A new accent or geometry can touch the whole page, so the parts are not compared at all.
    if (! sameGeometry(a.geometry, geometry) || a.accent != b.accent)
    {
        areas.add({ 0, 0, geometry.contentWidth, geometry.contentHeight });
        return areas;
    }
    // Equal states give an empty list. A part's rectangle is taken from the new geometry, which by
    // now equals the old one.
    for (const auto& part : parts)
        if ((geometry.expanded || ! part.detailOnly) && part.shows(a) != part.shows(b))
            areas.add(pixels(part.area(geometry)));
    return areas;
}

juce::RectangleList<int> liveAreas(const PageGeometry& geometry)
{
    juce::RectangleList<int> areas;
    // The whole-panel entry is left out because it would cover the finer meter areas and the fixed
    // scales between them. It matters only when the number of bars a side changes, which
    // changedAreas handles.
    for (const auto& part : parts)
        if ((geometry.expanded || ! part.detailOnly) && part.area != meterPanelArea)
            areas.add(pixels(part.area(geometry)));
    return areas;
}

} // namespace vmui
