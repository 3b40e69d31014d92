#pragma once

// Whole signals through the limiter or the chain, the latency taken off so
// that the output lines up with the input, and what libebur128 reads of
// them: the runs that judge the sound against references.

#include "dsp/Limiter.h"
#include "dsp/MasteringChain.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace keldra::test
{

using Planar = std::vector<std::vector<float>>; // channels[c][i]

inline Planar scaledBy(const Planar& in, double gainDb)
{
    const auto gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    Planar out = in;
    for (auto& channel : out)
        for (auto& s : channel)
            s *= gain;
    return out;
}

// A raised-cosine fade in and out: an excerpt that starts or stops at full
// level is not band-limited, and every true-peak meter reads its cut.
inline void fadeEdges(Planar& audio, double fs, double seconds)
{
    const auto length = static_cast<size_t>(seconds * fs);
    for (auto& channel : audio)
        for (size_t i = 0; i < length && 2 * i < channel.size(); ++i)
        {
            const auto gain = static_cast<float>(0.5 - 0.5 * std::cos(vmkd::pi * static_cast<double>(i) / static_cast<double>(length)));
            channel[i] *= gain;
            channel[channel.size() - 1 - i] *= gain;
        }
}

// Runs `in` through a stage in blocks of 512 frames, the settings handed over
// before each, then `latency` frames of silence, and drops the first
// `latency` frames: out[c][i] is what in[c][i] became.
template <typename Process>
Planar runAligned(const Planar& in, int latency, Process process)
{
    const size_t frames = in.empty() ? 0 : in.front().size();
    Planar work(in.size(), std::vector<float>(frames + static_cast<size_t>(latency), 0.0f));
    for (size_t c = 0; c < in.size(); ++c)
        std::copy(in[c].begin(), in[c].end(), work[c].begin());
    float* pointers[vmkd::maxChannels] = {};
    for (size_t start = 0; start < work.front().size(); start += 512)
    {
        const int n = static_cast<int>(std::min<size_t>(512, work.front().size() - start));
        for (size_t c = 0; c < work.size(); ++c)
            pointers[c] = work[c].data() + start;
        process(pointers, n);
    }
    for (auto& channel : work)
        channel.erase(channel.begin(), channel.begin() + latency);
    return work;
}

inline Planar limitAligned(const vmkd::Limiter::Settings& settings, double fs, const Planar& in)
{
    vmkd::Limiter limiter;
    limiter.settings = settings;
    limiter.prepare(fs, static_cast<int>(in.size()));
    return runAligned(in, limiter.lookaheadFrames(), [&](float* const* channels, int n) {
        limiter.configure(settings);
        limiter.processBlock(channels, static_cast<int>(in.size()), n);
    });
}

inline Planar masterAligned(const vmkd::ChainSettings& settings, double fs, const Planar& in)
{
    auto chain = std::make_unique<vmkd::MasteringChain>();
    chain->prepare(fs, static_cast<int>(in.size()));
    vmkd::BlockLayout layout;
    layout.processedChannels = static_cast<int>(in.size());
    layout.meteredChannels = static_cast<int>(in.size());
    return runAligned(in, chain->latencySamples(), [&](float* const* channels, int n) {
        chain->applySettings(settings);
        chain->process(channels, n, layout);
        chain->updateMeters();
    });
}

// The limiter's settings as the chain hands them over from `settings`.
inline vmkd::Limiter::Settings limiterSettingsOf(const vmkd::ChainSettings& settings)
{
    auto chain = std::make_unique<vmkd::MasteringChain>();
    chain->applySettings(settings);
    return chain->limiter.settings;
}

namespace detail
{
inline ebur128_state* measured(const Planar& audio, double fs, int mode)
{
    const size_t frames = audio.front().size();
    std::vector<float> interleaved(frames * audio.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < audio.size(); ++c)
            interleaved[i * audio.size() + c] = audio[c][i];
    ebur128_state* state = ebur128_init(static_cast<unsigned>(audio.size()), static_cast<unsigned long>(fs), mode);
    ebur128_add_frames_float(state, interleaved.data(), frames);
    return state;
}
} // namespace detail

// The largest channel's true peak by libebur128, dBTP.
inline double libebur128TruePeakDb(const Planar& audio, double fs)
{
    ebur128_state* state = detail::measured(audio, fs, EBUR128_MODE_TRUE_PEAK);
    double peak = 0.0;
    for (unsigned c = 0; c < audio.size(); ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak(state, c, &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    ebur128_destroy(&state);
    return 20.0 * std::log10(std::max(peak, 1e-12));
}

inline double libebur128IntegratedLufs(const Planar& audio, double fs)
{
    ebur128_state* state = detail::measured(audio, fs, EBUR128_MODE_I);
    double loudness = 0.0;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
}

inline double samplePeakDb(const Planar& audio)
{
    float peak = 0.0f;
    for (const auto& channel : audio)
        for (float s : channel)
            peak = std::max(peak, std::abs(s));
    return 20.0 * std::log10(std::max(static_cast<double>(peak), 1e-12));
}

} // namespace keldra::test
