#include "Lv2TestHost.h"
#include "SavedDocument.h"

#include "dsp/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include "support/RealMixes.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

// The built LV2 plug-in run by a host on lilv: latency, audio, the host's
// bypass, and the control ports across save and restore, whatever the host
// did before the first run or after the last.
namespace keldra::test
{
namespace
{
constexpr double rate = 48000.0;

float& control(Lv2Instance& instance, vmkd::ParameterIndex index) { return instance.control(index); }

std::vector<std::vector<float>> noise(size_t frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> sample(-0.8f, 0.8f);
    std::vector<std::vector<float>> audio(2, std::vector<float>(frames));
    for (auto& channel : audio)
        for (auto& s : channel)
            s = sample(rng);
    return audio;
}

// Values a host might set, none of them a default.
const std::vector<std::pair<vmkd::ParameterIndex, float>> hostSettings {
    { vmkd::pDeqFreq, 600.0f }, { vmkd::pCompRatio, 4.0f }, { vmkd::pLimCeiling, -0.3f }, { vmkd::pAlOn, 1.0f },
    { vmkd::pPreset, static_cast<float>(vmkd::customPresetIndex) },
};

void expectDocumentHolds(const std::string& state, const std::vector<std::pair<vmkd::ParameterIndex, float>>& values)
{
    const auto document = documentParameters(state);
    ASSERT_FALSE(document.empty()) << state;
    for (const auto& [index, value] : values)
    {
        const char* id = vmkd::parameterTable()[static_cast<size_t>(index)].id;
        ASSERT_EQ(document.count(id), 1u) << id;
        EXPECT_NEAR(document.at(id), value, 1e-6) << id;
    }
}
} // namespace

TEST(Lv2Instance, ReportsTheLatencyOfItsRateOnceActivated)
{
    Lv2World world;
    for (const auto& [sampleRate, latency] :
         { std::pair { 44100.0, 216.0f }, { 48000.0, 224.0f }, { 96000.0, 320.0f } })
    {
        Lv2Instance instance(world, sampleRate);
        ASSERT_TRUE(instance.valid());
        instance.run(0);
        EXPECT_EQ(instance.latency(), latency) << sampleRate;
    }
}

// What a host sets is in the state it saves next, even before the plug-in
// has run once (pluginval's state restoration on a fresh instance): a fresh
// instance restored from it runs with those values.
TEST(Lv2Instance, ValuesSetBeforeTheFirstRunAreRestored)
{
    Lv2World world;
    Lv2Instance saved(world, rate);
    for (const auto& [index, value] : hostSettings)
        control(saved, index) = value;
    const auto state = saved.saveState();

    Lv2Instance restored(world, rate);
    restored.restoreState(state);
    for (const auto& [index, value] : hostSettings)
        EXPECT_EQ(control(restored, index), value);
    restored.run(64);
    expectDocumentHolds(restored.saveState(), hostSettings);

    // And once it has run, the plug-in's own document holds them too.
    saved.run(64);
    expectDocumentHolds(saved.saveState(), hostSettings);
}

// A control the host moved after the plug-in last ran is newer than the
// document saved with it; the restored instance takes it.
TEST(Lv2Instance, AControlMovedAfterTheLastRunIsRestored)
{
    Lv2World world;
    Lv2Instance saved(world, rate);
    control(saved, vmkd::pDeqFreq) = 600.0f;
    saved.run(64);
    control(saved, vmkd::pDeqFreq) = 900.0f;
    const auto state = saved.saveState();

    Lv2Instance restored(world, rate);
    restored.restoreState(state);
    restored.run(64);
    expectDocumentHolds(restored.saveState(), { { vmkd::pDeqFreq, 900.0f } });
}

// A preset chosen through the host's control is applied by the plug-in,
// which cannot move the host's other controls (only its editor can). The
// document is then newer than those controls, and a restore keeps it: a
// session reopened after that choice sounds as it did, not as the older
// controls would have it.
TEST(Lv2Instance, ValuesThePluginSetItselfOutliveTheHostsOlderControls)
{
    Lv2World world;
    Lv2Instance saved(world, rate);
    saved.run(64);
    constexpr int loudMaster = 3;
    const float presetFrequency = vmkd::parameterValueOf(vmkd::factoryPreset(loudMaster).settings,
                                                         vmkd::parameterTable()[vmkd::pDeqFreq]);
    control(saved, vmkd::pPreset) = static_cast<float>(loudMaster);

    // The plug-in's message thread applies the preset within a few ticks.
    std::map<std::string, double> document;
    for (int attempt = 0; attempt < 250; ++attempt)
    {
        saved.run(64);
        document = documentParameters(saved.saveState());
        if (document["deqFreq"] == presetFrequency)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(document["deqFreq"], presetFrequency) << "the preset was never applied";
    EXPECT_EQ(control(saved, vmkd::pDeqFreq), 250.0f) << "the host's control stays where it was";

    Lv2Instance restored(world, rate);
    restored.restoreState(saved.saveState());
    restored.run(64);
    EXPECT_EQ(documentParameters(restored.saveState()), document);
}

// Sessions saved with the bundle built on the framework's wrapper carry the
// document alone and no control ports: it restores, and the host's controls,
// at their defaults, change nothing of it.
TEST(Lv2Instance, RestoresAStateSavedByTheFrameworkWrapperBundle)
{
    std::string document;
    {
        VelmoraKeldraProcessor processor;
        for (const auto& [index, value] : hostSettings)
        {
            auto* parameter = processor.getValueTreeState().getParameter(vmkd::parameterTable()[index].id);
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
        }
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        document.assign(static_cast<const char*>(block.getData()), block.getSize());
    }

    Lv2World world;
    Lv2Instance restored(world, rate);
    restored.restoreState(frameworkWrapperState(document));
    restored.run(64);
    restored.run(64);
    expectDocumentHolds(restored.saveState(), hostSettings);
}

TEST(Lv2Instance, NonFiniteControlValuesChangeNothing)
{
    Lv2World world;
    Lv2Instance instance(world, rate);
    control(instance, vmkd::pDeqFreq) = std::numeric_limits<float>::quiet_NaN();
    control(instance, vmkd::pLimCeiling) = std::numeric_limits<float>::infinity();
    auto audio = noise(4096, 3);
    instance.process(audio, 512);
    for (const auto& channel : audio)
        for (const float s : channel)
            ASSERT_TRUE(std::isfinite(s));
    // Infinity is a value, clamped to the top of the range; NaN is none.
    expectDocumentHolds(instance.saveState(), { { vmkd::pDeqFreq, 250.0f }, { vmkd::pLimCeiling, -0.1f } });
}

// The host's bypass (lv2:enabled off) plays the input through the latency
// delay, sample for sample.
TEST(Lv2Instance, HostBypassDelaysTheInputByTheLatency)
{
    Lv2World world;
    Lv2Instance instance(world, rate);
    instance.enabled() = 0.0f;
    const auto input = noise(8192, 5);
    auto output = input;
    instance.process(output, 333);
    const auto latency = static_cast<size_t>(instance.latency());
    ASSERT_EQ(latency, 224u);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
            ASSERT_EQ(output[c][i], i < latency ? 0.0f : input[c][i - latency]) << c << " " << i;
}

// Whatever block size the host runs at, longer than the plug-in's own passes
// or shorter, the output is the same, sample for sample.
TEST(Lv2Instance, OutputIsTheSameForEveryHostBlockSize)
{
    KELDRA_REQUIRE_REAL_MIXES();
    const auto mix = loadRealMix(realMixPaths().front(), 20.0, 4.0, rate);
    ASSERT_EQ(mix.channels.size(), 2u);

    Lv2World world;
    const auto render = [&](size_t blockSize) {
        Lv2Instance instance(world, rate);
        for (const auto& [index, value] : hostSettings)
            control(instance, index) = value;
        auto audio = mix.channels;
        instance.process(audio, blockSize);
        return audio;
    };
    const auto reference = render(512);
    for (const size_t blockSize : { 7u, 64u, 1000u, 1024u, 4096u })
        EXPECT_TRUE(render(blockSize) == reference) << "block size " << blockSize;
}

// run() allocates nothing and takes no lock, whatever the host changes
// between blocks: controls, the preset choice, its bypass, the block length.
TEST(Lv2Instance, RunAllocatesNothingAndTakesNoLock)
{
    Lv2World world;
    Lv2Instance instance(world, rate);
    auto audio = noise(3000, 7);
    instance.process(audio, 512);

    if (RealtimeGuard::counts())
    {
        // The guard sees the module's own locks: saving takes some.
        const RealtimeGuard probe;
        instance.saveState();
        ASSERT_GT(probe.locks(), 0u) << "the guard does not see into the plug-in module";
    }

    std::mt19937 rng(9);
    std::vector<std::vector<float>> none(2);
    const RealtimeGuard guard;
    for (int block = 0; block < 60; ++block)
    {
        control(instance, vmkd::pDeqFreq) = 200.0f + static_cast<float>(rng() % 1800);
        control(instance, vmkd::pPreset) = static_cast<float>(rng() % 13);
        control(instance, vmkd::pLimCeiling) = block % 7 == 0 ? std::numeric_limits<float>::quiet_NaN() : -1.0f;
        instance.enabled() = block % 5 == 0 ? 0.0f : 1.0f;
        const size_t lengths[] = { 0, 1, 37, 1024, 3000 };
        if (const size_t length = lengths[block % 5]; length == 0)
            instance.process(none, 1);
        else
            instance.process(audio, length);
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
}

// The host's audio thread runs the plug-in and moves its controls, the
// preset choice among them, while the host saves its state on a thread of
// its own and the plug-in's message thread applies presets: under
// ThreadSanitizer this must report nothing, and every save holds a document.
TEST(Lv2InstanceConcurrency, RunSaveAndTheMessageThreadTogether)
{
    Lv2World world;
    Lv2Instance instance(world, rate);
    std::atomic<bool> done { false };
    std::thread audio([&] {
        std::mt19937 rng(21);
        auto blocks = noise(1024, 11);
        for (int block = 0; block < 400; ++block)
        {
            control(instance, vmkd::pPreset) = static_cast<float>(rng() % 13);
            control(instance, vmkd::pDeqFreq) = 200.0f + static_cast<float>(rng() % 1800);
            control(instance, vmkd::pLimCeiling) = -3.0f + static_cast<float>(rng() % 290) * 0.01f;
            instance.process(blocks, 256);
        }
        done.store(true);
    });
    int saves = 0, withoutDocument = 0;
    while (! done.load())
    {
        if (documentParameters(instance.saveState(Lv2Instance::Ports::left)).empty())
            ++withoutDocument;
        ++saves;
    }
    audio.join();
    EXPECT_GT(saves, 0);
    EXPECT_EQ(withoutDocument, 0);
}

} // namespace keldra::test
