#pragma once

#include <array>

namespace vmkd
{

// The chain's measurements condensed once per block (audio thread only). The
// processor copies these into its atomic record for the editor.
struct MeterSnapshot
{
    static constexpr float silentDb = -140.0f;

    std::array<float, 12> peakInDb {};
    std::array<float, 12> peakOutDb {};
    float maxInDb = silentDb, maxOutDb = silentDb;
    int maxInChannel = -1, maxOutChannel = -1;

    float momentaryIn = -120.0f, momentaryOut = -120.0f;
    float shortTermIn = -120.0f, shortTermOut = -120.0f;
    float integratedIn = -120.0f, integratedOut = -120.0f;

    float deqGainDb = 0.0f;
    float deqDetectorDb = -120.0f;
    float deqFrequency = 1000.0f;
    float autoLevelGainDb = 0.0f;
    bool autoLevelHolding = true;
    float compGainReductionDb = 0.0f;
    float limGainReductionDb = 0.0f;
    float safeClipDb = 0.0f;

    float crestDb = 0.0f;
    bool crestValid = false;
    std::array<float, 3> handoffShare { 0.2f, 0.55f, 0.25f };
    bool handoffActive = false;
    bool deClipActive = false;

    // Values with memory.
    float smoothedCrest = 0.0f;    // dB, read by the auto-handoff
    float levelMatchOffset = 0.0f; // dB, applied by the level-matched bypass

    MeterSnapshot()
    {
        peakInDb.fill(silentDb);
        peakOutDb.fill(silentDb);
    }
};

} // namespace vmkd
