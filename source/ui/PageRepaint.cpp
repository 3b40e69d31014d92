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
// The meter panel draws a hold only above this level, like the painter.
float holdShown(float holdDb) { return holdDb > -100.0f ? peakFraction(holdDb) : -1.0f; }

auto headingShows(const PageState& s) { return std::make_tuple(s.meters.channelCount >= 3, s.meters.channelCount); }

auto readoutsShow(const PageState& s)
{
    const auto show = [](const Readout& r) { return std::make_tuple(r.value, r.note, r.accent); };
    return std::make_tuple(show(crestReadout(s.meters)), show(ceilingReadout(s.meters)),
                           show(totalReductionReadout(s.meters)));
}

auto cardsShow(const PageState& s)
{
    const auto& m = s.meters;
    return std::make_tuple(cardValueText(m.deqGainDb, false), miniBarFraction(m.deqGainDb), s.deqOn,
                           cardValueText(m.compGainReductionDb, true), miniBarFraction(m.compGainReductionDb),
                           s.compOn, cardValueText(m.limGainReductionDb, true),
                           miniBarFraction(m.limGainReductionDb), s.limOn);
}

auto gainRidingShows(const PageState& s)
{
    const auto& m = s.meters;
    const bool bed = m.channelCount >= 3;
    const auto note = bedTargetNote(s.alOn, s.alTargetLufs);
    return std::make_tuple(s.alOn, autoLevelGainText(m.autoLevelGainDb), m.autoLevelHolding,
                           autoLevelFraction(m.autoLevelGainDb, s.alRangeDb), autoLevelRangeText(s.alRangeDb), bed,
                           bed && note.warn);
}

auto sharesShow(const PageState& s)
{
    const auto& share = s.meters.handoffShare;
    return std::make_tuple(s.meters.handoffActive, handoffShareText(share[0]), handoffShareText(share[1]),
                           handoffShareText(share[2]), handoffBarFraction(share[0]), handoffBarFraction(share[1]),
                           handoffBarFraction(share[2]));
}

auto metersShow(const PageState& s)
{
    const auto& m = s.meters;
    const bool bed = m.channelCount > 2;
    const auto peaks = bed ? std::make_tuple(peakFraction(m.maxInDb), peakFraction(m.maxOutDb), holdShown(m.maxInHold),
                                             holdShown(m.maxOutHold), 0.0f, 0.0f, 0.0f, 0.0f)
                           : std::make_tuple(peakFraction(m.peakInDb[0]), peakFraction(m.peakInDb[1]),
                                             peakFraction(m.peakOutDb[0]), peakFraction(m.peakOutDb[1]),
                                             holdShown(m.peakInHold[0]), holdShown(m.peakInHold[1]),
                                             holdShown(m.peakOutHold[0]), holdShown(m.peakOutHold[1]));
    const auto captions = bed ? std::make_tuple(maxChannelCaption(m.channelCount, m.maxInChannel),
                                                maxChannelCaption(m.channelCount, m.maxOutChannel))
                              : std::make_tuple(juce::String(), juce::String());
    return std::make_tuple(bed, targetLoudnessFor(m.channelCount), peaks, captions, loudnessFraction(m.momentaryIn),
                           loudnessFraction(m.momentaryOut), m.clipInLamp, m.clipOutLamp, outputLoudnessLine(m),
                           inputLoudnessLine(m));
}

auto eqStatusShows(const PageState& s)
{
    return eqStatusLine(s.meters.deqFrequency, s.meters.deqDetectorDb, s.meters.deqGainDb);
}

auto signalFlowShows(const PageState& s)
{
    const auto nodes = flowNodes(s);
    juce::String shown;
    for (const auto& node : nodes)
        shown << node.value << (node.lit ? "|1|" : "|0|");
    return shown + streamLine(s.meters.channelCount, s.sampleRate, s.latencySamples);
}

auto footerShows(const PageState& s)
{
    return footerFormatLine(s.meters.channelCount, s.sampleRate, s.latencySamples);
}

bool sameGeometry(const PageGeometry& a, const PageGeometry& b)
{
    return a.contentWidth == b.contentWidth && a.contentHeight == b.contentHeight && a.expanded == b.expanded;
}

template <typename Shows>
void addIfChanged(juce::RectangleList<int>& areas, const PageState& a, const PageState& b, Shows shows,
                  juce::Rectangle<float> area)
{
    if (shows(a) != shows(b))
        areas.add(area.getSmallestIntegerContainer());
}
} // namespace

juce::RectangleList<int> changedAreas(const PageState& a, const PageState& b)
{
    juce::RectangleList<int> areas;
    const auto& geometry = b.geometry;
    if (! sameGeometry(a.geometry, geometry) || a.accent != b.accent)
    {
        areas.add({ 0, 0, geometry.contentWidth, geometry.contentHeight });
        return areas;
    }

    addIfChanged(areas, a, b, headingShows, headingArea(geometry));
    addIfChanged(areas, a, b, readoutsShow, readoutsArea(geometry));
    addIfChanged(areas, a, b, cardsShow, stageCardsArea(geometry));
    addIfChanged(areas, a, b, gainRidingShows, gainRidingArea(geometry));
    addIfChanged(areas, a, b, sharesShow, handoffSharesArea(geometry));
    addIfChanged(areas, a, b, metersShow, meterPanelArea(geometry));
    addIfChanged(areas, a, b, footerShows, footerArea(geometry));
    if (geometry.expanded)
    {
        addIfChanged(areas, a, b, eqStatusShows, eqStatusArea(geometry));
        addIfChanged(areas, a, b, signalFlowShows, signalFlowArea(geometry));
    }
    return areas;
}

juce::RectangleList<int> liveAreas(const PageGeometry& geometry)
{
    juce::RectangleList<int> areas;
    for (const auto& area : { headingArea(geometry), readoutsArea(geometry), stageCardsArea(geometry),
                              gainRidingArea(geometry), handoffSharesArea(geometry), meterPanelArea(geometry),
                              footerArea(geometry) })
        areas.add(area.getSmallestIntegerContainer());
    if (geometry.expanded)
    {
        areas.add(eqStatusArea(geometry).getSmallestIntegerContainer());
        areas.add(signalFlowArea(geometry).getSmallestIntegerContainer());
    }
    return areas;
}

} // namespace vmui
