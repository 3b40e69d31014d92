#include "dsp/FactoryPresets.h"
#include "dsp/MasteringChain.h"
#include "PlanarRuns.h"
#include "VariedProgramme.h"
#include "support/RealMixes.h"
#include "support/RealtimeGuard.h"
#include "support/TruePeakReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace keldra::test
{

namespace
{
constexpr double rate = 48000.0;
constexpr float pi = 3.14159265f;

// The plug-in's default parameter values in working units.
vmkd::ChainSettings defaultPreset() { return vmkd::factoryPreset(0).settings; }

// A loud synthetic master: kick, bass, a chord pad, noise hats and a snare,
// with sections of different density, peaking near full scale.
std::vector<std::vector<float>> programme(int seconds, float gain, unsigned seed = 11)
{
    const int n = seconds * static_cast<int>(rate);
    std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<size_t>(n)));
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    float hatEnv = 0.0f, snareEnv = 0.0f, kickEnv = 0.0f, kickPhase = 0.0f;
    const int beat = static_cast<int>(rate * 0.5);
    for (int i = 0; i < n; ++i)
    {
        const float t = static_cast<float>(i / rate);
        const int inBeat = i % beat;
        const int beatIndex = i / beat;
        // Sections alternate every 16 beats of 24000 frames, which is 8 s. A 30 s programme goes
        // sparse, dense, sparse, dense, while one of 8 s stays sparse throughout.
        const bool dense = (i / (beat * 16)) % 2 == 1;
        if (inBeat == 0)
        {
            kickEnv = 1.0f;
            kickPhase = 0.0f;
            if (beatIndex % 2 == 1)
                snareEnv = 1.0f;
        }
        if (i % (beat / 2) == 0)
            hatEnv = dense ? 0.5f : 0.3f;
        // The kick's pitch falls from 140 Hz towards 50 Hz with its envelope, so the phase is
        // summed step by step; a sine of frequency times time would jump as the frequency moves.
        kickPhase += 2.0f * pi * (50.0f + 90.0f * kickEnv * kickEnv) / static_cast<float>(rate);
        const float kick = 0.9f * kickEnv * std::sin(kickPhase);
        const float bass = 0.35f * std::sin(2.0f * pi * 55.0f * t) * (dense ? 1.0f : 0.6f);
        const float pad = 0.12f * (std::sin(2.0f * pi * 220.0f * t) + std::sin(2.0f * pi * 277.2f * t)
                                   + std::sin(2.0f * pi * 329.6f * t));
        const float hat = hatEnv * 0.15f * noise(rng);
        const float snare = snareEnv * (0.35f * noise(rng) + 0.3f * std::sin(2.0f * pi * 190.0f * t));
        kickEnv *= 0.9997f;
        hatEnv *= 0.995f;
        snareEnv *= 0.9993f;
        const float mono = kick + bass + snare;
        out[0][static_cast<size_t>(i)] = gain * (mono + pad * 0.8f + hat);
        // The pad's level differs between the sides and the hats are inverted here, so the
        // channels are not identical.
        out[1][static_cast<size_t>(i)] = gain * (mono + pad * 1.2f - hat * 0.7f);
    }
    return out;
}

struct Trace
{
    // The maxima start at zero, so a negative reduction reading would leave them there; maxDeqGain
    // takes magnitudes, so cuts and boosts both count.
    float maxCompReduction = 0.0f, maxLimReduction = 0.0f, maxDeqGain = 0.0f, maxOutput = 0.0f;
    bool finite = true;
};

