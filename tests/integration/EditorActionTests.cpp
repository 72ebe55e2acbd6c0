// The editor's menus and controls on the test display, used as a user does:
// clicks and keys through the X server; the menus' structure read from the
// model that the menu bar shows.

#include "browser/BrowserView.h"
#include "editor/MenuIds.h"
#include "editor/PublisherLinks.h"
#include "library/SampleMetadata.h"
#include "support/BrowserTestSupport.h"
#include "support/DesktopInput.h"
#include "support/EditorActionSupport.h"
#include "support/TestPointer.h"
#include "support/TestFiles.h"

using namespace testing_support;

namespace
{
    // One menu entry as the iterator reports it; subMenu points into the menu it was read from, so
    // an Item must not outlive that menu.
    struct Item
    {
        int id;
        juce::String text;
        bool enabled;
        bool separator;
        const juce::PopupMenu* subMenu;
    };

    // Walks only the top level; submenus are reached through subMenuNamed.
    std::vector<Item> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.push_back ({ item.itemID, item.text, item.isEnabled, item.isSeparator, item.subMenu.get() });
        }

        return items;
    }

    /** "id text" per item, "-" for a separator, "(disabled)" after a disabled item,
        "> text" for a submenu: the menu as a user reads it.
    */
    juce::StringArray describe (const juce::PopupMenu& menu)
    {
        juce::StringArray lines;

        for (const auto& item : itemsOf (menu))
        {
            // Separators are checked first and submenus next, so a submenu line shows neither its
            // id nor whether it is enabled.
            if (item.separator)
                lines.add ("-");
            else if (item.subMenu != nullptr)
                lines.add ("> " + item.text);
            else
                lines.add (juce::String (item.id) + " " + item.text + (item.enabled ? "" : " (disabled)"));
        }

        return lines;
    }

    // Returns the first submenu with that text, or nullptr; the pointer stays valid only while
    // menu lives.
    const juce::PopupMenu* subMenuNamed (const juce::PopupMenu& menu, const juce::String& name)
    {
        for (const auto& item : itemsOf (menu))
            if (item.subMenu != nullptr && item.text == name)
                return item.subMenu;

        return nullptr;
    }

    // Any modal component counts, so an open popup menu and an alert window both make this true.
    bool anyMenuShowing()
    {
        return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
    }

    /** Clicks the item of the open menu, as a user chooses it with the mouse. */
    void clickItem (const juce::PopupMenu& menu, int id)
    {
        // The item's place in the flattened list is used as the index of its child component in
        // the open menu window, so the menu passed in must be the one on screen.
        const auto items = itemsOf (menu);
        const auto found = std::find_if (items.begin(), items.end(), [id] (const Item& item) { return item.id == id; });
        auto* window = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        ASSERT_NE (found, items.end());
        ASSERT_NE (window, nullptr);
        auto* itemComponent = window->getChildComponent (static_cast<int> (found - items.begin()));
        ASSERT_NE (itemComponent, nullptr);
        // A menu ignores a release in its first 250 ms (the click that opened
        // it); a user's eye takes longer than that to find the item.
        desktop::settle (300);
        desktop::click (*itemComponent);
    }
}

class EditorActions : public EditorWithClip
{
protected:
    // The base setup runs first, then the editor is opened, so each test starts with its clip in a
    // showing editor.
    void SetUp() override
    {
        EditorWithClip::SetUp();
        open();
    }

    // Builds a new menu model on every call, so it reflects the settings and processor state at
    // that moment.
    juce::PopupMenu menu (int index)  { return editor().getMenuForIndex (index, {}); }

    // These return functions rather than values, so becomes can read the current text again until
    // it matches.
    std::function<juce::String()> addressBarText()  { return [this] { return editor().addressBar.getText(); }; }
    std::function<juce::String()> messageText()     { return [this] { return editor().messageLabel.getText(); }; }
    std::function<int()> length()                   { return [this] { return clip().getLength(); }; }

    // Counts WAV files directly in the sample folder, not in subfolders; an edit that is saved
    // adds one.
    int wavCount() const  { return folder.findChildFiles (juce::File::findFiles, false, "*.wav").size(); }

    /** Plays the preview as a host would: blocks of audio rendered by the processor. */
    void renderBlocks (int count)
    {
        // Each call hands the processor one 512-frame stereo block, moving the preview forward by
        // one block.
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        for (int i = 0; i < count; ++i)
            processor->processBlock (block, midi);
    }
};

