/*
 * Opens and closes the dialog windows that host Panel subclasses. Each show function builds its
 * panel from a copy of the settings store and passes it to showPanelWindow, which gives ownership
 * to a non-blocking DialogWindow.
 */
#include "settings/PanelWindows.h"

#include "settings/BookmarkPanel.h"
#include "settings/SettingsPanel.h"

void showSettingsWindow (AppSettings settings, SettingsSavedCallback onSaved)
{
    showPanelWindow (std::make_unique<SettingsPanel> (std::move (settings), std::move (onSaved)),
                     "korvid settings");
}

void showShortcutWindow (AppSettings settings, Bookmark bookmark, bool edit, std::function<void()> onSaved)
{
    showPanelWindow (std::make_unique<BookmarkPanel> (std::move (settings), std::move (bookmark), edit,
                                                      std::move (onSaved)),
                     edit ? "Edit shortcut" : "Add shortcut");
}

void showPanelWindow (std::unique_ptr<Panel> panel, const juce::String& title)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colour (Panel::backgroundArgb);
    // release() moves ownership into the options' content, so the window, not this function,
    // deletes the panel.
    options.content.setOwned (panel.release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

void closePanelWindow (juce::Component& panel)
{
    // A panel that is not inside a DialogWindow has no window to close, and then nothing happens.
    if (auto* window = panel.findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}
