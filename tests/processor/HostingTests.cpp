#include "support/HostedPlugin.h"
#include "ProcessorHarness.h"

#include "dsp/FactoryPresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace keldra::test
{

namespace
{
class HostedPluginTest : public ::testing::TestWithParam<HostedFormat>
{
protected:
    void SetUp() override
    {
        const auto error = loadBuiltPlugin(GetParam(), plugin);
        ASSERT_EQ(error, "") << formatName(GetParam());
        description = plugin.description;
        instance = plugin.instance.get();
    }

    // LV2 carries parameter changes to and from the plug-in during a run, so
    // the tests follow every step with one block.
    void prepareAt48k()
    {
        instance->setRateAndBufferSizeDetails(48000.0, 512);
        instance->prepareToPlay(48000.0, 512);
    }

    void runBlock()
    {
        buffer.clear();
        instance->processBlock(buffer, midi);
    }

    HostedPlugin plugin;
    juce::PluginDescription description;
    juce::AudioPluginInstance* instance = nullptr;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
};
} // namespace

// The search folder holds another plug-in's bundle beside ours, as every
// Linux machine with LV2 plug-ins has: ours is found by its URI all the same.
TEST(HostedLV2Plugin, IsFoundByItsUriBesideOtherPlugins)
{
    HostedPlugin plugin;
    ASSERT_EQ(loadBuiltPlugin(HostedFormat::lv2, plugin), "");
    EXPECT_TRUE(plugin.urisFound.contains(LV2SearchFolder::otherPluginUri())) << plugin.urisFound.joinIntoString(", ");
    EXPECT_TRUE(plugin.urisFound.contains(JucePlugin_LV2URI));
    EXPECT_EQ(plugin.description.fileOrIdentifier, juce::String(JucePlugin_LV2URI));
    EXPECT_EQ(plugin.instance->getName(), juce::String("Velmora Keldra"));
}

TEST_P(HostedPluginTest, LoadsWithItsNameBusesParametersAndLatency)
{
    EXPECT_EQ(description.name, juce::String("Velmora Keldra"));
    EXPECT_EQ(instance->getName(), juce::String("Velmora Keldra"));
    EXPECT_EQ(instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2);

    const auto own = ownParameters(*instance);
    juce::StringArray names;
    for (auto* p : own)
        names.add(p->getName(64));
    ASSERT_EQ(names.size(), 49) << names.joinIntoString(", ");

    VelmoraKeldraProcessor reference;
    juce::StringArray expected;
    for (auto* p : reference.getParameters())
        expected.add(p->getName(64));

    // In host order, which the LV2 bundle's control ports keep.
    EXPECT_EQ(names, expected);

    // LV2 reports latency through an output port, read after a run.
    prepareAt48k();
    runBlock();
    EXPECT_EQ(instance->getLatencySamples(), 224);
    instance->releaseResources();
}

TEST_P(HostedPluginTest, ProcessesABlock)
{
    prepareAt48k();
    double energy = 0.0;
    for (int block = 0; block < 8; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i, 0.9f * std::sin(0.05f * static_cast<float>(block * 512 + i)));
        instance->processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
                energy += buffer.getSample(c, i) * buffer.getSample(c, i);
            }
    }
    // The latency has passed: the signal came out.
    EXPECT_GT(energy, 100.0);
    instance->releaseResources();
}

TEST_P(HostedPluginTest, StateRoundTripsThroughTheHostInterface)
{
    auto* ceiling = hostParameterNamed(*instance, "Lim Ceiling");
    ASSERT_NE(ceiling, nullptr);

    prepareAt48k();

    ceiling->setValueNotifyingHost(0.5f); // -1.55 dBFS, on the parameter's grid
    runBlock();
    juce::MemoryBlock saved;
    instance->getStateInformation(saved);
    ASSERT_GT(saved.getSize(), 8u);

    ceiling->setValueNotifyingHost(0.9f);
    runBlock();
    instance->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    runBlock();
    EXPECT_NEAR(ceiling->getValue(), 0.5f, 1e-6f);
    instance->releaseResources();
}

// pluginval's state restoration on a fresh instance, before any block: each
// parameter in turn is moved and the state saved at the start restored; it
// must read its first value again. An LV2 host keeps the values in the
// control ports it saves and restores with the plug-in's own state; a host
// that knew its parameters only from what the plug-in sent during a block
// would keep the moved value.
TEST_P(HostedPluginTest, RestoringAnEarlierStateBeforeAnyBlockBringsEveryValueBack)
{
    juce::MemoryBlock original;
    instance->getStateInformation(original);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto* parameter : ownParameters(*instance))
    {
        const float before = parameter->getValue();
        parameter->setValueNotifyingHost(unit(rng));
        instance->setStateInformation(original.getData(), static_cast<int>(original.getSize()));
        EXPECT_NEAR(parameter->getValue(), before, 1e-6f) << parameter->getName(64);
    }
}

// A host's state-restoration check: switches and choices left at in-between
// normalised values, floats at random ones, then a restore; every parameter
// must read back, through the host's own interface, what it read after the
// state was first restored. Through VST3 that is exactly the value each
// parameter was saved at. (The LV2 host keeps values in its own units and
// normalises them linearly, so its reading of a skewed parameter differs.)
TEST_P(HostedPluginTest, RestoreReadsBackEverySavedValueWhateverTheHostLeft)
{
    // Our own parameters by the names the host shows, for their kinds and grids.
    VelmoraKeldraProcessor reference;
    std::map<juce::String, juce::RangedAudioParameter*> ours;
    for (auto* p : reference.getParameters())
        ours[p->getName(64)] = dynamic_cast<juce::RangedAudioParameter*>(p);

    prepareAt48k();
    const auto own = ownParameters(*instance);
    const auto readBack = [&] {
        std::vector<float> values;
        for (auto* p : own)
            values.push_back(p->getValue());
        return values;
    };
    const auto restore = [&](const juce::MemoryBlock& state) {
        instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        runBlock();
    };

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const float inBetween : { 0.31f, 0.69f })
    {
        SCOPED_TRACE(inBetween);
        // Random values on each parameter's grid, which a state can carry,
        // with "Custom" selected: a factory preset would not match them, and
        // the plug-in would select "Custom" itself.
        std::vector<float> chosen;
        for (auto* p : own)
        {
            auto* ranged = ours.at(p->getName(64));
            const float plain = ranged->paramID == "preset" ? static_cast<float>(vmkd::customPresetIndex)
                                                             : ranged->convertFrom0to1(unit(rng));
            chosen.push_back(ranged->convertTo0to1(plain));
            p->setValueNotifyingHost(chosen.back());
        }
        runBlock();
        juce::MemoryBlock state;
        instance->getStateInformation(state);
        restore(state);
        const auto saved = readBack();
        if (GetParam() == HostedFormat::vst3)
        {
            EXPECT_EQ(saved, chosen);
        }

        for (auto* p : own)
        {
            const auto* ranged = ours.at(p->getName(64));
            p->setValueNotifyingHost(ranged->isBoolean() || ranged->isDiscrete() ? inBetween : unit(rng));
        }
        runBlock();
        restore(state);

        const auto restored = readBack();
        for (size_t i = 0; i < restored.size(); ++i)
            EXPECT_EQ(restored[i], saved[i]) << own[static_cast<int>(i)]->getName(64);
    }
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(BuiltBundles, HostedPluginTest, ::testing::ValuesIn(hostedFormats()),
                         [](const ::testing::TestParamInfo<HostedFormat>& param) { return formatName(param.param); });

} // namespace keldra::test