// Overwrites audio with the chain's output. It needs two channels of equal length.
Trace runThroughChain(vmkd::MasteringChain& chain, std::vector<std::vector<float>>& audio,
                      const vmkd::ChainSettings& settings)
{
    Trace trace;
    constexpr int blockSize = 512;
    float* pointers[2] = {};
    vmkd::BlockLayout layout;
    const int n = static_cast<int>(audio[0].size());
    for (int start = 0; start < n; start += blockSize)
    {
        // The last block may be short: 1440000 frames leave 256 after 2812 full blocks.
        const int length = std::min(blockSize, n - start);
        pointers[0] = audio[0].data() + start;
        pointers[1] = audio[1].data() + start;
        chain.applySettings(settings);
        chain.process(pointers, length, layout);
        chain.updateMeters();
        trace.maxCompReduction = std::max(trace.maxCompReduction, chain.meters.compGainReductionDb);
        trace.maxLimReduction = std::max(trace.maxLimReduction, chain.meters.limGainReductionDb);
        trace.maxDeqGain = std::max(trace.maxDeqGain, std::abs(chain.meters.deqGainDb));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
            {
                const float v = pointers[c][i];
                // Latches false at the first bad sample. The flag is needed because std::max in
                // this argument order drops a NaN, so maxOutput would not show it.
                trace.finite = trace.finite && std::isfinite(v);
                trace.maxOutput = std::max(trace.maxOutput, std::abs(v));
            }
    }
    return trace;
}
} // namespace

TEST(WholeChain, MasteringProgrammeAtDefaultSettingsStaysFiniteBoundedAndAllocationFree)
{
    vmkd::MasteringChain chain;
    chain.prepare(rate, 2);
    const auto settings = defaultPreset();
    auto audio = programme(30, 1.0f);

    // Created after the chain and the audio, so that their allocations stay out of the counts.
    keldra::test::RealtimeGuard guard;
    const auto trace = runThroughChain(chain, audio, settings);
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.locks(), 0u);

    EXPECT_TRUE(trace.finite);
    EXPECT_LE(trace.maxOutput, vmkd::dbToGain(settings.limCeiling));
    EXPECT_GT(trace.maxCompReduction, 0.5f); // the programme is loud enough to be compressed
    EXPECT_LT(trace.maxCompReduction, 30.0f);
    EXPECT_GT(trace.maxLimReduction, 0.1f);
    EXPECT_LT(trace.maxLimReduction, 30.0f);
    EXPECT_LE(trace.maxDeqGain, settings.deqDbMax + 1e-4f);
    EXPECT_GE(chain.meters.integratedOut, -20.0f);
    EXPECT_LE(chain.meters.integratedOut, -3.0f);
}

TEST(WholeChain, ClippedMasterIsRepairedAndStillLeavesUnderTheCeiling)
{
    for (float clipDb : { 3.0f, 6.0f })
    {
        SCOPED_TRACE(clipDb);
        auto audio = programme(8, std::pow(10.0f, clipDb / 20.0f), 4);
        // Flattens every peak above 0.99, after a gain of about 1.41 for 3 dB or 2.0 for 6 dB.
        for (auto& ch : audio)
            for (auto& s : ch)
                s = std::clamp(s, -0.99f, 0.99f);

        vmkd::MasteringChain chain;
        chain.prepare(rate, 2);
        auto settings = defaultPreset();
        settings.deClip = true;
        // About 0.966 in linear gain, below the 0.99 clamp, so a clipped peak passed through
        // unchanged would fail the check.
        settings.limCeiling = -0.3f;
        const auto trace = runThroughChain(chain, audio, settings);
        EXPECT_TRUE(trace.finite);
        EXPECT_LE(trace.maxOutput, vmkd::dbToGain(settings.limCeiling));
    }
}

// ---------------------------------------------------------------------------
// Every factory preset

class WholeChainAtPreset : public testing::TestWithParam<int>
{
};

