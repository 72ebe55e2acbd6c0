// The editor as the model of its own menu bar and of the Process pop-up. Every
// menu is built when it opens, so its enabled states and its shortcuts are
// those of that moment.

#include "editor/KorvidEditor.h"

#include "browser/BrowserView.h"
#include "editor/MenuIds.h"
#include "editor/PublisherLinks.h"
#include "settings/PanelWindows.h"
#include "core/DesktopLauncher.h"

namespace
{
    // Pairs a menu id and its label with the edit it runs, so one table serves both building the
    // Process pop-up and dispatching its result.
    struct ProcessItem
    {
        int id;
        const char* text;
        EditOp op;
    };

    // getMenuForIndex walks this table to add the Process items, and menuItemSelected walks it to
    // map a chosen id back to its EditOp. An entry added here is therefore both shown and handled.
    // Every entry is enabled only when the clip has samples and no take is running.
    constexpr ProcessItem processItems[] {
        { MenuIds::normalize, "Normalize",  EditOp::normalize },
        { MenuIds::fadeIn,    "Fade in",    EditOp::fadeIn },
        { MenuIds::fadeOut,   "Fade out",   EditOp::fadeOut },
        { MenuIds::reverse,   "Reverse",    EditOp::reverse },
        { MenuIds::silence,   "Silence",    EditOp::silence },
        { MenuIds::gainDown,  "Gain -3 dB", EditOp::gainMinus3dB },
        { MenuIds::gainUp,    "Gain +3 dB", EditOp::gainPlus3dB },
    };
}

// The position of each name is the topLevelMenuIndex that getMenuForIndex switches on: 0 is
// Browser, 1 is Bookmarks and so on up to 4, Settings. The order here must match those case
// labels.
juce::StringArray KorvidEditor::getMenuBarNames()
{
    return { "Browser", "Bookmarks", "Edit", "Library", "Settings" };
}

juce::PopupMenu KorvidEditor::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    // Read as the menu opens, so an item that is enabled now can be chosen after a take has
    // started; menuItemSelected checks the capture again for the Edit items.
    const auto allowed = editsAllowed (processor.getCapture().isRunning());

    switch (topLevelMenuIndex)
    {
        case 0:
            menu.addItem (MenuIds::home, "Home");
            menu.addSeparator();
            menu.addItem (MenuIds::back, "Back");
            menu.addItem (MenuIds::forward, "Forward");
            menu.addItem (MenuIds::reload, "Reload");
            break;

        case 1:
            // Bookmarks has its own builder, which also snapshots the list that the chosen ids
            // will later refer to.
            return bookmarksMenu();

        case 2:
            menu.addItem (MenuIds::undo, "Undo", allowed.undo);
            menu.addItem (MenuIds::redo, "Redo", allowed.redo);
            menu.addSeparator();
            menu.addItem (MenuIds::cut, "Cut", allowed.withSelection);
            menu.addItem (MenuIds::copy, "Copy", allowed.withSelection);
            menu.addItem (MenuIds::paste, "Paste", allowed.paste);
            menu.addItem (MenuIds::deleteSelection, "Delete selection", allowed.withSelection);
            menu.addItem (MenuIds::trim, "Trim to selection", allowed.withSelection);
            menu.addSeparator();
            menu.addItem (MenuIds::selectAll, "Select all", allowed.withClip);
            break;

        case 3:
            menu.addItem (MenuIds::browseSamples, "Browse samples...");
            break;

        case 4:
            menu.addItem (MenuIds::preferences, "Homepage, search & defaults...");
            menu.addItem (MenuIds::openSettingsFolder, "Open settings folder");
            menu.addSeparator();
            menu.addItem (MenuIds::editAppearance, "Edit live appearance config...");
            menu.addItem (MenuIds::openAppearanceFolder, "Open appearance folder");
            menu.addSeparator();
            menu.addItem (MenuIds::privacyPolicy, "Privacy policy...");
            menu.addItem (MenuIds::licence, "License (GPL)...");
            menu.addItem (MenuIds::website, PublisherLinks::websiteName);
            menu.addItem (MenuIds::socialPage, PublisherLinks::socialAccountName);
            break;

        // Not a menu bar index: showProcessMenu passes this id to reuse this builder for the
        // Process pop-up. A value equal to one of 0 to 4 would be a duplicate case label.
        case MenuIds::processMenu:
            for (const auto& item : processItems)
                menu.addItem (item.id, item.text, allowed.withClip);
            break;

        // Any other index yields an empty menu.
        default:
            break;
    }

    return menu;
}

