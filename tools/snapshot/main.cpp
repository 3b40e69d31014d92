// keldra-snapshot: paints the editor, or pieces of its look, into PNG files,
// headless (no display, no fonts of the machine), for looking at the design
// beside its description and for checking it in tests.

#include "EditorView.h"
#include "Gallery.h"
#include "Snapshot.h"

#include "processor/PluginProcessor.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace keldra::snapshot
{
namespace
{
// Success also covers a request for help; 1 means the picture could not be written and 2 that the
// command line was not usable.
constexpr int exitSuccess = 0;
constexpr int exitRuntimeError = 1;
constexpr int exitUsageError = 2;

// Filled directly by the parser, which also checks view and language against fixed lists; run()
// can therefore test for one value and treat the rest as the other.
struct Options
{
    bool gallery = false;
    std::string view; // "compact" or "detail"; empty for no editor
    int channels = 2;
    double demoSeconds = 0.0;
    std::string language = "en";
    std::string hover;
    std::string outputPath;
    float scale = 1.0f;
};

int write(juce::Component& view, const Options& options)
{
    // A relative path is taken from the working directory, while getChildFile() returns an
    // absolute one as it is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(options.outputPath));
    juce::String error;
    if (! writePng(view, file, options.scale, error))
    {
        std::cerr << "keldra-snapshot: " << error << '\n';
        return exitRuntimeError;
    }
    // The reported size is worked out from the scale, not read back from the file: the 960 x 760
    // gallery at scale 2 is given as 1920 x 1520.
    const auto pixels = [&options](int logical) { return juce::roundToInt(options.scale * static_cast<float>(logical)); };
    std::cout << file.getFullPathName() << ": " << pixels(view.getWidth()) << " x " << pixels(view.getHeight())
              << " pixels\n";
    return exitSuccess;
}

int run(const Options& options)
{
    // Components need JUCE's message manager, so this comes first and, as the first local, is
    // destroyed after the processors and components below.
    juce::ScopedJuceInitialiser_GUI framework;
    if (options.gallery)
    {
        // Declared before the gallery, whose controls are attached to this processor's parameter
        // tree and must be gone before it.
        VelmoraKeldraProcessor processor;
        Gallery gallery(processor.getValueTreeState());
        return write(gallery, options);
    }

    // Checked before the scene is built, so a mistyped id ends the run without playing the demo or
    // writing a picture.
    if (! options.hover.empty() && ! isKnownHintId(options.hover))
    {
        std::cerr << "keldra-snapshot: no guide text for --hover " << options.hover << '\n';
        return exitUsageError;
    }
    EditorScene scene;
    scene.detail = options.view == "detail";
    scene.channels = options.channels;
    scene.demoSeconds = options.demoSeconds;
    scene.japanese = options.language == "jp";
    scene.hoverId = juce::String(options.hover);
    EditorView editor(scene);
    return write(editor.page(), options);
}
} // namespace
} // namespace keldra::snapshot

// Parses the options, with the rules between them declared on the parser, and turns the outcome
// into an exit code.
int main(int argc, char** argv)
{
    using namespace keldra::snapshot;
    CLI::App app("Paints the Velmora Keldra editor, or pieces of its look, into PNG files, without a display.",
                 "keldra-snapshot");
    // The parser keeps references to these fields and writes into them during parse().
    Options options;
    auto* gallery = app.add_flag("--gallery", options.gallery,
                                 "the look: knob faces, knobs, buttons in every role and state, segments, toggles, "
                                 "preset box, tooltip, captions and type");
    auto* view = app.add_option("--view", options.view, "the real editor's page in this view")
                     ->check(CLI::IsMember({ "compact", "detail" }));
    gallery->excludes(view);
    // needs(view) rejects this option when it is given without --view; the default value alone
    // does not trigger it. The same holds for the other scene options.
    app.add_option("--channels", options.channels, "the layout the processor is prepared with")
        ->check(CLI::IsMember({ 1, 2, 6, 8, 10, 12 }))
        ->capture_default_str()
        ->needs(view);
    app.add_option("--demo", options.demoSeconds,
                   "first run this many seconds of the built-in demo through the processor, so the meters hold "
                   "values")
        ->check(CLI::Range(0.0, 600.0))
        ->needs(view);
    app.add_option("--language", options.language, "the guide's language")
        ->check(CLI::IsMember({ "en", "jp" }))
        ->capture_default_str()
        ->needs(view);
    app.add_option("--hover", options.hover, "the hint id whose guide text the hint bar shows")->needs(view);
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
        // exit() prints the help or the error message and returns 0 for help; the library's
        // various error codes are reduced to the one usage code.
        return app.exit(e) == 0 ? exitSuccess : exitUsageError;
    }

    // The exclusion above only forbids giving both, so giving neither has to be caught here.
    if (! options.gallery && options.view.empty())
    {
        std::cerr << "keldra-snapshot: choose what to paint (--gallery or --view)\n" << app.help();
        return exitUsageError;
    }
    return run(options);
}
