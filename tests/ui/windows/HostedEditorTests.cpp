#include "WindowTestSupport.h"

#include "support/HostedPlugin.h"

#include <cmath>

// The built bundles, loaded through the framework's hosting classes as a
// host loads them, open the plug-in's own editor in a real window.
namespace keldra::test
{
namespace
{
class HostedEditor : public ::testing::TestWithParam<HostedFormat>
{
};

TEST_P(HostedEditor, OpensInARealWindowStaysOpenWithAudioRunningAndCloses)
{
    HostedPlugin plugin;
    ASSERT_EQ(loadBuiltPlugin(GetParam(), plugin), "") << formatName(GetParam());
    auto* const instance = plugin.instance.get();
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

INSTANTIATE_TEST_SUITE_P(BuiltBundles, HostedEditor, ::testing::ValuesIn(hostedFormats()),
                         [](const ::testing::TestParamInfo<HostedFormat>& param) { return formatName(param.param); });

} // namespace
} // namespace keldra::test
