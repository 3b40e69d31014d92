#pragma once

#include "DeliveryVerdict.h"
#include "LoudnessMeasurement.h"
#include "RenderOptions.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace keldra::render
{

// One file of --check: what it measures as it is, and the profile's verdict.
struct FileCheck
{
    std::string file;
    int channels = 0;
    double sampleRate = 0.0;
    std::int64_t frames = 0;
    SignalFigures figures;
    std::optional<DeliveryVerdict> verdict; // with --deliver
    std::string error;                      // the file could not be read; nothing measured
};

// Reads the file to its end and measures it; judges it when given a profile.
FileCheck checkFile(const std::string& path, const DeliveryProfile* profile);

void printCheck(std::ostream& out, const FileCheck& check);
std::string checkJson(const std::vector<FileCheck>& checks, const DeliveryProfile* profile);

// --check: measures every input (side by side), prints the results and
// returns exitRuntimeError when some file could not be read, else
// exitCheckFailed when some file breaks a rule, else exitSuccess.
int checkFiles(const RenderOptions& options);

} // namespace keldra::render