//==============================================================================
TEST_F (EditorActions, TheBookmarksMenuListsTheShortcutsTheSettingsHoldNow)
{
    // Menu indices follow the menu bar names: Browser 0, Bookmarks 1, Edit 2, Library 3, Settings
    // 4.
    EXPECT_EQ (editor().getMenuBarNames(), juce::StringArray ({ "Browser", "Bookmarks", "Edit", "Library", "Settings" }));
    EXPECT_EQ (describe (menu (1)), juce::StringArray ({ "10 Add current page...", "11 Add shortcut...", "-",
                                                         "12 No shortcuts yet (disabled)" }));

    // The shown ids are 1000 on for opening, 2000 on for editing and 3000 on for removing, in the
    // order the shortcuts were stored.
    for (auto* title : { "One", "Two", "Three" })
        ASSERT_TRUE (settings.store.addShortcut (title, server.url (juce::String ("/") + title)).wasOk());

    const auto bookmarks = menu (1);
    EXPECT_EQ (describe (bookmarks), juce::StringArray ({ "10 Add current page...", "11 Add shortcut...", "-",
                                                          "1000 One", "1001 Two", "1002 Three", "-",
                                                          "> Edit shortcut", "> Remove shortcut" }));
    ASSERT_NE (subMenuNamed (bookmarks, "Edit shortcut"), nullptr);
    ASSERT_NE (subMenuNamed (bookmarks, "Remove shortcut"), nullptr);
    EXPECT_EQ (describe (*subMenuNamed (bookmarks, "Edit shortcut")), juce::StringArray ({ "2000 One", "2001 Two", "2002 Three" }));
    EXPECT_EQ (describe (*subMenuNamed (bookmarks, "Remove shortcut")), juce::StringArray ({ "3000 One", "3001 Two", "3002 Three" }));

    // A shortcut chosen from the menu opens the address the menu showed.
    editor().menuItemSelected (1001, 1);
    EXPECT_EQ (editor().addressBar.getText(), server.url ("/Two"));

    // Another instance removes every shortcut; Remove in this menu then says so.
    const AppSettings otherInstance (settings.file);

    for (const auto& shortcut : otherInstance.snapshot().bookmarks)
        ASSERT_TRUE (otherInstance.removeShortcut (shortcut.id).wasOk());

    // 3002 was the third shortcut in the menu last built; it is gone from the file, so the editor
    // reports it as already removed.
    editor().menuItemSelected (3002, 1);
    EXPECT_EQ (editor().messageLabel.getText(), "This shortcut has already been removed.");
    EXPECT_TRUE (describe (menu (1)).contains ("12 No shortcuts yet (disabled)"));
    // The rebuilt menu above no longer holds 3002, so this selection finds nothing to act on.
    editor().menuItemSelected (3002, 1);  // no longer in the list the menu showed: nothing happens

    // A settings file that cannot be read still gives a menu, with the problem line.
    ASSERT_TRUE (settings.file.replaceWithText ("{ not json"));
    EXPECT_EQ (describe (menu (1)), juce::StringArray ({ "10 Add current page...", "11 Add shortcut...", "-",
                                                         "12 No shortcuts yet (disabled)",
                                                         "13 Settings file needs attention (see Settings) (disabled)" }));
}

TEST_F (EditorActions, EditAndProcessItemsAreDisabledWhileACaptureRunsAndAnOpenMenuDoesNothingThen)
{
    // A selection enables Cut, Copy, Delete and Trim; with nothing copied and no edits yet, Paste,
    // Undo and Redo stay disabled.
    processor->setSelection (1000, 2000);
    EXPECT_EQ (describe (menu (2)), juce::StringArray ({ "100 Undo (disabled)", "101 Redo (disabled)", "-",
                                                         "102 Cut", "103 Copy", "104 Paste (disabled)",
                                                         "105 Delete selection", "106 Trim to selection", "-",
                                                         "107 Select all" }));

    // The Edit menu is opened on screen, then a take starts, then Cut is chosen.
    editor().menuBar.showMenu (2);
    ASSERT_TRUE (runUntil (anyMenuShowing));
    startTake();
    const auto revision = clip().revision;
    const auto status = processor->getStatusText();
    desktop::pressKeys ("Down");
    desktop::pressKeys ("Return");
    ASSERT_TRUE (runUntil ([] { return ! anyMenuShowing(); }));
    EXPECT_EQ (clip().revision, revision);
    EXPECT_EQ (processor->getStatusText(), status);

    // Rebuilt during the take, every item of the Edit and Process menus that is not a separator is
    // disabled.
    for (auto index : { 2, MenuIds::processMenu })
        for (const auto& item : itemsOf (menu (index)))
            EXPECT_FALSE (item.enabled && ! item.separator) << item.text;

    // The Process items leave the refusal to the processor.
    editor().menuItemSelected (MenuIds::reverse, MenuIds::processMenuDispatchIndex);
    EXPECT_EQ (processor->getStatusText(), "Stop recording before editing.");
    EXPECT_EQ (clip().revision, revision);
}

