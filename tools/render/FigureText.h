#pragma once

#include <string>

namespace keldra::render
{

// The texts of measured figures, shared by the reports, the batch table, the
// plot's title and the tool's messages, so that all of them read alike.

// "-14.0 LUFS" (one decimal); "-inf LUFS" for silence or too little audio.
std::string figureText(double value, const char* unit);

// For figures that have no "-inf" reading (a range, a ratio): "n/a" instead.
std::string measuredText(double value, const char* unit);

// One number through a printf format, or `missing` when it is not finite.
std::string formattedNumber(double value, const char* format, const char* missing = "-");

} // namespace keldra::render
