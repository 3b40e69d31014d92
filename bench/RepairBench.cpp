// Real-time factors of the de-clipper and the auto level alone, in 512-sample
// blocks: once one frame at a time through process(), once through the block
// entry point on planar channels. Measured against CPU time.
#include "dsp/AutoLevel.h"
#include "dsp/DeClipper.h"
#include "dsp/DspMath.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerIteration = 94; // about one second of audio
constexpr int framesPerIteration = blockSize * blocksPerIteration;

// Bass, a chord and a little noise with a beat envelope, peaking near 0.5;
// `driveDb` then scales it and clips it hard at 0.99.
std::vector<float> makeProgramme(int channels, float driveDb)
{
    std::vector<float> samples(static_cast<size_t>(framesPerIteration * channels));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const float drive = vmkd::dbToGain(driveDb);
    constexpr double twoPi = 6.283185307179586;
    for (int i = 0; i < framesPerIteration; ++i)
    {
        const double t = i / sampleRate;
        const double beat = std::exp(-8.0 * std::fmod(t, 0.5));
        for (int c = 0; c < channels; ++c)
        {
            const double phase = 0.3 * c;
            double v = 0.25 * beat * std::sin(twoPi * 55.0 * t + phase)
                       + 0.08 * std::sin(twoPi * 220.0 * t) + 0.06 * std::sin(twoPi * 277.2 * t + phase)
                       + 0.05 * std::sin(twoPi * 329.6 * t) + 0.03 * noise(random);
            const float x = static_cast<float>(v) * drive;
            samples[static_cast<size_t>(i * channels + c)] = vmkd::clampValue(x, -0.99f, 0.99f);
        }
    }
    return samples;
}

void reportRealtimeFactor(benchmark::State& state)
{
    state.counters["realtime_factor"] =
        benchmark::Counter(framesPerIteration / sampleRate * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

template <typename Stage, typename BlockStart>
void runPerSample(benchmark::State& state, Stage& stage, const std::vector<float>& input, int channels,
                  BlockStart blockStart)
{
    std::array<float, vmkd::maxChannels> frame {};
    for (auto _ : state)
    {
        for (int block = 0; block < blocksPerIteration; ++block)
        {
            blockStart();
            const float* source = input.data() + static_cast<size_t>(block * blockSize * channels);
            for (int i = 0; i < blockSize; ++i)
            {
                for (int c = 0; c < channels; ++c)
                    frame[static_cast<size_t>(c)] = source[i * channels + c];
                stage.process(frame.data(), channels);
                benchmark::DoNotOptimize(frame);
            }
        }
    }
    reportRealtimeFactor(state);
}

// The same blocks, de-interleaved into planar channels and handed over whole.
template <typename Stage, typename BlockStart>
void runBlocks(benchmark::State& state, Stage& stage, const std::vector<float>& input, int channels,
               BlockStart blockStart)
{
    std::vector<std::vector<float>> work(static_cast<size_t>(channels), std::vector<float>(blockSize));
    float* pointers[vmkd::maxChannels] = {};
    for (int c = 0; c < channels; ++c)
        pointers[c] = work[static_cast<size_t>(c)].data();
    for (auto _ : state)
    {
        for (int block = 0; block < blocksPerIteration; ++block)
        {
            blockStart();
            const float* source = input.data() + static_cast<size_t>(block * blockSize * channels);
            for (int i = 0; i < blockSize; ++i)
                for (int c = 0; c < channels; ++c)
                    pointers[c][i] = source[i * channels + c];
            stage.processBlock(pointers, channels, blockSize);
            benchmark::DoNotOptimize(pointers[0][blockSize - 1]);
        }
    }
    reportRealtimeFactor(state);
}

template <typename Run>
void deClipper(benchmark::State& state, float driveDb, Run run, bool on = true)
{
    const int channels = static_cast<int>(state.range(0));
    const auto input = makeProgramme(channels, driveDb);
    vmkd::DeClipper stage;
    stage.prepare(channels);
    stage.settings.on = on;
    run(state, stage, input, channels, [] {});
}

const auto perSample = [](auto&&... args) { runPerSample(args...); };
const auto inBlocks = [](auto&&... args) { runBlocks(args...); };

void BM_DeClipperClean(benchmark::State& state) { deClipper(state, 0.0f, perSample); }
void BM_BlockDeClipperClean(benchmark::State& state) { deClipper(state, 0.0f, inBlocks); }
// 18 dB of drive: about 23 % of the samples clipped, in runs of up to 180
// samples, so most of them start the full backward and forward search.
void BM_DeClipperHeavilyClipped(benchmark::State& state) { deClipper(state, 18.0f, perSample); }
void BM_BlockDeClipperHeavilyClipped(benchmark::State& state) { deClipper(state, 18.0f, inBlocks); }
// Off, as most factory presets have it: the delay alone.
void BM_BlockDeClipperOff(benchmark::State& state) { deClipper(state, 18.0f, inBlocks, false); }

template <typename Run>
void autoLevel(benchmark::State& state, Run run, bool on = true)
{
    const int channels = static_cast<int>(state.range(0));
    const auto input = makeProgramme(channels, 0.0f);
    vmkd::AutoLevel stage;
    stage.prepare(sampleRate, channels);
    stage.settings.on = on;
    run(state, stage, input, channels, [&stage] { stage.configure(stage.settings); });
}

void BM_AutoLevel(benchmark::State& state) { autoLevel(state, perSample); }
void BM_BlockAutoLevelProgramme(benchmark::State& state) { autoLevel(state, inBlocks); }
// Off, as every factory preset has it: the measurement alone keeps running.
void BM_BlockAutoLevelMeasuringOnly(benchmark::State& state) { autoLevel(state, inBlocks, false); }

} // namespace

BENCHMARK(BM_DeClipperClean)->Arg(2)->Arg(12);
BENCHMARK(BM_DeClipperHeavilyClipped)->Arg(2)->Arg(12);
BENCHMARK(BM_AutoLevel)->Arg(2)->Arg(12);
BENCHMARK(BM_BlockDeClipperClean)->Arg(2)->Arg(12);
BENCHMARK(BM_BlockDeClipperHeavilyClipped)->Arg(2)->Arg(12);
BENCHMARK(BM_BlockDeClipperOff)->Arg(2)->Arg(6)->Arg(12);
BENCHMARK(BM_BlockAutoLevelProgramme)->Arg(2)->Arg(12);
BENCHMARK(BM_BlockAutoLevelMeasuringOnly)->Arg(2)->Arg(6)->Arg(12);
