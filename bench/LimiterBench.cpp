// Real-time factor of the limiter alone, per true-peak mode and channel count:
// 48 kHz noise in 512-sample blocks, one process() call per sample as the
// chain makes them, with the settings handed over at every block boundary.
// Measured against CPU time.
#include "dsp/DspMath.h"
#include "dsp/Limiter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerIteration = 94; // about one second of audio
constexpr int framesPerIteration = blockSize * blocksPerIteration;

// Noise peaking at about +3 dBFS, so the limiter reduces all the time.
std::vector<float> makeNoise(int channels)
{
    std::vector<float> samples(static_cast<size_t>(framesPerIteration * channels));
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.4f, 1.4f);
    for (auto& s : samples)
        s = noise(random);
    return samples;
}

// range(0): true-peak mode (0 off, 1 = 2x, 2 = 4x); range(1): channels.
void BM_Limiter(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    vmkd::Limiter::Settings settings;
    settings.truePeakMode = mode;
    vmkd::Limiter stage;
    stage.prepare(sampleRate, channels);
    stage.configure(settings);
    const std::vector<float> input = makeNoise(channels);

    std::array<float, vmkd::maxChannels> frame {};
    for (auto _ : state)
    {
        for (int block = 0; block < blocksPerIteration; ++block)
        {
            stage.configure(settings);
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
    state.counters["realtime_factor"] =
        benchmark::Counter(framesPerIteration / sampleRate * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Limiter)
    ->ArgNames({ "truePeakMode", "channels" })
    ->ArgsProduct({ { 0, 1, 2 }, { 2, 12 } })
    ->Unit(benchmark::kMillisecond);
