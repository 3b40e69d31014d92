#pragma once

#include <string>

namespace keldra::test
{

// A shell command's exit status (-1 when it did not exit) and what it wrote
// on both its streams.
struct CommandResult
{
    int status = -1;
    std::string output;
};

CommandResult runCommand(const std::string& command);

// The text quoted for the shell (it holds no single quote).
std::string shellQuoted(const std::string& text);

} // namespace keldra::test