TEST_F (EditorActions, ADismissedProcessPopupChangesNothing)
{
    // The Process popup's ids run from 200 to 206.
    EXPECT_EQ (describe (menu (MenuIds::processMenu)),
               juce::StringArray ({ "200 Normalize", "201 Fade in", "202 Fade out", "203 Reverse", "204 Silence",
                                    "205 Gain -3 dB", "206 Gain +3 dB" }));
    const auto revision = clip().revision;
    const auto files = wavCount();

    desktop::click (editor().processButton);
    ASSERT_TRUE (runUntil (anyMenuShowing));
    desktop::screenshot (editor(), "editor-process-popup");
    // Escape closes the popup without choosing, so neither a new revision nor a new WAV may
    // appear.
    desktop::pressKeys ("Escape");
    ASSERT_TRUE (runUntil ([] { return ! anyMenuShowing(); }));
    desktop::settle();
    EXPECT_EQ (clip().revision, revision);
    EXPECT_EQ (wavCount(), files);

    // Chosen for real, an item runs its edit and saves it.
    desktop::click (editor().processButton);
    ASSERT_TRUE (runUntil (anyMenuShowing));
    desktop::pressKeys ("Down");
    // Down and Return choose an item for real; it edits the clip and saves it as one more WAV in
    // the folder.
    desktop::pressKeys ("Return");
    ASSERT_TRUE (runUntil ([&] { return clip().revision != revision; }));
    EXPECT_EQ (wavCount(), files + 1);
}

TEST_F (EditorActions, EditKeysWorkRightAfterAnEditChosenFromAMenu)
{
    // As a new user works: select in the waveform, then edit from a menu and
    // go on with the keys at once, without clicking the waveform again.
    const auto chooseFromProcess = [&] (int id)
    {
        // The items are read before the popup opens, so clickItem can map the id to a row of the
        // window that is about to show.
        const auto items = menu (MenuIds::processMenu);
        desktop::click (editor().processButton);
        ASSERT_TRUE (runUntil (anyMenuShowing));
        clickItem (items, id);
        ASSERT_TRUE (runUntil ([] { return ! anyMenuShowing(); }));
    };

    // Clicking the waveform gives it the focus, as a user's selection there would.
    desktop::click (editor().waveEditor);
    processor->setSelection (0, 12000);
    // Buffers are compared by identity: an edit makes a new buffer and undo brings back this very
    // one.
    const auto original = clip().buffer;

    chooseFromProcess (MenuIds::silence);
    ASSERT_TRUE (runUntil ([&] { return clip().buffer != original; }));
    // Sample 100 lies inside the silenced range 0 to 12000.
    ASSERT_EQ (clip().buffer->getSample (0, 100), 0.0f);

    desktop::pressKeys ("ctrl+z");
    EXPECT_TRUE (runUntil ([&] { return clip().buffer == original; })) << "Ctrl+Z undoes the edit at once";

    // Return reopens no menu, and Delete deletes the selection.
    desktop::pressKeys ("Return");
    desktop::settle();
    EXPECT_FALSE (anyMenuShowing());
    desktop::pressKeys ("Delete");
    // Delete removes the 12000 selected frames.
    EXPECT_TRUE (runUntil ([&] { return clip().getLength() == clipFrames - 12000; }));

    // The same after an edit from the menu bar's Edit menu.
    desktop::pressKeys ("ctrl+z");
    ASSERT_TRUE (runUntil ([&] { return clip().buffer == original; }));
    processor->setSelection (0, 6000);
    // Clicking the address bar takes the focus from the waveform first, so the menu edit must hand
    // the keys back to it.
    desktop::click (editor().addressBar);
    const auto editItems = menu (2);
    editor().menuBar.showMenu (2);
    ASSERT_TRUE (runUntil (anyMenuShowing));
    clickItem (editItems, MenuIds::deleteSelection);
    ASSERT_TRUE (runUntil ([&] { return clip().getLength() == clipFrames - 6000; }));
    // The Edit menu's items lie over the page, so the pointer rests on the
    // page now: the keys still belong to the waveform.
    ASSERT_TRUE (processor->getOrCreateBrowserView().getScreenBounds().contains (juce::Desktop::getMousePosition()));
    desktop::pressKeys ("ctrl+z");
    EXPECT_TRUE (runUntil ([&] { return clip().buffer == original; })) << "Ctrl+Z undoes the edit from the menu bar";
}

