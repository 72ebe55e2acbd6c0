#include "editor/FocusReturn.h"

FocusReturn::FocusReturn (juce::Component& windowToWatch, juce::Component& targetToKeep)
    : window (windowToWatch), target (targetToKeep)
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.addFocusChangeListener (this);
    desktop.addGlobalMouseListener (this);
    target.addKeyListener (this);
}

FocusReturn::~FocusReturn()
{
    target.removeKeyListener (this);
    auto& desktop = juce::Desktop::getInstance();
    desktop.removeGlobalMouseListener (this);
    desktop.removeFocusChangeListener (this);
}

void FocusReturn::keepOnTarget()
{
    // The window's return may come before or after this grab, depending on
    // when the window manager and the menu's window had their say.
    armed = true;
    target.grabKeyboardFocus();
    rememberTargetAsLastFocused();
}

void FocusReturn::rememberTargetAsLastFocused()
{
    // The grab moves the window system's focus back at once, but JUCE learns
    // of it only when the focus event comes round, and then gives the focus to
    // the component it recorded when the window lost it (the address bar, say)
    // without telling the window: a key queued behind that event would reach
    // it. Record the target as that component now.
    auto* peer = target.getPeer();

    if (peer != nullptr && peer->isFocused() && target.hasKeyboardFocus (false))
    {
        peer->handleFocusLoss();
        peer->handleFocusGain();
    }
}

void FocusReturn::windowFocusChanged()
{
    sendBackFrom (juce::Component::getCurrentlyFocusedComponent());
}

void FocusReturn::globalFocusChanged (juce::Component* focused)
{
    sendBackFrom (focused);
}

void FocusReturn::sendBackFrom (juce::Component* focused)
{
    // The focus this very grab reported, or one in another window (a dialog
    // the action opened), is not the window's return: stay armed for that.
    if (! armed || focused == nullptr || focused == &target || ! window.isParentOf (focused))
        return;

    armed = false;

    if (target.isShowing())
        target.grabKeyboardFocus();
}

void FocusReturn::mouseDown (const juce::MouseEvent&)
{
    armed = false;
}

bool FocusReturn::keyPressed (const juce::KeyPress&, juce::Component*)
{
    armed = false;
    return false;
}
