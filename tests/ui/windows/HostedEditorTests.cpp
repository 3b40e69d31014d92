#include "WindowTestSupport.h"

#include "support/HostedPlugin.h"

#include "dsp/FactoryPresets.h"
#include "processor/PluginProcessor.h"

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

// A preset chosen through the host's own control while the editor is open:
// the plug-in applies it, and the host's other controls follow. An LV2 host
// hears of what the plug-in changed itself only from its editor.
TEST_P(HostedEditor, HostControlsFollowAPresetThePluginApplies)
{
    HostedPlugin plugin;
    ASSERT_EQ(loadBuiltPlugin(GetParam(), plugin), "") << formatName(GetParam());
    auto* const instance = plugin.instance.get();
    instance->setRateAndBufferSizeDetails(48000.0, 512);
    instance->prepareToPlay(48000.0, 512);

    // The plug-in's own parameters, to read the host's values in its units:
    // an LV2 host normalises the port's range linearly, a VST3 host speaks
    // the plug-in's normalised values.
    VelmoraKeldraProcessor reference;
    const auto plainValue = [&](const char* id) {
        auto* own = reference.getValueTreeState().getParameter(id);
        const float normalised = hostParameterNamed(*instance, own->getName(64))->getValue();
        const auto& range = own->getNormalisableRange();
        return GetParam() == HostedFormat::lv2 ? range.start + normalised * (range.end - range.start)
                                               : own->convertFrom0to1(normalised);
    };

    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        AudioThread audio([&] {
            buffer.clear();
            instance->processBlock(buffer, midi);
            juce::Thread::sleep(2);
        });
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        pumpMessages(300);

        constexpr int loudMaster = 3;
        const auto& preset = vmkd::factoryPreset(loudMaster);
        hostParameterNamed(*instance, "Preset")
            ->setValueNotifyingHost(static_cast<float>(loudMaster) / static_cast<float>(vmkd::customPresetIndex));
        const auto& table = vmkd::parameterTable();
        for (int waited = 0; waited < 5000 && std::abs(plainValue("deqFreq") - 320.0f) > 0.5f; waited += 50)
            pumpMessages(50);

        for (const auto index : { vmkd::pDeqFreq, vmkd::pDeqThreshold, vmkd::pCompRatio, vmkd::pCompCrest,
                                  vmkd::pLimCeiling, vmkd::pLimLfAttack })
            EXPECT_NEAR(plainValue(table[index].id), vmkd::presetParameterValue(preset, table[index], 2), 1e-3)
                << table[index].id;
        EXPECT_NEAR(plainValue("preset"), static_cast<float>(loudMaster), 1e-3);

        editor.reset();
        pumpMessages(100);
    }
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(BuiltBundles, HostedEditor, ::testing::ValuesIn(hostedFormats()),
                         [](const ::testing::TestParamInfo<HostedFormat>& param) { return formatName(param.param); });

} // namespace
} // namespace keldra::test
