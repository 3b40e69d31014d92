#pragma once

#include <map>
#include <string>

namespace keldra::test
{

// The processor's own document inside a saved LV2 state (the Turtle a host
// keeps): each parameter's value as the document holds it, by ID. Empty when
// the state holds no document or it does not read.
std::map<std::string, double> documentParameters(const std::string& savedState);

// A state the way the bundles built on the framework's wrapper saved it: the
// document alone, under their key and in their form, with no control ports.
std::string frameworkWrapperState(const std::string& document);

} // namespace keldra::test
