#include "support/HostedPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

namespace keldra::test
{

namespace
{
const int cycles = std::getenv("KELDRA_STRESS_CYCLES") ? std::atoi(std::getenv("KELDRA_STRESS_CYCLES")) : 600;
constexpr double sampleRates[] = { 44100.0, 48000.0, 96000.0 };

class HostStressTest : public ::testing::TestWithParam<HostedFormat>
{
};

// Automation without pause from a thread of its own, "preset" among it, as
// a host's automation lanes and its own checks send it.
class AutomationThread
{
public:
    explicit AutomationThread(juce::AudioPluginInstance& instance)
        : parameters(ownParameters(instance)), preset(hostParameterNamed(instance, "Preset"))
    {
        thread = std::thread([this] { run(); });
    }

    ~AutomationThread()
    {
        stop.store(true);
        thread.join();
    }

    bool hasPreset() const noexcept { return preset != nullptr; }

private:
    void run()
    {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        while (! stop.load())
        {
            auto* parameter = rng() % 2 == 0 ? preset : parameters[static_cast<int>(rng() % parameters.size())];
            parameter->setValueNotifyingHost(unit(rng));
            std::this_thread::yield();
        }
    }

    const juce::Array<juce::AudioProcessorParameter*> parameters;
    juce::AudioProcessorParameter* const preset;
    std::atomic<bool> stop { false };
    std::thread thread;
};

// A second instance in the same session, automated and played without pause
// on a thread of its own. Instances of one module share its message thread,
// so this one's preset hand-overs queue ahead of the first one's work there,
// as in a session with several instances; that work then still runs when the
// host re-creates the first instance.
class NeighbourInstance
{
public:
    explicit NeighbourInstance(HostedFormat format) : loadError(loadBuiltPlugin(format, plugin))
    {
        if (! loadError.empty())
            return;
        plugin.instance->setRateAndBufferSizeDetails(48000.0, 64);
        plugin.instance->prepareToPlay(48000.0, 64);
        automation = std::make_unique<AutomationThread>(*plugin.instance);
        audio = std::thread([this] {
            juce::AudioBuffer<float> buffer(2, 64);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                buffer.clear();
                plugin.instance->processBlock(buffer, midi);
            }
        });
    }

    ~NeighbourInstance()
    {
        if (! loadError.empty())
            return;
        stop.store(true);
        audio.join();
        automation.reset();
        plugin.instance->releaseResources();
    }

    HostedPlugin plugin;
    const std::string loadError;

private:
    std::unique_ptr<AutomationThread> automation;
    std::atomic<bool> stop { false };
    std::thread audio;
};
} // namespace

// A host that re-creates or re-prepares the plug-in at every rate and block
// size change (the framework's LV2 host destroys the instance there, on the
// calling thread), saves and restores its state, all while automation runs:
// nothing may crash, and the output stays finite.
TEST_P(HostStressTest, SurvivesAutomationWhileTheHostCyclesRatesBlockSizesAndState)
{
    HostedPlugin plugin;
    ASSERT_EQ(loadBuiltPlugin(GetParam(), plugin), "");
    auto& instance = *plugin.instance;
    const NeighbourInstance neighbour(GetParam());
    ASSERT_EQ(neighbour.loadError, "");

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
    juce::AudioBuffer<float> buffer(2, 1024);
    juce::MidiBuffer midi;
    juce::MemoryBlock state;
    instance.getStateInformation(state);

    AutomationThread automation(instance);
    ASSERT_TRUE(automation.hasPreset());
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const double sampleRate = sampleRates[rng() % std::size(sampleRates)];
        const int blockSize = 32 + static_cast<int>(rng() % (1024 - 32 + 1));
        instance.releaseResources();
        instance.setRateAndBufferSizeDetails(sampleRate, blockSize);
        instance.prepareToPlay(sampleRate, blockSize);

        // The state is restored and saved first and the blocks come last, so
        // that the next cycle re-creates the instance while the message thread
        // is still working on what the blocks delivered.
        instance.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        instance.getStateInformation(state);
        ASSERT_GT(state.getSize(), 8u);
        const int blocks = 2 + static_cast<int>(rng() % 4);
        for (int block = 0; block < blocks; ++block)
        {
            const int length = 1 + static_cast<int>(rng() % static_cast<unsigned>(blockSize));
            buffer.setSize(2, length, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample(c, i, noise(rng));
            instance.processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_TRUE(std::isfinite(buffer.getSample(c, i))) << "cycle " << cycle << " block " << block;
        }
    }
    instance.releaseResources();
}

INSTANTIATE_TEST_SUITE_P(BuiltBundles, HostStressTest, ::testing::ValuesIn(hostedFormats()),
                         [](const ::testing::TestParamInfo<HostedFormat>& param) { return formatName(param.param); });

} // namespace keldra::test
