#pragma once

#include "dsp/ParameterTable.h"

#include <array>
#include <string>

// The control-port values the plug-in had taken from its host when it saved
// its state, kept beside the saved document.
//
// A host saves its control ports beside the plug-in's state and, when it
// restores, sets the ports again. Each may be the newer: a port the host set
// after the plug-in last ran is newer than the document, and a parameter the
// plug-in changed itself (a preset it applied, "Custom" selected after an
// edit) is newer than the host's port, which only the editor can bring up to
// date. Restoring what was taken makes the comparison the plug-in makes on
// every run continue across the save: a port that still holds the value it
// was taken at changes nothing, and the document's value stands; one the host
// has moved since is taken, as any change of the host's.
namespace keldra::lv2
{

// NaN for a control never taken.
using TakenValues = std::array<float, vmkd::parameterCount>;

TakenValues noneTaken() noexcept;

// "symbol=value" pairs, one per control taken, separated by spaces.
std::string formatTakenControls(const TakenValues& taken);

// What formatTakenControls wrote. Unknown symbols, values that are no finite
// number and anything malformed are skipped; what cannot be read counts as
// never taken.
TakenValues parseTakenControls(const std::string& text);

} // namespace keldra::lv2
