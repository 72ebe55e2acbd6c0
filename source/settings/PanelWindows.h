#pragma once

#include "settings/AppSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class Panel;

/** Called after the settings were saved, with a fresh snapshot and whether the
    user asked to open the homepage now.
*/
using SettingsSavedCallback = std::function<void (const AppSettings::Snapshot&, bool openHomepage)>;

/** Opens the settings window ("korvid settings") on a copy of the store. */
void showSettingsWindow (AppSettings settings, SettingsSavedCallback onSaved);

/** Opens the window that adds a shortcut, or with edit set, changes the stored
    shortcut with the bookmark's id. The bookmark's title and url fill the fields.
*/
void showShortcutWindow (AppSettings settings, Bookmark bookmark, bool edit, std::function<void()> onSaved);

/** Shows a panel in a modal dialog window of its own that is launched without
    blocking. The window owns the panel and deletes itself and the panel when it
    closes; Escape closes it.
*/
void showPanelWindow (std::unique_ptr<Panel> panel, const juce::String& title);

/** Closes the dialog window that holds the panel, which deletes both. */
void closePanelWindow (juce::Component& panel);