// The preset in its own true-peak mode and in 4x, each on a mix of its own
// (4 s of it, the mixes taken in turn) driven into the chain by +6, +12 or
// +24 dB: the true peak by the 16x reference within 0.05 dB of the ceiling
// in 4x and 0.2 dB in 2x, in 4x by libebur128 under it as well (to its
// rounding of 0.01 dB), and no sample over it.
TEST_P(WholeChainAtPreset, HoldsTheCeilingOnRealMixes)
{
    KELDRA_REQUIRE_REAL_MIXES();
    const int preset = GetParam();
    const auto paths = keldra::test::realMixPaths();
    const auto presetSettings = vmkd::factoryPreset(preset).settings;
    const double drives[] = { 6.0, 12.0, 24.0 };
    for (int pass = 0; pass < 2; ++pass)
    {
        auto settings = presetSettings;
        if (pass == 1)
        {
            if (settings.limTruePeak == 2)
                continue; // the preset's own mode is 4x already
            settings.limTruePeak = 2;
        }
        const auto& path = paths[static_cast<size_t>(2 * preset + pass) % paths.size()];
        auto mix = keldra::test::loadRealMix(path, 30.0, 4.0 * keldra::test::sanitizedLengthShare);
        ASSERT_EQ(mix.channels.size(), 2u) << mix.name;
        keldra::test::fadeEdges(mix.channels, mix.sampleRate, 0.01);
        const double drive = drives[static_cast<size_t>(preset + pass) % 3];
        SCOPED_TRACE(testing::Message() << vmkd::factoryPresetNames[preset] << ", true peak mode "
                                        << settings.limTruePeak << ", " << mix.name << " +" << drive << " dB");

        const auto out = keldra::test::masterAligned(settings, mix.sampleRate, keldra::test::scaledBy(mix.channels, drive));
        const double reference = keldra::test::truePeak16xDb(out) - settings.limCeiling;
        const double libebur128 = keldra::test::libebur128TruePeakDb(out, mix.sampleRate) - settings.limCeiling;
        EXPECT_LE(keldra::test::samplePeakDb(out), settings.limCeiling + 1e-4);
        EXPECT_LE(reference, settings.limTruePeak == 2 ? 0.05 : 0.2);
        if (settings.limTruePeak == 2)
        {
            EXPECT_LE(libebur128, 0.01);
        }
        testing::Test::RecordProperty("excessDb." + std::to_string(pass),
                                      std::to_string(reference) + " by 16x, " + std::to_string(libebur128) + " by libebur128");
    }
}

// Louder input never makes the master more than 0.2 LU quieter: the preset
// on two real mixes (6 s of the first and of the middle one), and at Default
// on the synthetic master as well, each driven into the chain from 0 to
// +24 dB in 4 dB steps, its integrated loudness read by libebur128 against
// the loudest of the lighter drives. (On the synthetic master, Bass Safe's
// compressor alone loses 0.25 LU between +4 and +16 dB, the limiter's
// dynamic release off or on.)
TEST_P(WholeChainAtPreset, MoreDriveNeverMakesTheMasterQuieter)
{
    const int preset = GetParam();
    const auto settings = vmkd::factoryPreset(preset).settings;
    // Not cut in the sanitizer builds: over the first second or two the
    // stages still settle from their reset, and that is not what is judged.
    const double seconds = 6.0;
    struct Material
    {
        std::string name;
        keldra::test::Planar audio;
        double sampleRate;
    };
    std::vector<Material> materials;
    if (preset == 0)
        materials.push_back({ "synthetic master", programme(6, 0.5f), rate });
    const auto paths = keldra::test::realMixPaths();
    for (size_t m : { size_t { 0 }, paths.size() / 2 })
        if (m < paths.size())
        {
            auto mix = keldra::test::loadRealMix(paths[m], 20.0, seconds);
            ASSERT_EQ(mix.channels.size(), 2u) << mix.name;
            materials.push_back({ mix.name, mix.channels, mix.sampleRate });
        }
    for (const auto& material : materials)
    {
        double loudest = -1e9;
        std::string readings;
        for (int drive = 0; drive <= 24; drive += 4)
        {
            const auto out = keldra::test::masterAligned(settings, material.sampleRate,
                                                         keldra::test::scaledBy(material.audio, drive));
            const double loudness = keldra::test::libebur128IntegratedLufs(out, material.sampleRate);
            EXPECT_GE(loudness, loudest - 0.2) << vmkd::factoryPresetNames[preset] << ", " << material.name << " at +"
                                               << drive << " dB";
            loudest = std::max(loudest, loudness);
            readings += std::to_string(loudness) + " ";
        }
        testing::Test::RecordProperty("lufs." + material.name, readings);
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, WholeChainAtPreset, testing::Range(0, vmkd::factoryPresetCount),
                         [](const testing::TestParamInfo<int>& preset) {
                             std::string name = vmkd::factoryPresetNames[preset.param];
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

} // namespace keldra::test
