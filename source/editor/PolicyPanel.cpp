#include "editor/PolicyPanel.h"

#include "editor/LegalTexts.h"

#include <algorithm>

namespace
{
    const juce::Colour background (0xff111817);
    const juce::Colour foreground (0xffe6f5ee);

    class PolicyWindow;

    /** Owns the open document windows: they are not modal, outlive the editor
        that opened them, and whatever is still open when JUCE shuts down goes
        before the message loop does.
    */
    class OpenPolicyWindows : private juce::DeletedAtShutdown
    {
    public:
        ~OpenPolicyWindows() override    { clearSingletonInstance(); }

        PolicyWindow& add (std::unique_ptr<PolicyWindow> window)
        {
            windows.push_back (std::move (window));
            return *windows.back();
        }

        void remove (PolicyWindow* window)
        {
            windows.erase (std::remove_if (windows.begin(), windows.end(), [window] (const auto& w) { return w.get() == window; }),
                           windows.end());
        }

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (OpenPolicyWindows)

    private:
        std::vector<std::unique_ptr<PolicyWindow>> windows;
    };

    JUCE_IMPLEMENT_SINGLETON (OpenPolicyWindows)

    class PolicyWindow : public juce::DialogWindow
    {
    public:
        PolicyWindow (const juce::String& title, const juce::String& document)
            : juce::DialogWindow (title, background, true, true)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (std::make_unique<PolicyPanel> (document).release(), true);
            setResizable (true, false);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        void closeButtonPressed() override
        {
            // The window goes once the event that closed it is over.
            setVisible (false);
            juce::MessageManager::callAsync ([window = this]
            {
                if (auto* windows = OpenPolicyWindows::getInstanceWithoutCreating())
                    windows->remove (window);
            });
        }

        bool escapeKeyPressed() override
        {
            closeButtonPressed();
            return true;
        }
    };
}

PolicyPanel::PolicyPanel (const juce::String& document)
{
    text.setMultiLine (true, true);
    text.setReadOnly (true);
    text.setScrollbarsShown (true);
    text.setColour (juce::TextEditor::backgroundColourId, background);
    text.setColour (juce::TextEditor::textColourId, foreground);
    text.setText (document, false);
    addAndMakeVisible (text);
    setSize (width, height);
}

void PolicyPanel::resized()
{
    text.setBounds (getLocalBounds().reduced (12));
}

juce::DialogWindow& PolicyPanel::showWindow (bool privacy)
{
    return OpenPolicyWindows::getInstance()->add (
        std::make_unique<PolicyWindow> (privacy ? "vorquist | korvid privacy" : "vorquist | korvid license",
                                        privacy ? LegalTexts::privacyNotice() : LegalTexts::licence()));
}
