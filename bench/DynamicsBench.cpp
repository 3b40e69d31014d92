// Real-time factors of the dynamic EQ and the compressor, each alone, fed
// one frame at a time as the chain feeds them, with the parameters
// re-published every block as the chain does. Measured against CPU time.

#include "dsp/Compressor.h"
#include "dsp/DynamicEq.h"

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

// The factory "Default" settings.
void applyDefaultSettings(vmkd::DynamicEq& eq)
{
    eq.on = true;
    eq.frequency = 250.0f;
    eq.range = 2;
    eq.q = 1.2f;
    eq.gainDb = -1.5f;
    eq.mode = 0;
    eq.tune = false;
    eq.post = false;
    eq.crest = 4;
    eq.threshold = -18.0f;
    eq.knee = 0.0f;
    eq.attackMs = 5.0f;
    eq.releaseMs = 400.0f;
    eq.autoRelease = 0.0f;
    eq.dbMax = 8.0f;
}

void applyDefaultSettings(vmkd::Compressor& comp)
{
    comp.on = true;
    comp.threshold = -18.0f;
    comp.ratio = 1.5f;
    comp.knee = 6.0f;
    comp.crest = 3;
    comp.attackMs = 12.0f;
    comp.releaseMs = 400.0f;
    comp.ltInt = 0.2f;
    comp.env = 0.3f;
    comp.scHpfHz = 90;
    comp.fillDb = -18.0f;
    comp.autogain = true;
    comp.gainDb = 0.0f;
    comp.stereoLink = 1.0f;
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
            stage.update();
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
    vmkd::DynamicEq eq;
    applyDefaultSettings(eq);
    runStage(state, eq, static_cast<int>(state.range(0)));
}

void BM_CompressorDefault(benchmark::State& state)
{
    vmkd::Compressor comp;
    applyDefaultSettings(comp);
    runStage(state, comp, static_cast<int>(state.range(0)));
}

// Stereo link 0: every channel runs its own detector as well as the linked one.
void BM_CompressorUnlinked(benchmark::State& state)
{
    vmkd::Compressor comp;
    applyDefaultSettings(comp);
    comp.stereoLink = 0.0f;
    runStage(state, comp, static_cast<int>(state.range(0)));
}
} // namespace

BENCHMARK(BM_DynamicEqDefault)->Arg(2)->Arg(12);
BENCHMARK(BM_CompressorDefault)->Arg(2)->Arg(12);
BENCHMARK(BM_CompressorUnlinked)->Arg(2)->Arg(12);
