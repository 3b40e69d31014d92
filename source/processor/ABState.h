#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <mutex>
#include <utility>
#include <vector>

namespace keldra
{

// The two A/B comparison slots. Hosts save and restore state on their own
// thread while the editor switches slots, so every operation holds the mutex.
// The parameter writes inside select only notify listeners, none of which
// takes this mutex, so holding it across them cannot deadlock.
class ABState
{
public:
    // (parameter ID, normalised value), in host parameter order.
    using Slot = std::vector<std::pair<juce::String, float>>;

    static constexpr int slotCount = 2;
    // The type of the child the slots are saved as in the state document.
    static const juce::Identifier& treeType();

    ABState();

    // Switches to slot 0 (slot <= 0) or 1; the slot left behind keeps the
    // current values, a slot never filled starts as a copy of it.
    void select(juce::AudioProcessorValueTreeState& parameters, int slot);

    // Captures the current slot and copies it over the other; no parameter moves.
    void copy(juce::AudioProcessorValueTreeState& parameters);

    int getCurrent() const;
    bool isFilled(int slot) const;
    Slot getSlot(int slot) const;

    // The saved "AB" element: captures the current slot first, so the saved
    // slot holds what is being saved.
    juce::ValueTree createStateTree(juce::AudioProcessorValueTreeState& parameters);

    // Takes the slots from a restored "AB" element (an invalid tree when the
    // document had none), after the parameters themselves have been restored.
    void restoreFromStateTree(juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& savedSlots);

private:
    static size_t slotIndex(int slot) noexcept { return slot > 0 ? 1u : 0u; }
    // With the mutex held: empties the slot, then takes every ranged
    // parameter that is not excluded.
    void captureLocked(juce::AudioProcessorValueTreeState& parameters, size_t slot);
    bool isExcluded(const juce::String& id) const { return excluded.contains(id); }

    mutable std::mutex mutex;
    juce::StringArray excluded;
    std::array<Slot, slotCount> slots;
    std::array<bool, slotCount> filled {};
    size_t current = 0;
};

} // namespace keldra
