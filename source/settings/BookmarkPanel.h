#pragma once

#include "settings/AppSettings.h"
#include "settings/Panel.h"

#include <functional>

/** The shortcut window's content: a name and a web address, either for a new
    shortcut or for the stored one with the bookmark's id.
*/
class BookmarkPanel : public Panel
{
public:
    BookmarkPanel (AppSettings settings, Bookmark bookmark, bool edit, std::function<void()> onSaved);

    void resized() override;

    static constexpr int width = 570;
    static constexpr int height = 290;

private:
    void save();

    AppSettings settings;
    Bookmark bookmark;
    bool edit;
    std::function<void()> onSaved;

    juce::Label title;
    juce::Label nameCaption { {}, "Name" };
    juce::TextEditor nameField;
    juce::Label addressCaption { {}, "Web address" };
    juce::TextEditor addressField;
    juce::TextButton saveButton { "Save shortcut" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BookmarkPanel)
};
