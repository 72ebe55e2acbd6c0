/*
 * Gives the settings and shortcut dialogs their shared body. The constructor installs a private
 * LookAndFeel_V4 with fixed colours, and every child inherits it. It also adds the message line
 * and a Cancel button that closes the enclosing dialog through closePanelWindow. Subclasses call
 * notifyAndClose after a save, passEscapeToWindow for their text fields and setUpTitle for their
 * heading.
 */
#include "settings/Panel.h"

#include "settings/PanelWindows.h"

Panel::Panel()
{
    // The dialogs keep one look of their own: a broken or odd appearance file
    // must never make the place where settings are mended unreadable.
    lookAndFeel.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff101b19));
    lookAndFeel.setColour (juce::TextEditor::textColourId, juce::Colour (0xffe6f5ee));
    lookAndFeel.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff253a33));
    lookAndFeel.setColour (juce::Label::textColourId, juce::Colour (0xffe6f5ee));
    setLookAndFeel (&lookAndFeel);

    messageLine.setColour (juce::Label::textColourId, juce::Colour (messageArgb));
    addAndMakeVisible (messageLine);

    cancelButton.onClick = [this] { closePanelWindow (*this); };
    addAndMakeVisible (cancelButton);
}

Panel::~Panel()
{
    // The member lookAndFeel is destroyed after this body runs, so the panel must stop pointing at
    // it first.
    setLookAndFeel (nullptr);
}

void Panel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundArgb));
}

void Panel::showMessage (const juce::String& text)
{
    messageLine.setText (text, juce::dontSendNotification);
}

juce::String Panel::getMessage() const
{
    return messageLine.getText();
}

void Panel::notifyAndClose (std::function<void()> notify)
{
    // The SafePointer turns null if notify deletes this panel, for example by closing its window,
    // and the second close through a dangling reference is then skipped.
    juce::Component::SafePointer<Panel> self (this);

    if (notify)
        notify();

    if (self != nullptr)
        closePanelWindow (*self);
}

void Panel::passEscapeToWindow (std::initializer_list<juce::TextEditor*> fields)
{
    // Without this, a focused TextEditor keeps Escape, and the window's Escape-to-close never
    // fires.
    for (auto* field : fields)
        field->setEscapeAndReturnKeysConsumed (false);
}

void Panel::setUpTitle (juce::Label& title, const juce::String& text)
{
    title.setText (text, juce::dontSendNotification);
    title.setFont (juce::Font (20.0f, juce::Font::plain));
}
