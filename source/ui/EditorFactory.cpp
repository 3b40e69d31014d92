/*
 * Creates a new editor per call and passes its ownership out.
 */
#include "processor/EditorFactory.h"

#include "ui/PluginEditor.h"

namespace keldra
{

juce::AudioProcessorEditor* createEditorFor(VelmoraKeldraProcessor& processor)
{
    return new VelmoraKeldraEditor(processor);
}

} // namespace keldra
