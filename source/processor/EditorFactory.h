#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VelmoraKeldraProcessor;

namespace keldra
{

// A new editor for the processor, owned by the caller. Declared here and
// defined beside the editor (source/ui/EditorFactory.cpp), so that the
// processor opens one without knowing it; the plug-in library holds both.
juce::AudioProcessorEditor* createEditorFor(VelmoraKeldraProcessor& processor);

} // namespace keldra
