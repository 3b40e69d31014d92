#include "processor/HostValueHandOver.h"

#include <cmath>

namespace keldra
{

HostValueHandOver::HostValueHandOver(juce::AudioProcessorValueTreeState& tree)
{
    const auto& table = vmkd::parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        parameters[i] = tree.getParameter(table[i].id);
}

void HostValueHandOver::handOver(vmkd::ParameterIndex index, float plainValue) noexcept
{
    auto* parameter = parameters[static_cast<size_t>(index)];
    if (parameter == nullptr || std::isnan(plainValue))
        return;

    // Through the parameter's own range, so that the value the block takes is
    // the one the parameter will hold once it is set.
    const float onGrid = parameter->convertFrom0to1(parameter->convertTo0to1(plainValue));
    auto& slot = slots[static_cast<size_t>(index)];
    slot.value.store(onGrid, std::memory_order_relaxed);
    slot.handed.fetch_add(1, std::memory_order_release);
    anyHanded.store(true, std::memory_order_release);
}

bool HostValueHandOver::pending(vmkd::ParameterIndex index, float& plainValue) const noexcept
{
    const auto& slot = slots[static_cast<size_t>(index)];
    if (slot.handed.load(std::memory_order_acquire) == slot.settled.load(std::memory_order_acquire))
        return false;
    plainValue = slot.value.load(std::memory_order_relaxed);
    return true;
}

void HostValueHandOver::settle()
{
    const std::lock_guard<std::mutex> lock(settling);
    settleLocked();
}

void HostValueHandOver::trySettle()
{
    const std::unique_lock<std::mutex> lock(settling, std::try_to_lock);
    if (lock.owns_lock())
        settleLocked();
}

void HostValueHandOver::settleLocked()
{
    if (! anyHanded.exchange(false, std::memory_order_acquire))
        return;

    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& slot = slots[i];
        const auto handed = slot.handed.load(std::memory_order_acquire);
        if (handed == slot.settled.load(std::memory_order_relaxed))
            continue;

        // A value handed over after the count was read is set here already
        // or stays pending for the next settling; either way the parameter
        // ends on the host's latest value.
        auto* parameter = parameters[i];
        const float normalised = parameter->convertTo0to1(slot.value.load(std::memory_order_relaxed));
        if (parameter->getValue() != normalised)
            parameter->setValueNotifyingHost(normalised);
        slot.settled.store(handed, std::memory_order_release);
    }
}

void HostValueHandOver::drop()
{
    const std::lock_guard<std::mutex> lock(settling);
    anyHanded.store(false);
    for (auto& slot : slots)
        slot.settled.store(slot.handed.load());
}

} // namespace keldra
