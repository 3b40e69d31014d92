#include "WindowTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

// The built bundles, loaded through the framework's hosting classes as a
// host loads them, open the plug-in's own editor in a real window.
namespace keldra::test
{
namespace
{
struct Bundle
{
    const char* format;
    juce::File path;
};

// Named by path (VST3) or, once its own folder is scanned, by URI (LV2):
// nothing else installed on the machine is looked at.
std::unique_ptr<juce::AudioPluginInstance> load(const Bundle& bundle, juce::String& error)
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    auto identifier = bundle.path.getFullPathName();
    if (juce::String(bundle.format) == "VST3")
    {
        format = std::make_unique<juce::VST3PluginFormat>();
    }
    else
    {
        format = std::make_unique<juce::LV2PluginFormat>();
        const auto uris = format->searchPathsForPlugins(
            juce::FileSearchPath(bundle.path.getParentDirectory().getFullPathName()), false, false);
        identifier = uris.isEmpty() ? juce::String() : uris[0];
    }

    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile(found, identifier);
    if (found.size() != 1)
    {
        error = "found " + juce::String(found.size()) + " plug-ins for " + identifier;
        return nullptr;
    }
    return format->createInstanceFromDescription(*found[0], 48000.0, 512, error);
}

class HostedEditor : public ::testing::TestWithParam<Bundle>
{
};

TEST_P(HostedEditor, OpensInARealWindowStaysOpenWithAudioRunningAndCloses)
{
    juce::String error;
    auto instance = load(GetParam(), error);
    ASSERT_NE(instance, nullptr) << error;
    ASSERT_TRUE(instance->hasEditor());
    instance->setRateAndBufferSizeDetails(48000.0, 512);
    instance->prepareToPlay(48000.0, 512);

    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        float phase = 0.0f;
        AudioThread audio([&] {
            for (int i = 0; i < 512; ++i, phase += 0.05f)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample(c, i, 0.5f * std::sin(phase));
            instance->processBlock(buffer, midi);
            juce::Thread::sleep(5);
        });

        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->setTopLeftPosition(30, 30);
        editor->addToDesktop(0);
        editor->setVisible(true);
        pumpMessages(1000);

        // The plug-in's own editor, at its compact page size on this large
        // screen; the framework's generic one would be sized otherwise.
        EXPECT_EQ(editor->getWidth(), 1140);
        EXPECT_EQ(editor->getHeight(), 498);
        EXPECT_NE(editor->getPeer(), nullptr);
        EXPECT_GT(audio.blocks(), 10);

        editor.reset();
        pumpMessages(100);
    }
    instance->releaseResources();
}

juce::File vst3Bundle()
{
    // .../Velmora Keldra.vst3/Contents/<arch>/Velmora Keldra.so
    return juce::File(KELDRA_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

INSTANTIATE_TEST_SUITE_P(BuiltBundles, HostedEditor,
                         ::testing::Values(Bundle { "VST3", vst3Bundle() },
                                           Bundle { "LV2", juce::File(KELDRA_LV2_BINARY_DIR) }),
                         [](const auto& bundle) { return std::string(bundle.param.format); });

} // namespace
} // namespace keldra::test
