/*
 * Holds two snapshots of normalised parameter values and moves them between the live parameters
 * and a saved tree. The live parameters are the truth for the current slot, whose stored entries
 * go stale as controls move, so select, copy and createStateTree capture it again before using it.
 * A restore reads the slots from the tree and then captures the current one from the live
 * parameters, which is why those must be restored first.
 */
#include "processor/ABState.h"

#include <cmath>

namespace keldra
{

const juce::Identifier& ABState::treeType()
{
    static const juce::Identifier type { "AB" };
    return type;
}

namespace
{
const juce::Identifier slotType { "SLOT" };
const juce::Identifier activeProperty { "active" };
const juce::Identifier indexProperty { "index" };
const juce::Identifier validProperty { "valid" };

constexpr float valueTolerance = 1.0e-6f;

// A missing property converts to 0 and a NaN compares false, so both lead to slot 0.
bool isAboveZero(const juce::var& value) { return static_cast<double>(value) > 0.0; }

// A saved entry as a normalised value: text that is no number reads as 0,
// anything else is held to 0..1 (and so fits a float).
float savedNormalisedValue(const juce::var& value)
{
    const auto number = static_cast<double>(value);
    // NaN has to be caught before the clamp: it fails both of jlimit's comparisons and would come
    // out unchanged.
    return std::isnan(number) ? 0.0f : static_cast<float>(juce::jlimit(0.0, 1.0, number));
}
} // namespace

// The internal bypass is a listening switch, not a setting to compare, so
// switching slots must never turn it on or off.
ABState::ABState() : excluded { "bypass" } {}

void ABState::captureLocked(juce::AudioProcessorValueTreeState& parameters, size_t slot)
{
    auto& entries = slots[slot];
    entries.clear();
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (! isExcluded(ranged->paramID))
                entries.emplace_back(ranged->paramID, ranged->getValue());
}

void ABState::select(juce::AudioProcessorValueTreeState& parameters, int slot)
{
    const std::lock_guard<std::mutex> lock(mutex);
    const size_t target = slotIndex(slot);
    if (target == current)
        return;

    // This has to come before the writes below, while the parameters still hold the values of the
    // slot being left.
    captureLocked(parameters, current);
    filled[current] = true;
    if (! filled[target])
    {
        // On a first switch from slot 0 to slot 1, slot 1 becomes a copy of what was just
        // captured, so the loop below has nothing to move.
        slots[target] = slots[current];
        filled[target] = true;
    }
    current = target;

    for (const auto& [id, savedValue] : slots[target])
    {
        // Restored entries carry whatever names the document had, so an id may match no parameter.
        auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr)
            continue;
        // The parameter takes only 0..1, whatever filled the slot.
        const float value = juce::jlimit(0.0f, 1.0f, savedValue);
        // Differences up to the tolerance count as equal, so 0.5 against 0.5000005 sends the host
        // no gesture or change.
        if (std::abs(parameter->getValue() - value) > valueTolerance)
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(value);
            parameter->endChangeGesture();
        }
    }
}

void ABState::copy(juce::AudioProcessorValueTreeState& parameters)
{
    const std::lock_guard<std::mutex> lock(mutex);
    captureLocked(parameters, current);
    filled[current] = true;
    const size_t other = 1 - current;
    slots[other] = slots[current];
    filled[other] = true;
}

int ABState::getCurrent() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(current);
}

bool ABState::isFilled(int slot) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return filled[slotIndex(slot)];
}

ABState::Slot ABState::getSlot(int slot) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return slots[slotIndex(slot)];
}

juce::ValueTree ABState::createStateTree(juce::AudioProcessorValueTreeState& parameters)
{
    const std::lock_guard<std::mutex> lock(mutex);
    captureLocked(parameters, current);
    filled[current] = true;

    juce::ValueTree ab(treeType());
    ab.setProperty(activeProperty, static_cast<int>(current), nullptr);
    for (size_t s = 0; s < slots.size(); ++s)
    {
        juce::ValueTree slot(slotType);
        slot.setProperty(indexProperty, static_cast<int>(s), nullptr);
        // An unfilled slot is written too, marked 0, so that after a restore it still starts as a
        // copy on its first selection.
        slot.setProperty(validProperty, filled[s] ? 1 : 0, nullptr);
        for (const auto& [id, value] : slots[s])
            slot.setProperty(juce::Identifier(id), value, nullptr);
        ab.appendChild(slot, nullptr);
    }
    return ab;
}

void ABState::restoreFromStateTree(juce::AudioProcessorValueTreeState& parameters,
                                   const juce::ValueTree& savedSlots)
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (savedSlots.isValid())
    {
        current = slotIndex(isAboveZero(savedSlots.getProperty(activeProperty)) ? 1 : 0);
        // Every child counts, whatever its type; a later one for the same slot wins.
        for (const auto& child : savedSlots)
        {
            const size_t slot = slotIndex(isAboveZero(child.getProperty(indexProperty)) ? 1 : 0);
            // Without this property the slot counts as unfilled, and select replaces its entries
            // before applying them. The current slot is marked filled again at the end.
            filled[slot] = static_cast<bool>(child.getProperty(validProperty, false));
            auto& entries = slots[slot];
            entries.clear();
            for (int i = 0; i < child.getNumProperties(); ++i)
            {
                const auto name = child.getPropertyName(i);
                // The slot's own index and valid properties sit beside the parameter values and
                // must not become entries. Excluded ids are dropped as well, so a document that
                // contains one cannot make select write it.
                if (name == indexProperty || name == validProperty || isExcluded(name.toString()))
                    continue;
                entries.emplace_back(name.toString(), savedNormalisedValue(child.getProperty(name)));
            }
        }
    }
    else
    {
        filled = { false, false };
        current = 0;
    }

    // The live values replace the current slot's saved entries; with no saved tree, slot 0 starts
    // from them.
    captureLocked(parameters, current);
    filled[current] = true;
}

} // namespace keldra
