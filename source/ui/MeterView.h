#pragma once

#include "processor/PublishedMeters.h"

#include <array>

namespace vmui
{

// The editor's display copy of the published meters, filled once per tick so
// that every painter of one frame reads the same values. Levels in dB
// (peaks) or LUFS (loudness); the values below are those before the first refresh.
struct MeterView
{
    // Peak holds fall this far per tick (14.4 dB a second at 24 Hz) and jump up at once.
    static constexpr float holdFallDbPerTick = 0.6f;

    int lastChannelCount = -1;
    std::array<float, 2> peakInDb { -140.0f, -140.0f }, peakOutDb { -140.0f, -140.0f };
    std::array<float, 2> peakInHold { -140.0f, -140.0f }, peakOutHold { -140.0f, -140.0f };
    bool clipInLamp = false, clipOutLamp = false;
    float maxInDb = -140.0f, maxOutDb = -140.0f;
    float maxInHold = -140.0f, maxOutHold = -140.0f;
    int maxInChannel = -1, maxOutChannel = -1;
    float momentaryIn = -120.0f, momentaryOut = -120.0f;
    float shortTermIn = -120.0f, shortTermOut = -120.0f;
    float integratedIn = -120.0f, integratedOut = -120.0f;
    float deqGainDb = 0.0f; // positive when boosting
    float compGainReductionDb = 0.0f, limGainReductionDb = 0.0f;
    float safeClipDb = 0.0f;
    float deqFrequency = 0.0f;
    bool measured = false; // a block has been measured since the processor was prepared
    float deqDetectorDb = -120.0f;
    float crestDb = 0.0f;
    bool crestValid = false;
    std::array<float, 3> handoffShare { 0.2f, 0.55f, 0.25f }; // EQ, compressor, limiter
    bool handoffActive = false;
    bool deClipActive = false;
    int channelCount = 2;
    float autoLevelGainDb = 0.0f;
    bool autoLevelHolding = true;

    static float fallingHold(float hold, float value);

    // One tick: copies the record and moves the holds. When the record holds
    // no channel count yet (before audio has run), busChannelCount stands in.
    // True when the channel count differs from the last tick's.
    bool refresh(const keldra::PublishedMeters& published, int busChannelCount);
};

} // namespace vmui
