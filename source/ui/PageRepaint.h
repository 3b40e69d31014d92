#pragma once

#include "ui/PageState.h"

#include <juce_graphics/juce_graphics.h>

namespace vmui
{

// The parts of the page whose drawing differs between two page states: what
// one tick has to repaint. Each part is compared by what it shows (its texts,
// bar fractions and colours), so a level moving below a scale's floor or a
// reading changing past its last decimal repaints nothing. Another page size
// or view gives the whole page.
juce::RectangleList<int> changedAreas(const PageState& before, const PageState& after);

// Every part that a tick can change, for measuring the cost of a tick in
// which all of them did.
juce::RectangleList<int> liveAreas(const PageGeometry& geometry);

} // namespace vmui
