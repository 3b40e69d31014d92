#include "HostedPlugin.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace keldra::test;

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

    HostedPlugin plugin;
    juce::PluginDescription description;
    juce::AudioPluginInstance* instance = nullptr;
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
    for (auto* p : reference.getParameters().processor.getParameters())
        expected.add(p->getName(64));

    if (GetParam() == HostedFormat::lv2)
    {
        // LV2 names parameters by URI and the framework's host lists them in
        // URI order, so only the set can be compared there.
        names.sort(false);
        expected.sort(false);
    }
    EXPECT_EQ(names, expected);

    // LV2 reports latency through an output port, read after a run.
    instance->setRateAndBufferSizeDetails(48000.0, 512);
    instance->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    instance->processBlock(buffer, midi);
    EXPECT_EQ(instance->getLatencySamples(), 224);
    instance->releaseResources();
}

TEST_P(HostedPluginTest, ProcessesABlock)
{
    instance->setRateAndBufferSizeDetails(48000.0, 512);
    instance->prepareToPlay(48000.0, 512);

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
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

    // LV2 carries parameter changes to and from the plug-in during a run, so
    // every step is followed by one block.
    instance->setRateAndBufferSizeDetails(48000.0, 512);
    instance->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    const auto runBlock = [&] {
        buffer.clear();
        instance->processBlock(buffer, midi);
    };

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

INSTANTIATE_TEST_SUITE_P(BuiltBundles, HostedPluginTest, ::testing::ValuesIn(hostedFormats()),
                         [](const ::testing::TestParamInfo<HostedFormat>& param) { return formatName(param.param); });