TEST_F (EditorActions, OpenAppearanceFolderCreatesTheAppearanceFileFirst)
{
    // The appearance file lives next to the settings file; it is deleted first so its creation can
    // be seen.
    const auto appearanceFile = settings.file.getSiblingFile ("appearance.json");
    appearanceFile.deleteFile();
    // 4 is the Settings menu's index in the menu bar.
    editor().menuItemSelected (MenuIds::openAppearanceFolder, 4);
    EXPECT_TRUE (appearanceFile.existsAsFile());
}

//==============================================================================
TEST_F (EditorActions, TheAddressBarSearchesWithTheConfiguredProviderOrSaysWhatItNeeds)
{
    // The search site's name answers with this machine while tests run, so
    // the search fails at once, and never leaves it.
    ASSERT_TRUE (desktop::focus (editor().addressBar));
    // Ctrl+A selects whatever is in the field, so the typed text replaces it.
    desktop::pressKeys ("ctrl+a");
    desktop::typeText ("kittens");
    EXPECT_TRUE (becomes (addressBarText(), "kittens"));
    desktop::pressKeys ("Return");
    // The typed words go to the configured search provider as its query.
    EXPECT_TRUE (becomes ([this] { return processor->getOrCreateBrowserView().getCurrentUrl(); },
                          "https://duckduckgo.com/?q=kittens"));

    desktop::pressKeys ("ctrl+a");
    desktop::pressKeys ("BackSpace");
    EXPECT_TRUE (becomes (addressBarText(), ""));
    // An empty field with Go gives the hint and leaves the field empty.
    desktop::click (editor().goButton);
    EXPECT_TRUE (becomes (messageText(), "Enter a search or valid http:// / https:// address."));
    EXPECT_EQ (editor().addressBar.getText(), "");
}

TEST_F (EditorActions, ALateFailureOfAPageLeavesWhatTheUserTypedAndReadSince)
{
    auto& view = processor->getOrCreateBrowserView();
    // Waits up to 60 s for the fixture's start page to be shown before anything is typed.
    ASSERT_TRUE (runUntil ([&] { return view.getDocumentTitle() == "korvid test page"; }, 60000));

    // A page that fails only when the test lets it: after the user has moved on.
    server.holdThenDrop ("/slow.html");
    ASSERT_TRUE (desktop::focus (editor().addressBar));
    desktop::pressKeys ("ctrl+a");
    desktop::typeText (server.url ("/slow.html"));
    desktop::pressKeys ("Return");
    // Waits until the request has reached the server, so the user moves on while the load is still
    // pending.
    ASSERT_TRUE (runUntil ([&] { return server.requestsFor ("/slow.html") > 0; }, 30000));

    // The user clears the address, sends nothing, reads the answer and types anew.
    desktop::pressKeys ("ctrl+a");
    desktop::pressKeys ("BackSpace");
    EXPECT_TRUE (becomes (addressBarText(), ""));
    desktop::click (editor().goButton);
    EXPECT_TRUE (becomes (messageText(), "Enter a search or valid http:// / https:// address."));
    ASSERT_TRUE (desktop::focus (editor().addressBar));
    desktop::typeText ("kitt");
    EXPECT_TRUE (becomes (addressBarText(), "kitt"));

    // The page fails now; the engine's own page about the failure replaces it.
    server.release ("/slow.html");
    // The title changes once the engine's failure page replaces the start page.
    ASSERT_TRUE (runUntil ([&] { return view.getDocumentTitle() != "korvid test page"; }, 30000));
    desktop::screenshot (editor(), "editor-late-failure");
    // The late failure overwrites neither what the user typed since nor the message they read.
    EXPECT_EQ (editor().addressBar.getText(), "kitt");
    EXPECT_EQ (editor().messageLabel.getText(), "Enter a search or valid http:// / https:// address.");
    EXPECT_EQ (processor->getCurrentUrl(), server.url ("/slow.html")) << "the page's address is still known";

    // The next page the user opens is reported as ever.
    desktop::pressKeys ("ctrl+a");
    desktop::typeText (server.url ("/index.html"));
    desktop::pressKeys ("Return");
    // Up to 30 s for the ready message of the next page.
    EXPECT_TRUE (becomes (messageText(), "Browser ready | play media, then Record", 30000));
    EXPECT_TRUE (becomes (addressBarText(), server.url ("/index.html")));
}

