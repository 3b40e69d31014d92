// Painting costs of the editor's pieces, headless into software images, the
// way the editor's 24 Hz repaint meets them: one detail knob (face, value box
// and caption) and the whole gallery sheet at scale 1 and 2.

#include "snapshot/Gallery.h"

#include "processor/PluginProcessor.h"
#include "ui/Colours.h"
#include "ui/KnobFace.h"
#include "ui/Knob.h"
#include "ui/LookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
void paintRepeatedly(benchmark::State& state, juce::Component& component, float scale)
{
    juce::Image image(juce::Image::ARGB, juce::roundToInt(scale * component.getWidth()),
                      juce::roundToInt(scale * component.getHeight()), true, juce::SoftwareImageType());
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
    vmui::Knob knob(processor.getParameters(), "compThreshold", "Threshold", "", false);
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
    keldra::snapshot::Gallery gallery(processor.getParameters());
    paintRepeatedly(state, gallery, static_cast<float>(state.range(0)));
}
BENCHMARK(GalleryPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
