#pragma once

#include <array>
#include <atomic>

// The meter record the audio thread publishes for the editor: one atomic per
// field, written once per block, read one field at a time. The record as a
// whole is not consistent across fields, and readers do not need it to be.
struct PublishedMeters
{
    std::atomic<int> channelCount { 0 };
    std::array<std::atomic<float>, 12> peakInDb;
    std::array<std::atomic<float>, 12> peakOutDb;
    std::array<std::atomic<bool>, 12> clipIn;
    std::array<std::atomic<bool>, 12> clipOut;
    std::atomic<float> maxInDb { -140.0f }, maxOutDb { -140.0f };
    std::atomic<int> maxInChannel { -1 }, maxOutChannel { -1 };
    std::atomic<float> momentaryIn { -120.0f }, momentaryOut { -120.0f };
    std::atomic<float> shortTermIn { -120.0f }, shortTermOut { -120.0f };
    std::atomic<float> integratedIn { -120.0f }, integratedOut { -120.0f };
    std::atomic<float> deqGainDb { 0.0f };
    std::atomic<float> deqDetectorDb { -120.0f };
    std::atomic<float> deqFrequency { 2500.0f };
    std::atomic<float> autoLevelGainDb { 0.0f };
    std::atomic<bool> autoLevelHolding { true };
    std::atomic<float> compGainReductionDb { 0.0f };
    std::atomic<float> limGainReductionDb { 0.0f };
    std::atomic<float> safeClipDb { 0.0f };
    std::atomic<float> crestDb { 0.0f };
    std::atomic<bool> crestValid { false };
    std::array<std::atomic<float>, 3> handoffShare;
    std::atomic<bool> handoffActive { false };
    std::atomic<bool> deClipActive { false };
    std::atomic<float> sampleRate { 48000.0f };

    PublishedMeters()
    {
        for (auto& v : peakInDb)
            v.store(-140.0f);
        for (auto& v : peakOutDb)
            v.store(-140.0f);
        for (auto& v : clipIn)
            v.store(false);
        for (auto& v : clipOut)
            v.store(false);
        handoffShare[0].store(0.2f);
        handoffShare[1].store(0.55f);
        handoffShare[2].store(0.25f);
    }
};