TEST_F (EditorActions, WaveformKeysEditAndPlayWhileItHasTheFocus)
{
    // 12000 of the clip's 48000 frames are selected, so each step expects 36000 after an edit and
    // 48000 after undo.
    ASSERT_TRUE (desktop::focus (editor().waveEditor));
    processor->setSelection (0, 12000);

    struct Step { const char* keys; int length; };

    for (const auto& step : { Step { "Delete", 36000 }, Step { "ctrl+z", 48000 }, Step { "ctrl+shift+z", 36000 },
                              Step { "ctrl+z", 48000 }, Step { "ctrl+y", 36000 } })
    {
        desktop::pressKeys (step.keys);
        EXPECT_TRUE (becomes (length(), step.length)) << step.keys;
    }

    processor->setSelection (0, 6000);
    // BackSpace also deletes: 6000 more frames come off 36000, leaving 30000.
    desktop::pressKeys ("BackSpace");
    EXPECT_TRUE (becomes (length(), 30000));
    EXPECT_TRUE (editor().waveEditor.hasKeyboardFocus (false)) << "an edit leaves the focus on the waveform";

    // The preview position is zero or more while playing and negative once stopped, so space
    // toggles playback.
    desktop::pressKeys ("space");
    EXPECT_TRUE (runUntil ([this] { return processor->getPreviewSeconds() >= 0.0; }));
    desktop::pressKeys ("space");
    EXPECT_TRUE (runUntil ([this] { return processor->getPreviewSeconds() < 0.0; }));

    // While a take runs no key is used: once a later click has had its effect,
    // the key before it has had its chance.
    startTake();
    processor->setSelection (0, 6000);
    desktop::pressKeys ("Delete");
    // Focusing the address bar is the later action whose effect shows the Delete before it has
    // been handled; the length must still be 30000.
    ASSERT_TRUE (desktop::focus (editor().addressBar));
    EXPECT_EQ (clip().getLength(), 30000);
}

TEST_F (EditorActions, KeysTypedWithThePointerOnThePageGoToTheFocusedControl)
{
    // X hands a key to the window under the pointer when that window lies
    // inside the focus window, and a window manager activating korvid's
    // window may focus that window itself, around the page.
    ASSERT_TRUE (desktop::focus (editor().waveEditor));
    processor->setSelection (0, 12000);
    desktop::pressKeys ("Delete");
    ASSERT_TRUE (becomes (length(), 36000));

    // The pointer rests on the page while the keys are typed.
    desktop::hover (processor->getOrCreateBrowserView());
    // The X window id of the editor's top-level window, compared with the window X reports as
    // focused.
    const auto window = (unsigned long) (juce::pointer_sized_uint) editor().getTopLevelComponent()->getWindowHandle();
    desktop::focusWindowItself (editor());
    // Waits until the focus lies on another window than the editor's top-level one.
    ASSERT_TRUE (runUntil ([&] { return desktop::focusedWindow() != window; }))
        << "the keys stay with the window around the page";

    desktop::pressKeys ("ctrl+z");
    EXPECT_TRUE (becomes (length(), 48000)) << "Ctrl+Z reaches the waveform, not the page under the pointer";
    EXPECT_TRUE (editor().waveEditor.hasKeyboardFocus (false));
}

TEST_F (EditorActions, SelectionFieldsCommitOnReturnAndWhenLeft)
{
    // The clip's 48000 frames are one second here, so 0.5 s becomes frame 24000 while out stays at
    // 40000.
    processor->setSelection (0, 40000);
    ASSERT_TRUE (desktop::focus (editor().inField));
    desktop::pressKeys ("ctrl+a");
    desktop::typeText ("0.5");
    desktop::pressKeys ("Return");
    EXPECT_TRUE (becomes ([this] { return clip().selection.in; }, 24000));
    EXPECT_EQ (clip().selection.out, 40000);

    ASSERT_TRUE (desktop::focus (editor().outField));
    desktop::pressKeys ("ctrl+a");
    desktop::typeText ("0.75");

    // Clicking elsewhere commits the field: 0.75 s becomes frame 36000 and the text is rewritten
    // with five decimals.
    desktop::click (editor().addressBar);
    EXPECT_TRUE (becomes ([this] { return clip().selection.out; }, 36000));
    EXPECT_TRUE (becomes ([this] { return editor().outField.getText(); }, "0.75000"));

    ASSERT_TRUE (desktop::focus (editor().inField));
    desktop::pressKeys ("ctrl+a");
    // 0.0000001 s is 0.0048 frames, so in becomes frame 0.
    desktop::typeText ("0.0000001");
    desktop::pressKeys ("Return");
    EXPECT_TRUE (becomes ([this] { return clip().selection.in; }, 0));
}

