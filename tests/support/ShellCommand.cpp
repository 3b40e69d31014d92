/*
 * Runs a command line through the shell and returns its exit status with the text of both streams,
 * reading the pipe to its end before waiting for the process.
 */
#include "support/ShellCommand.h"

#include <cstdio>
#include <sys/wait.h>

namespace keldra::test
{

CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char chunk[4096];
    while (const auto read = std::fread(chunk, 1, sizeof(chunk), pipe))
        result.output.append(chunk, read);
    const int status = ::pclose(pipe);
    // A process ended by a signal has no exit code and reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

} // namespace keldra::test
