#pragma once

#include "LoudnessReport.h"

#include <nlohmann/json.hpp>

namespace keldra::render
{

// The report as the JSON object that jsonReport prints, for callers that put
// several reports into one document.
nlohmann::json reportObject(const RenderReport& report);

// One side's figures: the file, loudness, range, peaks and clipping; figures
// that cannot be measured (silence) are null.
nlohmann::json figuresObject(const SignalFigures& figures);

// A profile's verdict: every rule with what was measured and what it allows.
nlohmann::json verdictObject(const DeliveryVerdict& verdict);
nlohmann::json deliveryObject(const DeliveryReport& delivery);

} // namespace keldra::render
