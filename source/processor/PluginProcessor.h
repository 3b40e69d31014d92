#pragma once

#include "dsp/MasteringChain.h"
#include "processor/ABState.h"
#include "processor/AnnouncedValues.h"
#include "processor/HostValueHandOver.h"
#include "processor/MessageThreadTeardown.h"
#include "processor/Parameters.h"
#include "processor/PublishedMeters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <mutex>

class VelmoraKeldraProcessor : public juce::AudioProcessor,
                               public juce::Timer,
                               public juce::AsyncUpdater,
                               public juce::AudioProcessorValueTreeState::Listener
{
public:
    VelmoraKeldraProcessor();
    ~VelmoraKeldraProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    // The per-block settings record, from the tree's cached values; lock- and allocation-free.
    vmkd::ChainSettings readParameters() const noexcept;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }
    const keldra::PublishedMeters& getPublishedMeters() const noexcept { return publishedMeters; }
    const vmkd::MasteringChain& getChain() const noexcept { return chain; }

    // Presets and slots (message thread).
    void setParameterValue(const char* id, float value);
    void applyFactoryPreset(int index);
    keldra::ABState& getABState() noexcept { return abState; }
    bool isUiExpanded() const noexcept { return uiExpanded.load(); }
    void setUiExpanded(bool expanded) noexcept { uiExpanded.store(expanded); }

    // Editor requests, travelling to the audio thread as atomics.
    void requestIntegratedReset() noexcept { chain.integratedResetRequest.store(true); }
    void clearClipLamps() noexcept;

    // Where a plug-in format whose host owns the parameter values (LV2's
    // control ports) hands them over on the audio thread.
    keldra::HostValueHandOver& getHostValueHandOver() noexcept { return hostValues; }

private:
    // First member, so that it goes last (see MessageThreadTeardown).
    keldra::MessageThreadTeardown teardown;
    juce::AudioProcessorValueTreeState parameters;
    keldra::AnnouncedValues announcedValues { *this };
    keldra::HostValueHandOver hostValues { parameters };
    vmkd::MasteringChain chain;
    keldra::PublishedMeters publishedMeters;
    keldra::ABState abState;
    std::atomic<bool> uiExpanded { false };
    std::atomic<bool> applyingPreset { false };
    // A restore in progress: its own writes of "preset" start no hand-over.
    std::atomic<bool> restoringState { false };
    int lastPresetIndex = 0;
    std::atomic<bool> alTargetTouched { false };
    int lastChannelCount = -1;
    std::atomic<bool> presetPending { false };
    std::atomic<int> pendingPresetIndex { 0 };

    // The tree's cached raw values, resolved once: looking an ID up per block
    // would build a juce::String, which allocates on the audio thread.
    std::array<std::atomic<float>*, vmkd::parameterCount> rawValues {};

    float rawValue(vmkd::ParameterIndex index) const noexcept;
    void takeSettingsSnapshot() noexcept;
    // The opening both block paths share: output channels without input are
    // cleared, and a block with samples takes the current settings. False
    // for an empty block, which is left as it is.
    bool beginBlock(juce::AudioBuffer<float>& buffer) noexcept;
    int findLfeChannel() const noexcept;
    int preparedChannelCount() const noexcept { return chain.numChannels; }
    void publishMeters() noexcept;

    // The thread the timer and the hand-over run on, as they last saw it.
    // Asking the framework which thread is the message thread takes a lock,
    // which parameterChanged must not do on the audio thread.
    std::atomic<juce::Thread::ThreadID> messageThread { nullptr };

    // Held by the timer's and the hand-over's preset and layout work, and by a
    // restore, which a host may run on its own thread. Those two only try it,
    // so the message thread never waits for a restore. It guards
    // lastPresetIndex and lastChannelCount.
    std::mutex presetWorkLock;

    bool takePendingPreset();
    void settleRestoredValues(const juce::ValueTree& restored);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmoraKeldraProcessor)
};
