// Real-time factors of each stage and of the loudness meter over whole
// blocks of planar audio, 48 kHz, in 512-frame blocks with the settings
// handed over at each block boundary, as the chain drives them: each stage
// through its block entry point. `processBlock` is the one place that knows
// how a stage takes a block. Measured against CPU time.
#include "DefaultStage.h"
#include "dsp/MasteringChain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerIteration = 94; // about one second of audio
constexpr int framesPerIteration = blockSize * blocksPerIteration;

// One second of planar audio per channel.
using Planar = std::vector<std::vector<float>>;

// Gaussian noise at `rmsDb` dBFS, clipped hard at `clipAt` (above 1 leaves it
// unclipped): loud enough for every stage's detector and gain computer to work.
Planar makeNoise(int channels, float rmsDb, float clipAt)
{
    std::mt19937 rng(2718);
    std::normal_distribution<float> dist(0.0f, vmkd::dbToGain(rmsDb));
    Planar audio(static_cast<size_t>(channels), std::vector<float>(framesPerIteration));
    for (auto& channel : audio)
        for (auto& s : channel)
            s = std::clamp(dist(rng), -clipAt, clipAt);
    return audio;
}

// One block through a stage's block entry point.
template <typename Stage>
void processBlock(Stage& stage, float* const* channels, int frames, int nCh) noexcept
{
    stage.processBlock(channels, nCh, frames);
}

// Each iteration copies the programme into a work buffer block by block (the
// stage writes in place), so every iteration sees the same input.
template <typename Stage>
void runStage(benchmark::State& state, Stage& stage, const Planar& programme)
{
    const int channels = static_cast<int>(programme.size());
    stage.prepare(sampleRate, channels);
    Planar work(programme.size(), std::vector<float>(blockSize));
    float* pointers[vmkd::maxChannels] = {};
    for (int c = 0; c < channels; ++c)
        pointers[c] = work[static_cast<size_t>(c)].data();

    for (auto _ : state)
    {
        for (int block = 0; block < blocksPerIteration; ++block)
        {
            const auto offset = static_cast<std::ptrdiff_t>(block * blockSize);
            for (int c = 0; c < channels; ++c)
                std::copy_n(programme[static_cast<size_t>(c)].begin() + offset, blockSize, pointers[c]);
            stage.configure(stage.settings);
            processBlock(stage, pointers, blockSize, channels);
            benchmark::DoNotOptimize(pointers[0][blockSize - 1]);
        }
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(framesPerIteration / sampleRate * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

int channelsOf(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

// The de-clipper's only preparation is its channel count.
struct PreparedDeClipper : vmkd::DeClipper
{
    void prepare(double, int channels) { vmkd::DeClipper::prepare(channels); }
};

// Noise at 0 dBFS RMS clipped at 0.99: about a third of the samples clipped,
// in runs of every short length for the repair to search and fill.
void BM_BlockDeClipper(benchmark::State& state)
{
    PreparedDeClipper stage;
    stage.settings.on = true;
    runStage(state, stage, makeNoise(channelsOf(state), 0.0f, 0.99f));
}

void BM_BlockDynamicEq(benchmark::State& state)
{
    auto stage = configuredForDefaults(&vmkd::MasteringChain::dynamicEq);
    runStage(state, stage, makeNoise(channelsOf(state), -11.0f, 2.0f));
}

void BM_BlockAutoLevel(benchmark::State& state)
{
    auto stage = configuredForDefaults(&vmkd::MasteringChain::autoLevel);
    stage.settings.on = true;
    runStage(state, stage, makeNoise(channelsOf(state), -11.0f, 2.0f));
}

void BM_BlockCompressor(benchmark::State& state)
{
    auto stage = configuredForDefaults(&vmkd::MasteringChain::compressor);
    runStage(state, stage, makeNoise(channelsOf(state), -11.0f, 2.0f));
}

// Stereo link 0: every channel runs its own detector beside the linked one.
void BM_BlockCompressorUnlinked(benchmark::State& state)
{
    auto stage = configuredForDefaults(&vmkd::MasteringChain::compressor, [](vmkd::ChainSettings& s) { s.compStereoLink = 0.0f; });
    runStage(state, stage, makeNoise(channelsOf(state), -11.0f, 2.0f));
}

// Noise at -3 dBFS RMS: the limiter reduces all the time.
void BM_BlockLimiter(benchmark::State& state)
{
    auto stage = configuredForDefaults(&vmkd::MasteringChain::limiter, [&](vmkd::ChainSettings& s) { s.limTruePeak = static_cast<int>(state.range(1)); });
    runStage(state, stage, makeNoise(channelsOf(state), -3.0f, 2.0f));
}

// A measurement of channels 0 and 1 (a loudness meter, the crest) through
// its block entry point, 512 frames at a time; reading() is what the chain
// reads of it.
template <typename Measurement, typename Reading>
void runMeasurement(benchmark::State& state, Measurement& measurement, Reading&& reading)
{
    const Planar programme = makeNoise(2, -20.0f, 2.0f);
    measurement.prepare(sampleRate);
    for (auto _ : state)
    {
        for (int block = 0; block < blocksPerIteration; ++block)
        {
            const float* left = programme[0].data() + block * blockSize;
            const float* right = programme[1].data() + block * blockSize;
            measurement.processBlock(left, right, blockSize);
        }
        benchmark::DoNotOptimize(reading(measurement));
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(framesPerIteration / sampleRate * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// One meter, as each of the chain's three meters runs.
void BM_BlockLoudnessMeter(benchmark::State& state)
{
    vmkd::LoudnessMeter meter;
    runMeasurement(state, meter, [](const vmkd::LoudnessMeter& m) { return m.momentary(); });
}

// The crest measurement, as the chain runs it beside its meters.
void BM_BlockCrestMeasurement(benchmark::State& state)
{
    vmkd::CrestMeasurement crest;
    runMeasurement(state, crest, [](const vmkd::CrestMeasurement& c) { return c.windowCrestDb(); });
}
} // namespace

BENCHMARK(BM_BlockDeClipper)->ArgName("channels")->Arg(2)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockDynamicEq)->ArgName("channels")->Arg(2)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockAutoLevel)->ArgName("channels")->Arg(2)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockCompressor)->ArgName("channels")->Arg(2)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockCompressorUnlinked)->ArgName("channels")->Arg(2)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);
// Arguments: channels, true-peak mode (0 off, 1 = 2x, 2 = 4x).
BENCHMARK(BM_BlockLimiter)
    ->ArgNames({ "channels", "truePeak" })
    ->ArgsProduct({ { 2, 6, 12 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockLoudnessMeter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockCrestMeasurement)->Unit(benchmark::kMillisecond);
