/*
 * Shows one legal document, read-only and word-wrapped, in a scrolling text editor with fixed dark
 * colours inside a 12-pixel margin. showWindow builds the privacy notice or the licence at the
 * moment it is called and hands a new panel to a floating window of the same background colour.
 */
#include "editor/PolicyPanel.h"

#include "core/FloatingWindow.h"
#include "editor/LegalTexts.h"

namespace
{
    const juce::Colour background (0xff111817);
    const juce::Colour foreground (0xffe6f5ee);
}

PolicyPanel::PolicyPanel (const juce::String& document)
{
    text.setMultiLine (true, true);
    text.setReadOnly (true);
    text.setScrollbarsShown (true);
    text.setColour (juce::TextEditor::backgroundColourId, background);
    text.setColour (juce::TextEditor::textColourId, foreground);
    // False sends no change message, since nothing listens for edits to a read-only document.
    text.setText (document, false);
    addAndMakeVisible (text);
    setSize (width, height);
}

void PolicyPanel::resized()
{
    text.setBounds (getLocalBounds().reduced (12));
}

// The text is built on each call, so a privacy window opened after a folder changes shows the new
// folders.
juce::DialogWindow& PolicyPanel::showWindow (bool privacy)
{
    return showFloatingWindow (privacy ? "vorquist | korvid privacy" : "vorquist | korvid license", background,
                               std::make_unique<PolicyPanel> (privacy ? LegalTexts::privacyNotice() : LegalTexts::licence()));
}