TEST_F (EditorActions, LoopToggledDuringAPreviewRestartsIt)
{
    desktop::click (editor().playButton);
    // The play button starts the preview and each rendered block moves it on; 40 blocks must pass
    // 0.3 s.
    renderBlocks (40);
    const auto played = processor->getPreviewSeconds();
    ASSERT_GT (played, 0.3);

    desktop::click (editor().loopToggle);
    EXPECT_TRUE (runUntil ([this] { return processor->isLooping(); }));
    EXPECT_GE (processor->getPreviewSeconds(), 0.0);
    // Toggling loop during playback restarts the preview, so its position falls below where it
    // was.
    EXPECT_LT (processor->getPreviewSeconds(), played);
}

TEST_F (EditorActions, TheNewClipQuestionKeepsTheClipUnlessTheUserClears)
{
    // The button lies below the visible part of the workspace at this size.
    editor().viewport.setViewPosition (0, editor().workspace.getHeight());

    // Cancel keeps all 48000 frames and Clear clip empties the clip; the take file stays on disk
    // after both.
    for (const auto* answer : { "Cancel", "Clear clip" })
    {
        desktop::click (editor().newClipButton);
        juce::AlertWindow* question = nullptr;
        ASSERT_TRUE (runUntil ([&] { return (question = findWindowOf<juce::AlertWindow>()) != nullptr; }));
        EXPECT_EQ (question->getName(), "Create a new blank clip?");
        desktop::screenshot (*question, "new-clip-question");
        desktop::click (*findButton (*question, answer));
        ASSERT_TRUE (runUntil ([&] { return findWindowOf<juce::AlertWindow>() == nullptr; }));
        desktop::settle();
        EXPECT_EQ (clip().getLength(), juce::String (answer) == "Cancel" ? 48000 : 0) << answer;
    }

    EXPECT_TRUE (take.existsAsFile());
}

TEST_F (EditorActions, EachClickOnPrivacyOpensAnotherNoticeAndTheFooterLinksGoToThePublisher)
{
    // Gathers every open dialog on the desktop with the privacy notice's name, so repeated clicks
    // can be counted.
    const auto notices = []
    {
        juce::Array<juce::DialogWindow*> open;

        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i));
                dialog != nullptr && dialog->getName() == "vorquist | korvid privacy")
                open.add (dialog);

        return open;
    };

    // Two clicks must give two separate notices, not one reused.
    desktop::click (editor().privacyButton);
    desktop::click (editor().privacyButton);
    EXPECT_TRUE (runUntil ([&] { return notices().size() == 2; }));

    // Closing each notice through its close button must leave none open.
    for (auto* notice : notices())
        notice->closeButtonPressed();

    EXPECT_TRUE (runUntil ([&] { return notices().isEmpty(); }));

    EXPECT_EQ (editor().socialLink.getURL().toString (false), PublisherLinks::socialAddress);
    EXPECT_EQ (editor().websiteLink.getURL().toString (false), PublisherLinks::websiteAddress);
}

TEST_F (EditorActions, AShortcutFromAPageWithoutATitleIsNamedAfterItsHost)
{
    // A page without a title element, so the view's document title stays empty.
    server.page ("/untitled.html", "<!doctype html><p>No title here</p>");
    auto& view = processor->getOrCreateBrowserView();
    ASSERT_TRUE (runUntil ([&] { return view.isReady(); }, 60000));
    view.navigate (server.url ("/untitled.html"));
    // Both the address and an empty title must hold before the shortcut is added.
    ASSERT_TRUE (runUntil ([&] { return processor->getCurrentUrl() == server.url ("/untitled.html")
                                        && view.getDocumentTitle().isEmpty(); }, 30000));
    ASSERT_TRUE (runUntil ([&] { return editor().shortcutButton.isEnabled(); }));
    desktop::settle (300);

    desktop::click (editor().shortcutButton);
    juce::Component* window = nullptr;
    ASSERT_TRUE (runUntil ([&] { return (window = desktop::findWindow ("Add shortcut")) != nullptr; }));
    auto* panel = dynamic_cast<juce::DialogWindow*> (window)->getContentComponent();
    auto* name = dynamic_cast<juce::TextEditor*> (panel->findChildWithID ("bookmark-name"));
    auto* address = dynamic_cast<juce::TextEditor*> (panel->findChildWithID ("bookmark-url"));
    ASSERT_TRUE (name != nullptr && address != nullptr);
    // With no title, the proposed name is the page's host.
    EXPECT_EQ (name->getText(), "127.0.0.1");
    EXPECT_EQ (address->getText(), server.url ("/untitled.html"));
    desktop::screenshot (*window, "add-shortcut-from-page");

    desktop::click (*panel->findChildWithID ("bookmark-save"));
    EXPECT_TRUE (runUntil ([&] { return editor().messageLabel.getText() == "Shortcut saved to Bookmarks."; }));
    ASSERT_EQ (settings.store.snapshot().bookmarks.size(), 1u);
}

