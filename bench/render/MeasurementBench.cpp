// What the renderer's report costs: its true peak and its loudness against
// libebur128's, and a whole side's measurement inline or on threads beside the
// caller, on 10 s of a real mix (generated noise where the mixes are missing),
// stereo and as a 7.1.4 bed. realtime_factor is seconds of audio per second: CPU seconds for
// the true peak and the loudness, wall seconds for the measurement on threads.

#include "render/LoudnessMeasurement.h"
#include "render/Renderer.h"
#include "render/TruePeakMeter.h"

#include "support/RealMixes.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <random>
#include <vector>

namespace
{
using namespace keldra::render;

constexpr double sampleRate = 48000.0;
constexpr double seconds = 10.0;
constexpr size_t blockFrames = 512; // the renderer's default block

// Interleaved frames of `channels`, each channel the mix's left or right at
// its own gain, so that no two are alike.
std::vector<float> programme(unsigned channels)
{
    const auto paths = keldra::test::realMixPaths();
    std::vector<std::vector<float>> stereo(2);
    if (! paths.empty())
        stereo = keldra::test::loadRealMix(paths.front(), 30.0, seconds, sampleRate).channels;
    if (stereo.size() != 2 || stereo[0].empty())
    {
        std::mt19937 random(1770);
        std::normal_distribution<float> noise(0.0f, 0.2f);
        stereo.assign(2, std::vector<float>(static_cast<size_t>(seconds * sampleRate)));
        for (auto& channel : stereo)
            for (auto& v : channel)
                v = noise(random);
    }
    const size_t frames = stereo[0].size();
    std::vector<float> interleaved(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            interleaved[i * channels + c] = stereo[c % 2][i] * (1.0f - 0.05f * static_cast<float>(c));
    return interleaved;
}

void reportRealtime(benchmark::State& state, const std::vector<float>& interleaved, unsigned channels)
{
    const double audioSeconds = static_cast<double>(interleaved.size() / channels) / sampleRate;
    state.counters["realtime_factor"] =
        benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// ours: 0 for TruePeakMeter, 1 for libebur128's own true-peak mode.
void BM_TruePeak(benchmark::State& state)
{
    const bool library = state.range(0) != 0;
    const auto channels = static_cast<unsigned>(state.range(1));
    const auto interleaved = programme(channels);
    const size_t frames = interleaved.size() / channels;
    for (auto _ : state)
    {
        if (library)
        {
            auto* meter = ebur128_init(channels, 48000, EBUR128_MODE_TRUE_PEAK);
            for (size_t start = 0; start < frames; start += blockFrames)
                ebur128_add_frames_float(meter, interleaved.data() + start * channels, std::min(blockFrames, frames - start));
            double peak = 0.0;
            ebur128_true_peak(meter, 0, &peak);
            benchmark::DoNotOptimize(peak);
            ebur128_destroy(&meter);
        }
        else
        {
            TruePeakMeter meter(channels, 48000);
            for (size_t start = 0; start < frames; start += blockFrames)
                meter.add(interleaved.data() + start * channels, std::min(blockFrames, frames - start));
            benchmark::DoNotOptimize(meter.interpolatedPeak(0));
        }
    }
    reportRealtime(state, interleaved, channels);
}
BENCHMARK(BM_TruePeak)
    ->ArgsProduct({ { 0, 1 }, { 2, 12 } })
    ->ArgNames({ "libebur128", "channels" })
    ->Unit(benchmark::kMillisecond);

// ours: 0 for the loudness half of LoudnessMeasurement (integrated, range,
// momentary and short-term maxima, sample peak), 1 for libebur128 measuring
// the same figures as the renderer used to ask it.
void BM_Loudness(benchmark::State& state)
{
    const bool library = state.range(0) != 0;
    const auto channels = static_cast<unsigned>(state.range(1));
    const auto interleaved = programme(channels);
    const size_t frames = interleaved.size() / channels;
    const auto layout = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::create7point1point4();
    for (auto _ : state)
    {
        if (library)
        {
            auto* meter = ebur128_init(channels, 48000,
                                       EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK);
            if (channels > 2)
                ebur128_set_channel(meter, 3, EBUR128_UNUSED);
            for (size_t start = 0; start < frames; start += blockFrames)
                ebur128_add_frames_float(meter, interleaved.data() + start * channels, std::min(blockFrames, frames - start));
            double loudness = 0.0, range = 0.0;
            ebur128_loudness_global(meter, &loudness);
            ebur128_loudness_range(meter, &range);
            benchmark::DoNotOptimize(loudness + range);
            ebur128_destroy(&meter);
        }
        else
        {
            LoudnessMeasurement measurement(layout, sampleRate);
            for (size_t start = 0; start < frames; start += blockFrames)
                measurement.addToLoudness(interleaved.data() + start * channels, std::min(blockFrames, frames - start));
            benchmark::DoNotOptimize(measurement.integratedLufs() + measurement.loudnessRangeLu());
        }
    }
    reportRealtime(state, interleaved, channels);
}
BENCHMARK(BM_Loudness)
    ->ArgsProduct({ { 0, 1 }, { 2, 12 } })
    ->ArgNames({ "libebur128", "channels" })
    ->Unit(benchmark::kMillisecond);

// One side of a render's report, every figure, as renderStream feeds it.
void BM_SideMeasurement(benchmark::State& state)
{
    const bool beside = state.range(0) != 0;
    const auto channels = static_cast<unsigned>(state.range(1));
    const auto interleaved = programme(channels);
    const size_t frames = interleaved.size() / channels;
    const auto layout = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::create7point1point4();
    for (auto _ : state)
    {
        LoudnessMeasurement measurement(layout, sampleRate);
        const auto analysis = analysisInto(measurement, static_cast<int>(channels), beside);
        for (size_t start = 0; start < frames; start += blockFrames)
            analysis->add(interleaved.data() + start * channels, std::min(blockFrames, frames - start));
        analysis->finish();
        benchmark::DoNotOptimize(measurement.integratedLufs());
    }
    reportRealtime(state, interleaved, channels);
}
BENCHMARK(BM_SideMeasurement)
    ->ArgsProduct({ { 0, 1 }, { 2, 12 } })
    ->ArgNames({ "beside", "channels" })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
