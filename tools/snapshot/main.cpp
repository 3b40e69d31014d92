// keldra-snapshot: paints pieces of the editor into PNG files, headless (no
// display, no fonts of the machine), for looking at the design beside its
// description and for checking it in tests.

#include "Gallery.h"
#include "Snapshot.h"

#include "processor/PluginProcessor.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace
{
constexpr int exitSuccess = 0;
constexpr int exitRuntimeError = 1;
constexpr int exitUsageError = 2;

struct Options
{
    bool gallery = false;
    std::string outputPath;
    float scale = 1.0f;
};

// The sheet the command line asked for, bound to the processor's parameters.
std::unique_ptr<juce::Component> makeView(const Options& options, VelmoraKeldraProcessor& processor)
{
    if (options.gallery)
        return std::make_unique<keldra::snapshot::Gallery>(processor.getParameters());
    return nullptr;
}

int run(const Options& options)
{
    juce::ScopedJuceInitialiser_GUI framework;
    VelmoraKeldraProcessor processor;
    auto view = makeView(options, processor);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(options.outputPath));
    juce::String error;
    if (! keldra::snapshot::writePng(*view, file, options.scale, error))
    {
        std::cerr << "keldra-snapshot: " << error << '\n';
        return exitRuntimeError;
    }
    std::cout << file.getFullPathName() << ": " << juce::roundToInt(options.scale * view->getWidth()) << " x "
              << juce::roundToInt(options.scale * view->getHeight()) << " pixels\n";
    return exitSuccess;
}
} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Paints pieces of the Velmora Keldra editor into PNG files, without a display.",
                 "keldra-snapshot");
    Options options;
    app.add_flag("--gallery", options.gallery,
                 "the look: knob faces, knobs, buttons in every role and state, segments, toggles, preset box, "
                 "tooltip, captions and type");
    app.add_option("-o,--output", options.outputPath, "the PNG file to write")->required();
    app.add_option("--scale", options.scale, "pixels per logical pixel (1 for the design size, 2 for HiDPI)")
        ->check(CLI::Range(0.25f, 8.0f))
        ->capture_default_str();
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        return app.exit(e) == 0 ? exitSuccess : exitUsageError;
    }

    if (! options.gallery)
    {
        std::cerr << "keldra-snapshot: choose what to paint (--gallery)\n" << app.help();
        return exitUsageError;
    }
    return run(options);
}
