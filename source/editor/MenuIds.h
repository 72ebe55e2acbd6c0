#pragma once

/** The item ids of the editor's menus and of the Process pop-up. 0 is never an
    item: a pop-up reports 0 when it was dismissed.
*/
namespace MenuIds
{
    enum
    {
        home = 1, back = 2, forward = 3, reload = 4,

        addCurrentPage = 10, addShortcut = 11, noShortcuts = 12, settingsProblem = 13,

        preferences = 20, openSettingsFolder = 21, editAppearance = 22, openAppearanceFolder = 23,
        privacyPolicy = 24, licence = 25, website = 26, socialPage = 27,

        browseSamples = 30,

        undo = 100, redo = 101, cut = 102, copy = 103, paste = 104, deleteSelection = 105, trim = 106, selectAll = 107,

        normalize = 200, fadeIn = 201, fadeOut = 202, reverse = 203, silence = 204, gainDown = 205, gainUp = 206,

        // A shortcut's position in the list that the Bookmarks menu showed is added to these.
        openShortcut = 1000, editShortcut = 2000, removeShortcut = 3000
    };

    /** The Process pop-up's index; the menu bar's menus are 0 to 4. */
    constexpr int processMenu = -1;

    /** What menuItemSelected is told when the Process pop-up chose an item. */
    constexpr int processMenuDispatchIndex = 3;
}
