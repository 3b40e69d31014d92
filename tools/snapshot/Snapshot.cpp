/*
 * Renders a component off screen and replaces the target file only once the whole PNG has been
 * written beside it; each failure sets error and returns false.
 */
#include "Snapshot.h"

namespace keldra::snapshot
{

bool writePng(juce::Component& component, const juce::File& file, float scale, juce::String& error)
{
    const auto image = component.createComponentSnapshot(component.getLocalBounds(), true, scale);
    // A component of zero size gives no valid image.
    if (! image.isValid())
    {
        error = "nothing to paint";
        return false;
    }

    // Written beside the target first, so a failed write leaves no half file.
    juce::TemporaryFile temporary(file);
    {
        // Scoped so the file is closed before it is moved over the target.
        juce::FileOutputStream stream(temporary.getFile());
        if (! stream.openedOk())
        {
            error = "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
            return false;
        }
        if (! juce::PNGImageFormat().writeImageToStream(image, stream))
        {
            error = "cannot encode the picture";
            return false;
        }
        // Buffered bytes may fail only when flushed, so the status is read afterwards.
        stream.flush();
        if (stream.getStatus().failed())
        {
            error = "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
            return false;
        }
    }
    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + file.getFullPathName();
        return false;
    }
    return true;
}

} // namespace keldra::snapshot
