#pragma once

#include "settings/AppSettings.h"
#include "settings/Panel.h"
#include "settings/PanelWindows.h"

#include <memory>

/** The settings window's content: homepage, search site, restore flag, the
    default recordings folder and where the shared settings file lives.

    The fields are filled once from a snapshot; saving always goes through the
    store's locked read-modify-write, so changes made meanwhile by another
    instance are kept, and any failure stays in the message line with the
    user's text left in place.
*/
class SettingsPanel : public Panel
{
public:
    SettingsPanel (AppSettings settings, SettingsSavedCallback onSaved);
    ~SettingsPanel() override;

    void resized() override;

    static constexpr int width = 660;
    static constexpr int height = 510;

private:
    void save();
    void browseForFolder();
    void openSettingsFolder();

    AppSettings settings;
    SettingsSavedCallback onSaved;
    std::unique_ptr<juce::FileChooser> chooser;

    juce::Label title;
    juce::Label homepageCaption { {}, "Homepage" };
    juce::TextEditor homepageField;
    juce::Label searchCaption { {}, "Default search site" };
    juce::ComboBox searchSite;
    juce::ToggleButton restoreFlag { "Restore last page from saved songs" };
    juce::Label browserNote;
    juce::Label folderCaption { {}, "Default recordings folder (new instances)" };
    juce::TextEditor folderField;
    juce::TextButton browseButton { "Browse..." };
    juce::Label fileCaption { {}, "Settings file (shared by standalone and all plugin instances)" };
    juce::TextEditor fileField;
    juce::TextButton openFolderButton { "Open settings folder" };
    juce::ToggleButton openHomepageFlag { "Open homepage after saving" };
    juce::TextButton saveButton { "Save settings" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
