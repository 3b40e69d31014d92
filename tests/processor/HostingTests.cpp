#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

// The built plug-in binaries, loaded the way a host loads them, through the
// framework's own hosting classes.
namespace
{
struct BuiltFormat
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    juce::File bundle;
};

juce::File vst3Bundle()
{
    // .../Velmora Keldra.vst3/Contents/<arch>/Velmora Keldra.so
    return juce::File(KELDRA_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

juce::File lv2Bundle() { return juce::File(KELDRA_LV2_BINARY_DIR); }

std::vector<BuiltFormat> builtFormats()
{
    return {
        { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, vst3Bundle() },
        { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, lv2Bundle() },
    };
}

class HostedPluginTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        const auto built = builtFormats()[static_cast<size_t>(GetParam())];
        format = built.make();
        ASSERT_TRUE(built.bundle.exists()) << built.bundle.getFullPathName();

        // LV2 plug-ins are named by URI once their bundle's folder is scanned;
        // VST3 ones by their bundle path.
        auto identifier = built.bundle.getFullPathName();
        if (std::string(built.name) == "LV2")
        {
            const auto uris = format->searchPathsForPlugins(
                juce::FileSearchPath(built.bundle.getParentDirectory().getFullPathName()), false, false);
            ASSERT_EQ(uris.size(), 1) << uris.joinIntoString(", ");
            identifier = uris[0];
        }

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile(found, identifier);
        ASSERT_EQ(found.size(), 1) << built.name << " at " << built.bundle.getFullPathName();
        description = *found[0];

        juce::String error;
        instance = format->createInstanceFromDescription(description, 48000.0, 512, error);
        ASSERT_NE(instance, nullptr) << error;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// The plug-in's own parameters as the host lists them; wrappers may add a
// host bypass parameter of their own, which is not one of ours.
juce::Array<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& instance)
{
    juce::Array<juce::AudioProcessorParameter*> own;
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter())
            own.add(p);
    return own;
}
} // namespace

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

    if (std::string(builtFormats()[static_cast<size_t>(GetParam())].name) == "LV2")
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
    juce::AudioProcessorParameter* ceiling = nullptr;
    for (auto* p : ownParameters(*instance))
        if (p->getName(64) == "Lim Ceiling")
            ceiling = p;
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

INSTANTIATE_TEST_SUITE_P(BuiltBundles, HostedPluginTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::string(param.param == 0 ? "VST3" : "LV2");
                         });
