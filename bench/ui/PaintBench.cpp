// Painting costs of the editor's pieces, headless into software images, the
// way the editor's 24 Hz repaint meets them: one detail knob (face, value box
// and caption), the whole gallery sheet, and the real editor's page in both
// views with the demo's meter values, at scale 1 and 2.

#include "snapshot/EditorView.h"
#include "snapshot/Gallery.h"

#include "processor/PluginProcessor.h"
#include "ui/Colours.h"
#include "ui/KnobFace.h"
#include "ui/Knob.h"
#include "ui/LookAndFeel.h"
#include "ui/PageRepaint.h"

#include <benchmark/benchmark.h>

namespace
{
// A logical length in pixels at the benchmark's scale.
int pixelsAt(float scale, int logical) { return juce::roundToInt(scale * static_cast<float>(logical)); }

void paintRepeatedly(benchmark::State& state, juce::Component& component, float scale)
{
    juce::Image image(juce::Image::ARGB, pixelsAt(scale, component.getWidth()), pixelsAt(scale, component.getHeight()),
                      true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        image.clear(image.getBounds());
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        component.paintEntireComponent(g, false);
        benchmark::DoNotOptimize(image.getPixelData());
    }
}

void DetailKnobPaint(benchmark::State& state)
{
    VelmoraKeldraProcessor processor;
    vmui::LookAndFeel lookAndFeel(vmui::Colours::keldra, vmui::Colours::cream);
    vmui::Knob knob(processor.getValueTreeState(), "compThreshold", "Threshold", "", false);
    knob.setLookAndFeel(&lookAndFeel);
    knob.setSize(104, 94);
    paintRepeatedly(state, knob, static_cast<float>(state.range(0)));
    knob.setLookAndFeel(nullptr);
}
BENCHMARK(DetailKnobPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void KnobFacePaint(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    juce::Image image(juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        image.clear(image.getBounds());
        juce::Graphics g(image);
        vmui::knobs::knurledSage(g, image.getBounds().toFloat(), 0.62f, vmui::Knob::rotaryStartAngle,
                                 vmui::Knob::rotaryEndAngle, vmui::Colours::keldra, true);
        benchmark::DoNotOptimize(image.getPixelData());
    }
}
BENCHMARK(KnobFacePaint)->Arg(55)->Arg(22)->Unit(benchmark::kMicrosecond);

void GalleryPaint(benchmark::State& state)
{
    VelmoraKeldraProcessor processor;
    keldra::snapshot::Gallery gallery(processor.getValueTreeState());
    paintRepeatedly(state, gallery, static_cast<float>(state.range(0)));
}
BENCHMARK(GalleryPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

keldra::snapshot::EditorScene demoScene(bool detail)
{
    keldra::snapshot::EditorScene scene;
    scene.detail = detail;
    scene.demoSeconds = 8.0;
    return scene;
}

// The real editor's page after 8 seconds of the demo, and an image to paint
// it into at the benchmark's scale.
struct DemoPage
{
    DemoPage(benchmark::State& state, bool detail)
        : view(demoScene(detail)),
          scale(static_cast<float>(state.range(0))),
          image(juce::Image::ARGB, pixelsAt(scale, view.page().getWidth()), pixelsAt(scale, view.page().getHeight()),
                true, juce::SoftwareImageType())
    {
    }

    juce::Rectangle<int> wholePage() { return view.page().getLocalBounds(); }

    // The page, controls included, through the clip of these areas, the way
    // the window's peer paints its dirty region.
    void paint(const juce::RectangleList<int>& areas)
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        g.reduceClipRegion(areas);
        view.page().paintEntireComponent(g, false);
        benchmark::DoNotOptimize(image.getPixelData());
    }

    keldra::snapshot::EditorView view;
    const float scale;
    juce::Image image;
};

// One full paint of the page: what every tick cost while each tick
// repainted the whole editor.
void EditorPagePaint(benchmark::State& state, bool detail)
{
    DemoPage demo(state, detail);
    const juce::RectangleList<int> everything(demo.wholePage());
    for (auto _ : state)
        demo.paint(everything);
}
BENCHMARK_CAPTURE(EditorPagePaint, compact, false)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EditorPagePaint, detail, true)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One tick's repaint when every live part of the page changed at once, all
// the areas a tick may repaint: the worst case of a tick.
void EditorTickPaint(benchmark::State& state, bool detail)
{
    DemoPage demo(state, detail);
    const auto bounds = demo.wholePage();
    const auto areas = vmui::liveAreas({ bounds.getWidth(), bounds.getHeight(), detail });
    for (auto _ : state)
        demo.paint(areas);
}
BENCHMARK_CAPTURE(EditorTickPaint, compact, false)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EditorTickPaint, detail, true)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The ticks of the demo as it plays: each iteration plays one timer period
// of audio and refreshes the meters (not timed), then paints what that tick
// repaints, the parts whose drawing changed. The mean is the editor's cost
// per frame at 24 Hz.
void EditorPlayingTickPaint(benchmark::State& state, bool detail)
{
    DemoPage demo(state, detail);
    auto& editor = demo.view.getEditor();
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto before = editor.pageState();
        demo.view.advance(1.0 / 24.0);
        const auto areas = vmui::changedAreas(before, editor.pageState());
        state.ResumeTiming();
        demo.paint(areas);
    }
}
BENCHMARK_CAPTURE(EditorPlayingTickPaint, compact, false)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EditorPlayingTickPaint, detail, true)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
} // namespace
