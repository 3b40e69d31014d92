#pragma once

#include "LoudnessReport.h"

#include <nlohmann/json.hpp>

namespace keldra::render
{

// The report as the JSON object that jsonReport prints, for callers that put
// several reports into one document.
nlohmann::json reportObject(const RenderReport& report);

} // namespace keldra::render
