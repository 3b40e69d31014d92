#include "dsp/DspMath.h"
#include "dsp/LevelMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int blockSize = 512; // one control period at 48 kHz, as a detector pass sees it

enum Conversion { amplitudeToDb, meanSquareToDb, dbToGain };
enum Path { libm, block, blockInPlace };

// What a detector pass converts: peaks and mean squares over the programme's
// range (-120 to +6 dBFS), gains from -30 to +12 dB.
std::vector<float> inputsFor(Conversion c)
{
    std::mt19937 rng(512);
    std::uniform_real_distribution<float> levelDb(-120.0f, 6.0f), gainDb(-30.0f, 12.0f);
    std::vector<float> in(blockSize);
    for (float& v : in)
    {
        const float amplitude = std::pow(10.0f, levelDb(rng) / 20.0f);
        v = c == amplitudeToDb ? amplitude : c == meanSquareToDb ? amplitude * amplitude : gainDb(rng);
    }
    return in;
}

// One block per iteration: today's per-value conversions (log2f/exp2f from
// libm) against the block forms, out of place and in place (the in-place
// figure includes copying the block in first, as a stage filling a scratch
// row would).
void BM_LevelConversion(benchmark::State& state)
{
    const auto conversion = static_cast<Conversion>(state.range(0));
    const auto path = static_cast<Path>(state.range(1));
    const std::vector<float> in = inputsFor(conversion);
    std::vector<float> out(blockSize);

    float (*const today)(float) = conversion == amplitudeToDb    ? vmkd::amplitudeToDb
                                  : conversion == meanSquareToDb ? vmkd::meanSquareToDb
                                                                 : vmkd::dbToGain;
    void (*const blockForm)(const float*, float*, int) = conversion == amplitudeToDb    ? vmkd::amplitudeToDbBlock
                                                         : conversion == meanSquareToDb ? vmkd::meanSquareToDbBlock
                                                                                        : vmkd::dbToGainBlock;
    for (auto _ : state)
    {
        switch (path)
        {
        case libm:
            for (int i = 0; i < blockSize; ++i)
                out[static_cast<size_t>(i)] = today(in[static_cast<size_t>(i)]);
            break;
        case block:
            blockForm(in.data(), out.data(), blockSize);
            break;
        case blockInPlace:
            out = in;
            blockForm(out.data(), out.data(), blockSize);
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}
BENCHMARK(BM_LevelConversion)
    ->ArgsProduct({ { amplitudeToDb, meanSquareToDb, dbToGain }, { libm, block, blockInPlace } })
    ->ArgNames({ "conversion", "path" });
} // namespace
