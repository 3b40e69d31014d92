#include "dsp/LoudnessMeter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512; // the chain feeds its meters a control period at a time

std::vector<float> noiseFrames(int frames)
{
    std::mt19937 rng(1770);
    std::normal_distribution<float> dist(0.0f, 0.1f);
    std::vector<float> interleaved(static_cast<size_t>(frames) * 2);
    for (auto& v : interleaved)
        v = dist(rng);
    return interleaved;
}

// One second of stereo noise per iteration in 512-frame blocks, with the gate
// store near empty or filled to its full hour (every 100 ms block then pays
// the largest integrated recomputation).
// CPU time (no UseRealTime): realtime_factor is seconds of audio per CPU second.
void BM_LoudnessMeterProcess(benchmark::State& state)
{
    const bool fullGateStore = state.range(0) != 0;
    const int frames = static_cast<int>(sampleRate);
    const auto audio = noiseFrames(frames);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = audio[2 * i];
        right[i] = audio[2 * i + 1];
    }

    vmkd::LoudnessMeter meter;
    meter.prepare(sampleRate);
    if (fullGateStore)
        for (int i = 0; i < vmkd::LoudnessMeter::gateCapacity; ++i)
            meter.addBlock(0.01);

    for (auto _ : state)
    {
        if (!fullGateStore)
            meter.resetIntegrated(); // keep the store near empty: 10 blocks per iteration
        for (int start = 0; start < frames; start += blockSize)
            meter.processBlock(left.data() + start, right.data() + start, std::min(blockSize, frames - start));
        benchmark::DoNotOptimize(meter.integrated());
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoudnessMeterProcess)->Arg(0)->Arg(1)->ArgNames({ "fullGateStore" })->Unit(benchmark::kMillisecond);
} // namespace
