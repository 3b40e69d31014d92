#pragma once

#include "dsp/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace keldra
{

// Parameter values that a host hands over on the audio thread. An LV2 host
// owns the values of the plug-in's control ports, and the plug-in reads them
// in its run call, where setting a parameter is out of the question: that
// takes the parameter's listener lock and calls every listener, an editor's
// attachments among them, which post messages. The audio thread stores the
// value here instead; the block's settings take it at once (the processor
// reads a handed-over value before the parameter's own), and the message
// thread, or a host's thread about to save, sets the parameter to it soon
// after, which notifies the tree, the editor and the preset hand-over as any
// other change does.
class HostValueHandOver
{
public:
    explicit HostValueHandOver(juce::AudioProcessorValueTreeState& parameters);
    HostValueHandOver(const HostValueHandOver&) = delete;
    HostValueHandOver& operator=(const HostValueHandOver&) = delete;

    // Audio thread: the host's plain value for a parameter, clamped and put on
    // the parameter's grid as the parameter itself would hold it. A NaN is
    // no value and is ignored.
    void handOver(vmkd::ParameterIndex index, float plainValue) noexcept;

    // A value handed over and not yet set into its parameter. Any thread.
    bool pending(vmkd::ParameterIndex index, float& plainValue) const noexcept;

    // Sets every parameter with a pending value to it. Any thread but the
    // audio thread; settle() waits for another thread settling at the same
    // time, trySettle() (the message thread's) leaves the work to it.
    void settle();
    void trySettle();

    // Forgets the pending values, which a restored state replaces. Not
    // concurrent with handOver (an LV2 host restores outside run).
    void drop();

private:
    struct Slot
    {
        std::atomic<float> value { 0.0f };
        // Counts of values handed over and set; a value is pending while they differ.
        std::atomic<std::uint32_t> handed { 0 };
        std::atomic<std::uint32_t> settled { 0 };
    };

    void settleLocked();

    std::array<juce::RangedAudioParameter*, vmkd::parameterCount> parameters {};
    std::array<Slot, vmkd::parameterCount> slots;
    std::atomic<bool> anyHanded { false };
    std::mutex settling;
};

} // namespace keldra
