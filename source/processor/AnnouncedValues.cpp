/*
 * Mirrors a processor's parameter values in an array of atomics, one per parameter, filled at
 * construction and updated by the listener callback. The processor must outlive this object, whose
 * destructor goes back through its parameters to stop listening.
 */
#include "processor/AnnouncedValues.h"

namespace keldra
{

AnnouncedValues::AnnouncedValues(juce::AudioProcessor& processorToWatch)
    : processor(processorToWatch),
      count(processorToWatch.getParameters().size()),
      values(std::make_unique<std::atomic<float>[]>(static_cast<size_t>(count)))
{
    for (auto* parameter : processor.getParameters())
    {
        // Stored before listening starts, so this initial value cannot overwrite a newer
        // announcement.
        values[static_cast<size_t>(parameter->getParameterIndex())].store(parameter->getValue());
        parameter->addListener(this);
    }
}

AnnouncedValues::~AnnouncedValues()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener(this);
}

float AnnouncedValues::get(const juce::AudioProcessorParameter& parameter) const noexcept
{
    const int index = parameter.getParameterIndex();
    return index >= 0 && index < count ? values[static_cast<size_t>(index)].load(std::memory_order_relaxed)
                                       : parameter.getValue();
}

void AnnouncedValues::parameterValueChanged(int parameterIndex, float newValue)
{
    if (parameterIndex >= 0 && parameterIndex < count)
        values[static_cast<size_t>(parameterIndex)].store(newValue, std::memory_order_relaxed);
}

} // namespace keldra
