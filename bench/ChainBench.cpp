#include "dsp/MasteringChain.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
// The plug-in's default parameter values, in working units.
vmkd::ChainSettings defaultProgramme()
{
    vmkd::ChainSettings s;
    s.deqFreq = 250.0f;
    s.deqRange = 2;
    s.deqQ = 1.2f;
    s.deqGain = -1.5f;
    s.deqCrest = 4;
    s.deqThreshold = -18.0f;
    s.deqAttack = 5.0f;
    s.deqRelease = 400.0f;
    s.deqDbMax = 8.0f;
    s.compThreshold = -18.0f;
    s.compRatio = 1.5f;
    s.compKnee = 6.0f;
    s.compCrest = 3;
    s.compAttack = 12.0f;
    s.compRelease = 400.0f;
    s.compLtInt = 0.2f;
    s.compEnv = 0.3f;
    s.compScHpfHz = 90;
    s.compFill = -18.0f;
    s.compAutogain = true;
    s.limLfAttack = 0.2f;
    return s;
}

// The whole chain on 48 kHz noise in 512-sample blocks, as the processor runs it.
void BM_Chain(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const int truePeakMode = static_cast<int>(state.range(1));
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    vmkd::MasteringChain chain;
    chain.prepare(rate, channels);
    auto settings = defaultProgramme();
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
        chain.updateHandoff(blockSize / rate);
        chain.process(pointers, blockSize, layout);
        chain.updateMeters();
        benchmark::DoNotOptimize(pointers[0][0]);
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize / rate, benchmark::Counter::kIsRate);
}
} // namespace

// Arguments: channels, true-peak mode (0 off, 1 = 2x, 2 = 4x). Rates are per CPU second.
BENCHMARK(BM_Chain)->ArgNames({ "channels", "truePeak" })->Args({ 2, 1 })->Args({ 2, 2 })->Args({ 12, 1 })->Args({ 12, 2 });