juce::PopupMenu KorvidEditor::bookmarksMenu()
{
    const auto snapshot = settings.snapshot();
    // Kept so that shortcutItemSelected resolves an id against the list this menu showed, even if
    // the settings file changes before the user picks an item.
    menuShortcuts = snapshot.bookmarks;

    juce::PopupMenu menu, editList, removeList;
    menu.addItem (MenuIds::addCurrentPage, "Add current page...");
    menu.addItem (MenuIds::addShortcut, "Add shortcut...");
    menu.addSeparator();

    // A disabled placeholder, so the menu is not empty below its separator.
    if (menuShortcuts.empty())
        menu.addItem (MenuIds::noShortcuts, "No shortcuts yet", false);

    // Shortcut i gets three ids, one for each list: openShortcut + i, editShortcut + i and
    // removeShortcut + i. For the third shortcut, i is 2 in all three. shortcutItemSelected
    // recovers i as the remainder of the id divided by 1000.
    for (int i = 0; i < (int) menuShortcuts.size(); ++i)
    {
        const auto& title = menuShortcuts[(size_t) i].title;
        menu.addItem (MenuIds::openShortcut + i, title);
        editList.addItem (MenuIds::editShortcut + i, title);
        removeList.addItem (MenuIds::removeShortcut + i, title);
    }

    // The Edit and Remove submenus appear only when there is at least one shortcut.
    if (! menuShortcuts.empty())
    {
        menu.addSeparator();
        menu.addSubMenu ("Edit shortcut", editList);
        menu.addSubMenu ("Remove shortcut", removeList);
    }

    // A problem reported by the settings load shows as a disabled notice in the menu.
    if (snapshot.message.isNotEmpty())
        menu.addItem (MenuIds::settingsProblem, "Settings file needs attention (see Settings)", false);

    return menu;
}

void KorvidEditor::focusOfChildComponentChanged (FocusChangeType)
{
    // Called first and synchronously, so the focus can be sent back before a key queued behind the
    // window's return reaches the wrong component.
    waveformFocus.windowFocusChanged();

    if (browser != nullptr)
        browser->updateKeyFocus();
}

void KorvidEditor::menuItemSelected (int id, int)
{
    // Every id from undo through selectAll is handled as an Edit item. This relies on those ids
    // being contiguous in MenuIds.
    if (id >= MenuIds::undo && id <= MenuIds::selectAll)
    {
        // A menu opened before a take started must not edit the clip under it.
        if (! processor.getCapture().isRunning())
        {
            editMenuItemSelected (id);
            // Once the menu's window hands the focus back, the keyboard focus stays on the
            // waveform, so keys such as Space reach it after an edit.
            waveformFocus.keepOnTarget();
        }

        return;
    }

    // Process items are found by id in the same table that built the pop-up.
    for (const auto& item : processItems)
    {
        if (item.id == id)
        {
            runEdit (item.op);
            waveformFocus.keepOnTarget();
            return;
        }
    }

    // Ids from openShortcut up to 100 past removeShortcut cover the three shortcut lists. They go
    // to shortcutItemSelected, which picks the action by band.
    if (id >= MenuIds::openShortcut && id < MenuIds::removeShortcut + 100)
        return shortcutItemSelected (id);

    // The remaining fixed ids. Any id not listed is ignored.
    switch (id)
    {
        case MenuIds::home:           goHome(); break;
        case MenuIds::back:           browser->goBack(); break;
        case MenuIds::forward:        browser->goForward(); break;
        case MenuIds::reload:         browser->reload(); break;
        case MenuIds::addCurrentPage: openShortcutWindow (true); break;
        case MenuIds::addShortcut:    openShortcutWindow (false); break;
        case MenuIds::preferences:    openSettingsWindow(); break;
        case MenuIds::openSettingsFolder: openSettingsFolder(); break;
        case MenuIds::editAppearance:       openAppearance (false); break;
        case MenuIds::openAppearanceFolder: openAppearance (true); break;
        case MenuIds::privacyPolicy:  showLegal (true); break;
        case MenuIds::licence:        showLegal (false); break;
        case MenuIds::website:        juce::URL (PublisherLinks::websiteAddress).launchInDefaultBrowser(); break;
        case MenuIds::browseSamples:  openLibrary(); break;
        case MenuIds::socialPage:     juce::URL (PublisherLinks::socialAddress).launchInDefaultBrowser(); break;
        default: break;
    }
}

