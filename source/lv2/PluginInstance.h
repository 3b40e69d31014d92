#pragma once

#include "lv2/PortLayout.h"
#include "lv2/TakenControls.h"
#include "processor/PluginProcessor.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace juce
{
class MessageThread;
}

namespace keldra::lv2
{

// One LV2 instance of the plug-in: the processor, driven through the LV2 C
// interface. The host owns the parameter values in its control ports; each
// run takes the ones that changed since the last (see HostValueHandOver and
// TakenControls). The framework's message loop runs on a thread of its own
// until an editor opens and the host's interface thread takes it over.
class PluginInstance
{
public:
    PluginInstance(double sampleRate, const LV2_Feature* const* features);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // The LV2 calls; see lv2/core/lv2.h and lv2/state/state.h for their threads.
    void connect(std::uint32_t port, void* data) noexcept;
    void activate();
    void run(std::uint32_t frames) noexcept;
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    VelmoraKeldraProcessor& getProcessor() noexcept { return *processor; }

    // The host's value of a control as the last run took it; NaN before the
    // host's value is known.
    float takenControl(vmkd::ParameterIndex index) const noexcept;

    // Processed at most this many frames at a time, through a buffer of the
    // instance's own, so that no port buffer aliasing another matters.
    static constexpr int framesPerPass = 1024;

private:
    void takeControls() noexcept;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Started by the first instance, stopped with the last.
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
    std::unique_ptr<VelmoraKeldraProcessor> processor;

    const LV2_URID_Map* map = nullptr;
    LV2_URID stateKey = 0, takenControlsKey = 0, atomString = 0;

    std::array<const float*, vmkd::parameterCount> controls {};
    std::array<std::atomic<float>, vmkd::parameterCount> taken;
    // A state saved before the host owned control ports (the bundles built
    // on the framework's wrapper): the next run takes the ports as they are,
    // without changing what the state restored.
    std::atomic<bool> adoptControls { false };
    const float* enabled = nullptr;
    float* latency = nullptr;
    std::array<const float*, stereoChannels> inputs {};
    std::array<float*, stereoChannels> outputs {};

    juce::AudioBuffer<float> pass;
    juce::MidiBuffer noMidi;
};

} // namespace keldra::lv2
