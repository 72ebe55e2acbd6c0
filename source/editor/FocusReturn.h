#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps the keyboard focus on one component across a menu's round trip.

    Clicking a menu item moves the window system's focus to the menu's own
    window. When the editor's window gets it back, JUCE hands the focus to
    whatever held it when the menu opened (the button that opened it, or a
    text field), so keys meant for the target go elsewhere. Once armed, the
    first focus that lands elsewhere in the owner's window is sent back to
    the target. Any mouse press, or a key the target leaves unused (Tab),
    disarms it: from then on the user places the focus. Message thread only.
*/
class FocusReturn : private juce::FocusChangeListener,
                    private juce::MouseListener,
                    private juce::KeyListener
{
public:
    FocusReturn (juce::Component& window, juce::Component& target);
    ~FocusReturn() override;

    /** Gives the target the focus now and, when the window's focus is away
        (in a menu's window), again once the window gets it back.
    */
    void keepOnTarget();

    /** The window calls this from its focusOfChildComponentChanged(). JUCE
        hands the focus back to a component as the window regains it, but
        tells its focus listeners only later, from the message queue; a key
        already queued behind the window's return would reach that component
        first. This call comes at once.
    */
    void windowFocusChanged();

private:
    void globalFocusChanged (juce::Component* focused) override;
    void sendBackFrom (juce::Component* focused);
    void rememberTargetAsLastFocused();
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;

    juce::Component& window;
    juce::Component& target;
    bool armed = false;

    JUCE_DECLARE_NON_COPYABLE (FocusReturn)
};