// Cut, paste, delete and trim run as EditOps through runEdit. Undo, redo, copy and select-all have
// their own actions.
void KorvidEditor::editMenuItemSelected (int id)
{
    switch (id)
    {
        case MenuIds::undo:            undoAction(); break;
        case MenuIds::redo:            redoAction(); break;
        case MenuIds::cut:             runEdit (EditOp::cut); break;
        case MenuIds::copy:            copyAction(); break;
        case MenuIds::paste:           runEdit (EditOp::paste); break;
        case MenuIds::deleteSelection: runEdit (EditOp::deleteSelection); break;
        case MenuIds::trim:            runEdit (EditOp::trim); break;
        case MenuIds::selectAll:       selectAllAction(); break;
        default: break;
    }
}

void KorvidEditor::shortcutItemSelected (int id)
{
    // The remainder is the position in menuShortcuts. For example, editShortcut + 2 yields
    // position 2 when the base leaves no remainder of its own.
    const auto position = id % 1000;

    // The ids name positions in the list the menu showed, not in today's file.
    if (position >= (int) menuShortcuts.size())
        return;

    // Copied, not referenced, so the calls below cannot change it by changing menuShortcuts.
    const auto entry = menuShortcuts[(size_t) position];

    // The bands are tested from the lowest up: below editShortcut means open, below removeShortcut
    // means edit, and anything else means remove.
    if (id < MenuIds::editShortcut)
    {
        openAddress (entry.url);
    }
    else if (id < MenuIds::removeShortcut)
    {
        // The shortcut window's callback may run after this editor has closed. The SafePointer
        // then reads null and the menu refresh is skipped.
        juce::Component::SafePointer<KorvidEditor> editor (this);
        showShortcutWindow (settings, entry, true, [editor]
        {
            if (editor != nullptr)
                editor->menuItemsChanged();
        });
    }
    else
    {
        // Removed by the entry's stored id, not by its position. menuItemsChanged runs even on
        // failure, so the bar's menus are rebuilt from whatever the file now holds.
        const auto removed = settings.removeShortcut (entry.id);

        if (removed.failed())
            showMessage (removed.getErrorMessage());

        menuItemsChanged();
    }
}

void KorvidEditor::openSettingsWindow()
{
    juce::Component::SafePointer<KorvidEditor> editor (this);

    // The callback receives the saved snapshot and whether the user asked to open the homepage.
    // The SafePointer covers a window that outlives this editor.
    showSettingsWindow (settings, [editor] (const AppSettings::Snapshot& saved, bool openHomepage)
    {
        if (editor == nullptr)
            return;

        editor->menuItemsChanged();
        editor->showMessage ("Preferences saved for all instances. Default sample folder applies to new instances.");

        if (openHomepage)
            editor->openAddress (saved.homepage);
    });
}

void KorvidEditor::openSettingsFolder()
{
    // The folder holding the settings file.
    const auto folder = settings.getFile().getParentDirectory();

    // The folder is created first so the desktop has something to open. If creating it fails, the
    // launcher is not called, and either failure gives the same message.
    if (folder.createDirectory().failed() || DesktopLauncher::open (folder).failed())
        showMessage ("Could not open the settings folder.");
}

void KorvidEditor::openAppearance (bool folderOnly)
{
    // The appearance file sits beside the settings file, as appearanceFileFor gives it.
    const auto file = appearanceFileFor (processor.getSettings());
    const auto ensured = Appearance::ensureAppearanceFile (file);

    // If the file cannot be created, nothing is opened and the error goes to the processor's
    // status line.
    if (ensured.failed())
    {
        processor.setStatus (ensured.getErrorMessage());
        return;
    }

    // Only a missing appearance file is worth a message: the desktop reports its own failures.
    DesktopLauncher::open (folderOnly ? file.getParentDirectory() : file);
}

void KorvidEditor::showProcessMenu()
{
    juce::Component::SafePointer<KorvidEditor> editor (this);

    // The result arrives asynchronously. A result of 0 means the menu was dismissed without a
    // choice. Chosen ids go through the same dispatch as the menu bar, and the second argument is
    // ignored there.
    getMenuForIndex (MenuIds::processMenu, "Process")
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&processButton), [editor] (int result)
        {
            if (editor != nullptr && result != 0)
                editor->menuItemSelected (result, MenuIds::processMenuDispatchIndex);
        });
}
