/*
 * Builds interleaved float programmes in memory for tests to write out as input files. Gains given
 * in decibels become linear factors applied sample by sample without clipping, so a boosted
 * programme can exceed full scale. The programme with the quiet opening starts as the demo at
 * unity gain and is reshaped in place.
 */
#include "tools/render/RenderProgrammes.h"

#include "render/DemoProgramme.h"
#include "support/RealMixes.h"

#include <algorithm>
#include <cmath>

namespace keldra::test
{

Audio scaledDemo(double gainDb)
{
    const auto demo = keldra::render::makeDemoProgramme();
    Audio audio;
    audio.channels = keldra::render::DemoProgramme::channels;
    audio.sampleRate = static_cast<int>(keldra::render::DemoProgramme::sampleRate);
    const auto gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    for (const float s : demo.interleaved)
        audio.samples.push_back(s * gain);
    return audio;
}

Audio dynamicProgramme()
{
    auto audio = scaledDemo(0.0);
    const auto frames = audio.frames();
    for (sf_count_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / audio.sampleRate;
        // At 48 kHz, frame 144000 is the first silent one and frame 168000 the first at full
        // level; the opening is about 14 dB down.
        const float gain = t < 3.0 ? 0.2f : t < 3.5 ? 0.0f : 1.0f;
        for (int c = 0; c < audio.channels; ++c)
            audio.at(i, c) *= gain;
    }
    return audio;
}

Audio realMixAudio(const std::string& path, double startSeconds, double seconds, double gainDb, double sampleRate)
{
    const auto mix = loadRealMix(path, startSeconds, seconds, sampleRate);
    Audio audio;
    audio.channels = static_cast<int>(mix.channels.size());
    audio.sampleRate = static_cast<int>(mix.sampleRate);
    const auto gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    // The mix holds one array per channel, so frames run outside and channels inside to give
    // interleaved order.
    for (size_t i = 0; i < mix.frames(); ++i)
        for (const auto& channel : mix.channels)
            audio.samples.push_back(channel[i] * gain);
    return audio;
}

float samplePeak(const Audio& audio)
{
    float peak = 0.0f;
    for (const float s : audio.samples)
        peak = std::max(peak, std::abs(s));
    return peak;
}

} // namespace keldra::test
