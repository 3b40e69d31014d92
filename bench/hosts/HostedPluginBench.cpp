// The built bundles as a host runs them, through the framework's hosting
// classes: 48 kHz stereo at the plug-in's defaults in 512-sample blocks, on
// noise and on digital silence (what lilv's lv2bench feeds, on which the
// chain rests), so that the LV2 and the VST3 can be set side by side and
// beside lv2bench's own figure.

#include "support/HostedPlugin.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
using keldra::test::HostedFormat;

void HostedBlocks(benchmark::State& state, HostedFormat format, bool silent)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    keldra::test::HostedPlugin plugin;
    if (const auto error = keldra::test::loadBuiltPlugin(format, plugin); ! error.empty())
    {
        state.SkipWithError(error.c_str());
        return;
    }
    auto& instance = *plugin.instance;
    instance.setRateAndBufferSizeDetails(rate, blockSize);
    instance.prepareToPlay(rate, blockSize);

    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.25f);
    juce::AudioBuffer<float> source(2, blockSize * 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample(c, i, silent ? 0.0f : noise(rng));
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;

    int index = 0;
    for (auto _ : state)
    {
        const int offset = (index++ % 64) * blockSize;
        for (int c = 0; c < 2; ++c)
            block.copyFrom(c, 0, source, c, offset, blockSize);
        instance.processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0)[0]);
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize / rate, benchmark::Counter::kIsRate);
    instance.releaseResources();
}

BENCHMARK_CAPTURE(HostedBlocks, vst3_noise, HostedFormat::vst3, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(HostedBlocks, lv2_noise, HostedFormat::lv2, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(HostedBlocks, vst3_silence, HostedFormat::vst3, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(HostedBlocks, lv2_silence, HostedFormat::lv2, true)->Unit(benchmark::kMicrosecond);
} // namespace
