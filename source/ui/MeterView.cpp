/*
 * Fills the display copy from the published meters, one refresh per tick. The holds are the only
 * readings carried over from tick to tick, so calling refresh more often makes them fall faster.
 */
#include "ui/MeterView.h"

#include <algorithm>

namespace vmui
{

// A hold of -10 over a level of -20 goes to -10.6, and meets the level on the 17th tick; a level
// above the hold replaces it at once.
float MeterView::fallingHold(float hold, float value) { return std::max(hold - holdFallDbPerTick, value); }

bool MeterView::refresh(const keldra::PublishedMeters& p, int busChannelCount)
{
    for (size_t c = 0; c < 2; ++c)
    {
        // The level is loaded before its hold, which is worked out from the new value.
        peakInDb[c] = p.peakInDb[c].load();
        peakOutDb[c] = p.peakOutDb[c].load();
        peakInHold[c] = fallingHold(peakInHold[c], peakInDb[c]);
        peakOutHold[c] = fallingHold(peakOutHold[c], peakOutDb[c]);
    }

    const int published = p.channelCount.load();
    channelCount = published > 0 ? published : std::max(0, busChannelCount);

    maxInDb = p.maxInDb.load();
    maxOutDb = p.maxOutDb.load();
    maxInChannel = p.maxInChannel.load();
    maxOutChannel = p.maxOutChannel.load();
    maxInHold = fallingHold(maxInHold, maxInDb);
    maxOutHold = fallingHold(maxOutHold, maxOutDb);

    // One flagged channel is enough to light the lamp. The flags are only read here, so a lamp
    // stays lit as long as its flag does.
    clipInLamp = std::any_of(p.clipIn.begin(), p.clipIn.end(), [](const auto& f) { return f.load(); });
    clipOutLamp = std::any_of(p.clipOut.begin(), p.clipOut.end(), [](const auto& f) { return f.load(); });

    // Compared before the old count is overwritten. The first refresh always returns true, since
    // the old count starts at -1 and the new one is at least 0.
    const bool channelCountChanged = channelCount != lastChannelCount;
    lastChannelCount = channelCount;

    momentaryIn = p.momentaryIn.load();
    momentaryOut = p.momentaryOut.load();
    shortTermIn = p.shortTermIn.load();
    shortTermOut = p.shortTermOut.load();
    integratedIn = p.integratedIn.load();
    integratedOut = p.integratedOut.load();
    deqGainDb = p.deqGainDb.load();
    deqDetectorDb = p.deqDetectorDb.load();
    deqFrequency = p.deqFrequency.load();
    measured = p.measured.load();
    compGainReductionDb = p.compGainReductionDb.load();
    limGainReductionDb = p.limGainReductionDb.load();
    safeClipDb = p.safeClipDb.load();
    deClipActive = p.deClipActive.load();
    crestDb = p.crestDb.load();
    crestValid = p.crestValid.load();
    handoffActive = p.handoffActive.load();
    autoLevelGainDb = p.autoLevelGainDb.load();
    autoLevelHolding = p.autoLevelHolding.load();
    for (size_t s = 0; s < 3; ++s)
        handoffShare[s] = p.handoffShare[s].load();
    return channelCountChanged;
}

} // namespace vmui
