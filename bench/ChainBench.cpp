#include "dsp/FactoryPresets.h"
#include "dsp/MasteringChain.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
// The whole chain on 48 kHz noise in 512-sample blocks, as the processor runs it.
void BM_Chain(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const int truePeakMode = static_cast<int>(state.range(1));
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    vmkd::MasteringChain chain;
    chain.prepare(rate, channels);
    auto settings = vmkd::factoryPreset(0).settings; // the plug-in's defaults
    settings.limTruePeak = truePeakMode;
    chain.applySettings(settings);

    std::mt19937 rng(1);
    std::normal_distribution<float> dist(0.0f, 0.25f);
    std::vector<std::vector<float>> source(static_cast<size_t>(channels), std::vector<float>(blockSize * 64));
    for (auto& ch : source)
        for (auto& s : ch)
            s = dist(rng);
    std::vector<std::vector<float>> work = source;
    float* pointers[vmkd::maxChannels] = {};

    vmkd::BlockLayout layout;
    layout.processedChannels = channels;
    layout.meteredChannels = channels;
    layout.lfeChannel = channels >= 6 ? 3 : -1;

    int block = 0;
    for (auto _ : state)
    {
        const size_t offset = static_cast<size_t>((block++ % 64) * blockSize);
        for (int c = 0; c < channels; ++c)
        {
            std::copy_n(source[static_cast<size_t>(c)].begin() + static_cast<std::ptrdiff_t>(offset), blockSize,
                        work[static_cast<size_t>(c)].begin());
            pointers[c] = work[static_cast<size_t>(c)].data();
        }
        chain.applySettings(settings);
        chain.process(pointers, blockSize, layout);
        chain.updateMeters();
        benchmark::DoNotOptimize(pointers[0][0]);
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize / rate, benchmark::Counter::kIsRate);
}
} // namespace

// Arguments: channels, true-peak mode (0 off, 1 = 2x, 2 = 4x). Rates are per CPU second.
// Stereo, a 5.1 bed and a 7.1.4 bed (LFE on channel 3 for both beds).
BENCHMARK(BM_Chain)->ArgNames({ "channels", "truePeak" })->ArgsProduct({ { 2, 6, 12 }, { 0, 1, 2 } });
