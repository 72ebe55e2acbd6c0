#include "core/FileDrag.h"

namespace FileDrag
{
    juce::String entryFor (const juce::File& file)
    {
       #if JUCE_LINUX || JUCE_BSD
        // JUCE prefixes a plain path with "file://" without escaping it, which a
        // receiver cannot decode once the name holds a space, '%' or '#'.
        return juce::URL (file).toString (false);
       #else
        return file.getFullPathName();
       #endif
    }

    void start (const juce::File& file, juce::Component& source)
    {
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ entryFor (file) }, false, &source, nullptr);
    }
}
