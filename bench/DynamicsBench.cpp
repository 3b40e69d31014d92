// Real-time factors of the dynamic EQ and the compressor, each alone, fed
// one frame at a time as the chain feeds them, with the parameters
// re-published every block as the chain does. Measured against CPU time.

#include "DefaultStage.h"
#include "dsp/MasteringChain.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerIteration = 16;

// Noise around -11 dBFS RMS: above both stages' default thresholds, so the
// gain computers and slew limiters do real work.
std::vector<float> makeNoise(int channels)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> noise(static_cast<size_t>(channels) * blockSize * blocksPerIteration);
    for (auto& s : noise)
        s = dist(rng);
    return noise;
}

template <typename Stage>
void runStage(benchmark::State& state, Stage& stage, int channels)
{
    stage.prepare(sampleRate, channels);
    const std::vector<float> noise = makeNoise(channels);
    float frame[vmkd::maxChannels] = {};
    for (auto _ : state)
    {
        const float* in = noise.data();
        for (int b = 0; b < blocksPerIteration; ++b)
        {
            stage.configure(stage.settings);
            for (int i = 0; i < blockSize; ++i, in += channels)
            {
                for (int c = 0; c < channels; ++c)
                    frame[c] = in[c];
                stage.process(frame, channels);
                benchmark::DoNotOptimize(frame);
            }
        }
    }
    const double secondsPerIteration = blockSize * blocksPerIteration / sampleRate;
    state.counters["realtime_factor"] =
        benchmark::Counter(secondsPerIteration * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DynamicEqDefault(benchmark::State& state)
{
    auto eq = configuredForDefaults(&vmkd::MasteringChain::dynamicEq);
    runStage(state, eq, static_cast<int>(state.range(0)));
}

void BM_CompressorDefault(benchmark::State& state)
{
    auto comp = configuredForDefaults(&vmkd::MasteringChain::compressor);
    runStage(state, comp, static_cast<int>(state.range(0)));
}

// Stereo link 0: every channel runs its own detector as well as the linked one.
void BM_CompressorUnlinked(benchmark::State& state)
{
    auto comp = configuredForDefaults(&vmkd::MasteringChain::compressor, [](vmkd::ChainSettings& s) { s.compStereoLink = 0.0f; });
    runStage(state, comp, static_cast<int>(state.range(0)));
}
} // namespace

BENCHMARK(BM_DynamicEqDefault)->Arg(2)->Arg(12);
BENCHMARK(BM_CompressorDefault)->Arg(2)->Arg(12);
BENCHMARK(BM_CompressorUnlinked)->Arg(2)->Arg(12);
