#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A read-only document in a window of its own: the privacy notice or the licence. */
class PolicyPanel : public juce::Component
{
public:
    explicit PolicyPanel (const juce::String& text);

    void resized() override;

    /** Opens a new window that is not modal with the privacy notice (privacy)
        or the licence, centred on the screen. The window owns its panel, closes
        with Escape or its close button and deletes itself then.
    */
    static juce::DialogWindow& showWindow (bool privacy);

    static constexpr int width = 720;
    static constexpr int height = 500;

private:
    juce::TextEditor text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PolicyPanel)
};
