#pragma once

#include <string>

namespace keldra::render
{

// The tool's exit statuses. exitStatuses below gives each its meaning once,
// for --help and for the README's list.
inline constexpr int exitSuccess = 0;
inline constexpr int exitRuntimeError = 1;      // reading, writing, unusable input
inline constexpr int exitUsageError = 2;        // bad command line
inline constexpr int exitTargetUnreachable = 3; // --target or a --deliver profile lies out of reach
inline constexpr int exitBatchIncomplete = 4;   // some files of a batch failed, the others were rendered
inline constexpr int exitInputEndedEarly = 5;   // rendered, but an input held less than its header promised
inline constexpr int exitCheckFailed = 6;       // --check: a file breaks a rule of the profile

struct ExitStatus
{
    int code;
    const char* meaning;
};

inline constexpr ExitStatus exitStatuses[] = {
    { exitSuccess, "success" },
    { exitRuntimeError, "an input could not be read or used, or an output or the report could not be written" },
    { exitUsageError, "usage error: an option or a combination of them the tool cannot carry out" },
    { exitTargetUnreachable, "the --target loudness, or a --deliver profile's rules, are out of reach; nothing written" },
    { exitBatchIncomplete, "some files of a batch failed; the others were rendered" },
    { exitInputEndedEarly, "an input was cut short (it ends before its header says); what it holds was rendered" },
    { exitCheckFailed, "--check: some file breaks a rule of the --deliver profile (every file was measured)" },
};

// A failure that ends the run with a message on stderr and the given exit code.
struct RenderError
{
    int exitCode;
    std::string message;
};

} // namespace keldra::render
