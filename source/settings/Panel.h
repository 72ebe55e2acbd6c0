#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The common body of the settings and shortcut dialogs: a dark look that stays
    the same whatever the editor's appearance file says, a message line for what
    went wrong, and a "Cancel" button that closes the window without saving.

    A panel lives inside the dialog window that owns it (see showPanelWindow).
*/
class Panel : public juce::Component
{
    // Declared first so that it outlives every child that may draw with it.
    juce::LookAndFeel_V4 lookAndFeel;

public:
    Panel();
    ~Panel() override;

    void paint (juce::Graphics& g) override;

    /** Puts a text into the message line, as it stands. */
    void showMessage (const juce::String& text);
    juce::String getMessage() const;

    static constexpr juce::uint32 backgroundArgb = 0xff111817;
    static constexpr juce::uint32 messageArgb = 0xffffc0a8;

protected:
    /** After a successful save: tells the caller, then closes the window. The
        caller's callback may close windows of its own, this one among them.
    */
    void notifyAndClose (std::function<void()> notify);

    /** Lets Escape and Return typed into the fields reach the window, so that
        Escape closes it from anywhere.
    */
    static void passEscapeToWindow (std::initializer_list<juce::TextEditor*> fields);

    /** A title label in the default typeface at height 20. */
    static void setUpTitle (juce::Label& title, const juce::String& text);

    juce::Label messageLine;
    juce::TextButton cancelButton { "Cancel" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
};
