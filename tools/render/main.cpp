// keldra-render: the processor on a machine without a host. Reads an audio
// file (or makes the demo programme), runs it through VelmoraKeldraProcessor
// in host-sized blocks, writes the latency-compensated result and reports the
// loudness and true peak of both sides and what the stages did; optionally a
// per-block trace of the published meters, a picture of the run, a search of
// the output trim for a loudness target or a delivery profile, many files at
// once or as an album, and the checks of files as a receiver makes them.

#include "AlbumRender.h"
#include "BatchRender.h"
#include "FileCheck.h"
#include "FileRender.h"
#include "LoudnessReport.h"
#include "RenderOptions.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace keldra::render
{
namespace
{
int run(const RenderOptions& options)
{
    if (options.check)
        return checkFiles(options);
    const auto plan = planRender(options);

    // The processor's timer and asynchronous updater need a message manager; it
    // must outlive every processor, hence made before any render.
    juce::ScopedJuceInitialiser_GUI framework;
    if (options.album)
        return renderAlbum(options, plan);
    if (options.inputPaths.size() > 1)
        return renderBatch(options, plan);

    FileTask task;
    if (! options.inputPaths.empty())
        task.inputPath = options.inputPaths.front();
    task.outputPath = options.outputPath;
    task.metersPath = options.metersPath;
    task.plotPath = options.plotPath;
    const auto report = renderFile(options, plan, task);
    if (options.json)
        std::cout << jsonReport(report) << std::endl;
    else if (! options.quiet)
        printTextReport(std::cout, report);
    return report.inputCutShort ? exitInputEndedEarly : exitSuccess;
}

int runReportingErrors(const RenderOptions& options)
{
    try
    {
        return run(options);
    }
    catch (const RenderError& e)
    {
        std::cerr << "keldra-render: error: " << e.message << '\n';
        return e.exitCode;
    }
    catch (const std::exception& e)
    {
        std::cerr << "keldra-render: error: " << e.what() << '\n';
        return exitRuntimeError;
    }
}

// Whatever went to standard output (a report, the help, a listing) is the
// run's answer; when it never arrived (a full disk, a closed pipe's error) the
// run failed, whatever it wrote beside.
bool standardOutputArrived(int& error)
{
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0;
    error = errno;
    return flushed && std::ferror(stdout) == 0 && std::cout.good();
}
} // namespace
} // namespace keldra::render

int main(int argc, char** argv)
{
    using namespace keldra::render;

    // A file-size limit (ulimit -f) would kill the tool in the middle of a
    // write, leaving its temporary file and no word of why. Ignored, the write
    // fails with EFBIG and the render ends like any failed write.
    std::signal(SIGXFSZ, SIG_IGN);

    const auto commandLine = parseCommandLine(argc, argv);
    int status = commandLine.finishedWithExitCode ? *commandLine.finishedWithExitCode
                                                  : runReportingErrors(commandLine.options);
    int error = 0;
    if (! standardOutputArrived(error))
    {
        std::cerr << "keldra-render: error: cannot write to standard output: " << std::strerror(error) << '\n';
        if (status == exitSuccess || status == exitInputEndedEarly)
            status = exitRuntimeError;
    }
    return status;
}
