#pragma once

#include <juce_core/juce_core.h>

namespace vmui
{

// A number with exactly this many decimals, for the page's readouts. A value
// that rounds to zero is written without a minus sign ("0.0", not "-0.0"),
// and one that is not finite as "-".
juce::String fixed(double value, int decimals);

} // namespace vmui
