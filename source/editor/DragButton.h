#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A text button that hands a file to the system's drag and drop, so that it can
    be dropped into a workstation or a file manager. The file comes from
    fileSource when the drag starts, not when the button is pressed: a press that
    never becomes a drag writes nothing. A click alone does nothing.
*/
class DragButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    /** The file to drag, made when a drag starts; a missing file starts no drag. */
    std::function<juce::File()> fileSource;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;

private:
    bool dragStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragButton)
};
