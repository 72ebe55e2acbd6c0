#include "editor/DragButton.h"

#include "core/FileDrag.h"

void DragButton::mouseDown (const juce::MouseEvent& event)
{
    dragStarted = false;
    juce::TextButton::mouseDown (event);
}

void DragButton::mouseDrag (const juce::MouseEvent& event)
{
    if (event.getDistanceFromDragStart() < FileDrag::threshold || dragStarted || fileSource == nullptr)
        return;

    const auto file = fileSource();

    // Without a file the next movement of the same press asks again.
    if (! file.existsAsFile())
        return;

    dragStarted = true;
    FileDrag::start (file, *this);
}
