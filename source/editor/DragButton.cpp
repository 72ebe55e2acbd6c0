#include "editor/DragButton.h"

void DragButton::mouseDown (const juce::MouseEvent& event)
{
    dragStarted = false;
    juce::TextButton::mouseDown (event);
}

void DragButton::mouseDrag (const juce::MouseEvent& event)
{
    if (event.getDistanceFromDragStart() < dragThreshold || dragStarted || fileSource == nullptr)
        return;

    const auto file = fileSource();

    // Without a file the next movement of the same press asks again.
    if (! file.existsAsFile())
        return;

    dragStarted = true;
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ dragEntryFor (file) }, false, this, nullptr);
}

juce::String DragButton::dragEntryFor (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_BSD
    // JUCE prefixes a plain path with "file://" without escaping it, which a
    // receiver cannot decode once the name holds a space, '%' or '#'.
    return juce::URL (file).toString (false);
   #else
    return file.getFullPathName();
   #endif
}