TEST_F (EditorActions, TheLibraryOpensItsSamplesInTheEditorOnlyWhileNoTakeRuns)
{
    // A second, shorter file, so the clip's length shows which of the two was opened.
    const auto other = folder.getChildFile ("Other.wav");
    writeWav (other, 48000.0, 2, 24000, [] (int, juce::int64) { return 0.125f; });

    // Both files get metadata as recordings, and the list below expects exactly two rows.
    for (const auto& file : { take, other })
    {
        SampleMetadata info;
        info.kind = SampleKinds::recording;
        ASSERT_EQ (writeSampleMetadata (file, info), "");
    }

    // 3 is the Library menu's index in the menu bar.
    editor().menuItemSelected (MenuIds::browseSamples, 3);
    juce::Component* window = nullptr;
    ASSERT_TRUE (runUntil ([&] { return (window = desktop::findWindow ("korvid sample library")) != nullptr; }));

    auto* list = dynamic_cast<juce::ListBox*> (dynamic_cast<juce::DialogWindow*> (window)->getContentComponent()
                                                  ->findChildWithID ("library-list"));
    ASSERT_NE (list, nullptr);
    ASSERT_TRUE (runUntil ([&] { return list->getModel() != nullptr && list->getModel()->getNumRows() == 2; }));
    desktop::settle (300);

    // Both clicks go out together: a busy machine cannot stretch them apart
    // into two single clicks. They go once the row has heard the pointer
    // arrive, its place read anew each time, since the window manager may
    // still be placing the window that has just been shown.
    Pointer pointer;
    const auto openRow = [&]
    {
        int step = 0;
        runUntil ([&]
        {
            // The pointer shifts by one pixel on every other try, so each retry is a real movement
            // the row can notice.
            pointer.moveTo (list->getRowPosition (0, true).getCentre() + list->getScreenPosition() + juce::Point<int> (step++ % 2, 0));
            desktop::settle (20);
            const auto* row = list->getComponentForRowNumber (0);
            return row != nullptr && row->isMouseOver (true);
        }, 10000);
        pointer.doubleClick();
    };

    startTake();
    // Noted before the refused double-click, so the check can show the clip did not change.
    const auto samplePath = processor->getSamplePath();
    openRow();
    EXPECT_TRUE (becomes ([&] { return processor->getStatusText(); }, "Stop recording before opening a library sample."));
    EXPECT_EQ (processor->getSamplePath(), samplePath);

    stopTake();
    openRow();
    EXPECT_TRUE (runUntil ([&] { return processor->getSamplePath() != samplePath; }));
    // Which file sits in row 0 is not fixed, so the expected length follows the path that was
    // opened.
    EXPECT_EQ (clip().getLength(), processor->getSamplePath() == other.getFullPathName() ? 24000 : 48000);
    desktop::askToClose (*window);
}

TEST_F (EditorActions, HomeAndSavedPreferencesBringTheHomepageBack)
{
    const auto homepage = server.url ("/index.html");

    ASSERT_TRUE (desktop::focus (editor().addressBar));
    desktop::pressKeys ("ctrl+a");
    desktop::typeText ("elsewhere");
    EXPECT_TRUE (becomes (addressBarText(), "elsewhere"));
    // Home puts the homepage back in the address bar.
    desktop::click (editor().homeButton);
    EXPECT_TRUE (becomes (addressBarText(), homepage));

    // Saved with "Open homepage after saving" ticked, then unticked: the page's
    // own status takes the message line once the homepage loads.
    for (const auto openHomepage : { true, false })
    {
        SCOPED_TRACE (openHomepage);
        ASSERT_TRUE (desktop::focus (editor().addressBar));
        desktop::pressKeys ("ctrl+a");
        desktop::typeText ("elsewhere");
        ASSERT_TRUE (becomes (addressBarText(), "elsewhere"));
        // The message line is cleared so the save message, or its absence, is seen afresh.
        editor().messageLabel.setText ({}, juce::dontSendNotification);
        // 4 is the Settings menu's index; preferences open as a dialog window.
        editor().menuItemSelected (MenuIds::preferences, 4);

        juce::Component* window = nullptr;
        ASSERT_TRUE (runUntil ([&] { return (window = desktop::findWindow ("korvid settings")) != nullptr && window->isShowing(); }));
        desktop::settle (300);

        if (! openHomepage)
        {
            // The box is ticked when the dialog opens, so one click unticks it.
            auto& flag = *findButton (*window, "Open homepage after saving");
            desktop::click (flag);
            ASSERT_TRUE (runUntil ([&] { return ! flag.getToggleState(); }));
        }

        desktop::click (*dynamic_cast<juce::DialogWindow*> (window)->getContentComponent()->findChildWithID ("settings-save"));
        ASSERT_TRUE (runUntil ([&] { return desktop::findWindow ("korvid settings") == nullptr; }));

        if (openHomepage)
        {
            // Ticked, saving loads the homepage, whose address replaces the typed text.
            EXPECT_TRUE (becomes (addressBarText(), homepage));
        }
        else
        {
            EXPECT_TRUE (becomes (messageText(), "Preferences saved for all instances. Default sample folder applies to new instances."));
            // Unticked, the typed text stays in the address bar.
            EXPECT_EQ (editor().addressBar.getText(), "elsewhere");
        }
    }
}

TEST_F (EditorActions, CopyPasteAndTheRecordCursorSayWhatToDoNext)
{
    const auto status = [this] { return processor->getStatusText(); };
    ASSERT_TRUE (desktop::focus (editor().waveEditor));
    // A zero-length selection at frame 100 leaves nothing to copy.
    processor->setSelection (100, 100);
    desktop::pressKeys ("ctrl+c");
    EXPECT_TRUE (becomes (status, "Select some audio to copy first."));

    processor->setSelection (0, 12000);
    desktop::pressKeys ("ctrl+c");
    EXPECT_TRUE (becomes (status, "Audio copied inside korvid | click an insertion point or select a replacement region, then Paste"));
    // An insertion point at frame 48000, the end of the clip, so pasting 12000 frames makes 60000.
    processor->setSelection (48000, 48000);
    desktop::pressKeys ("ctrl+v");
    EXPECT_TRUE (becomes (length(), 60000));

    desktop::click (editor().cursorButton);
    // The cursor button switches the waveform into placing the recording cursor.
    EXPECT_TRUE (runUntil ([this] { return editor().waveEditor.placeCursorMode; }));
    EXPECT_TRUE (becomes (status, "Click the waveform to place the recording cursor. Record inserts new audio there."));
}

TEST_F (EditorActions, EditShortcutFromTheMenuChangesTheStoredShortcut)
{
    ASSERT_TRUE (settings.store.addShortcut ("Old name", server.url ("/index.html")).wasOk());
    // Builds the Bookmarks menu once, so the Edit shortcut item acts on the list a menu showed, as
    // the removal case above relies on.
    menu (1);
    editor().menuItemSelected (MenuIds::editShortcut, 1);

    juce::Component* window = nullptr;
    ASSERT_TRUE (runUntil ([&] { return (window = desktop::findWindow ("Edit shortcut")) != nullptr && window->isShowing(); }));
    desktop::settle (300);
    auto* panel = dynamic_cast<juce::DialogWindow*> (window)->getContentComponent();
    auto& name = *dynamic_cast<juce::TextEditor*> (panel->findChildWithID ("bookmark-name"));
    ASSERT_TRUE (desktop::focus (name));
    desktop::pressKeys ("ctrl+a");
    desktop::typeText ("New name");
    ASSERT_TRUE (becomes ([&] { return name.getText(); }, "New name"));
    desktop::click (*panel->findChildWithID ("bookmark-save"));
    ASSERT_TRUE (runUntil ([&] { return desktop::findWindow ("Edit shortcut") == nullptr; }));

    // The rebuilt menu lists the renamed shortcut under its old id 1000.
    EXPECT_TRUE (describe (menu (1)).contains ("1000 New name"));
}
