/*
 * Drives the settings, shortcut and folder-chooser windows through real mouse and keyboard input
 * on the desktop, then checks what each window shows, what it stores and what reaches its save
 * callback. Each test opens a window through showSettingsWindow or showShortcutWindow, finds its
 * controls by component ID, button text or a predicate with a depth-first search, and acts on them
 * with the desktop helpers. The fixture's temporary settings file and the optional saved value let
 * a test tell apart a refused save, a cancelled window and a completed one. TearDown cancels any
 * modal window left open, so the next test starts on an empty desktop.
 */
#include "core/PlatformTexts.h"
#include "settings/AddressRules.h"
#include "settings/BookmarkPanel.h"
#include "settings/PanelWindows.h"
#include "settings/SettingsPanel.h"
#include "support/BrowserTestSupport.h"
#include "support/CaptureTestProcesses.h"
#include "support/DesktopInput.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <optional>

namespace desktop = testing_support::desktop;
using testing_support::bytesOf;
using testing_support::runUntil;
using testing_support::becomes;

namespace
{
    /** The first component of the type inside root (depth first) that matches. */
    template <typename Type>
    Type* findIn (juce::Component& root, const std::function<bool (Type&)>& matches)
    {
        // Each child is tested before its own children are searched, so a matching parent is found
        // before any matching descendant, and earlier siblings are searched before later ones.
        for (auto* child : root.getChildren())
        {
            if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && matches (*typed))
                return typed;

            if (auto* found = findIn<Type> (*child, matches))
                return found;
        }

        // Null when nothing under root matches; childWhere turns this into an exception.
        return nullptr;
    }

    template <typename Type>
    Type& childWhere (juce::Component& parent, const std::function<bool (Type&)>& matches)
    {
        if (auto* found = findIn<Type> (parent, matches))
            return *found;

        // Throwing makes a missing control fail the test through gtest's exception handling
        // instead of a null dereference.
        throw std::runtime_error ("no such component");
    }

    template <typename Type>
    Type& childWithId (juce::Component& parent, const juce::String& id)
    {
        // Matches on the component ID, the most stable handle, since the text and layout of a
        // control can change.
        return childWhere<Type> (parent, [&] (Type& c) { return c.getComponentID() == id; });
    }

    juce::Button& button (juce::Component& parent, const juce::String& text)
    {
        // Matches on the visible label text; when two buttons share a label, the first in
        // depth-first order wins.
        return childWhere<juce::Button> (parent, [&] (juce::Button& b) { return b.getButtonText() == text; });
    }

    /** Replaces a field's text the way a user does: click, select all, type;
        returns once the field shows it.
    */
    void retype (juce::TextEditor& field, const juce::String& text)
    {
        // A fatal assertion inside a void helper returns only from retype, not from the calling
        // test, so the test carries on and fails at its next check.
        ASSERT_TRUE (desktop::focus (field));
        // Selecting all first means the typed text replaces the old contents instead of being
        // inserted into them.
        desktop::pressKeys ("ctrl+a");

        // Typing an empty string would send no keys and leave the selection in place, so an empty
        // target is reached by deleting the selection.
        if (text.isEmpty())
            desktop::pressKeys ("BackSpace");
        else
            desktop::typeText (text);

        // Input arrives asynchronously, so the field is polled until it shows the text; a timeout
        // is recorded as a failure but lets the test continue.
        EXPECT_TRUE (becomes ([&] { return field.getText(); }, text));
    }

    bool windowGone (const juce::String& title)
    {
        // True once no window with this title is left on the desktop within the 10000 limit passed
        // to runUntil.
        return runUntil ([&] { return desktop::findWindow (title) == nullptr; }, 10000);
    }

    /** The newest window on the desktop: a popup menu or a chooser just opened. */
    juce::Component* newestWindow()
    {
        auto& screen = juce::Desktop::getInstance();
        // Takes the last of the desktop's top-level components, on the assumption that the newest
        // one is last; null when the desktop has none.
        return screen.getNumComponents() > 0 ? screen.getComponent (screen.getNumComponents() - 1) : nullptr;
    }

    /** Picks an item of a combo box through its popup menu, with the mouse. */
    void chooseFromMenu (juce::ComboBox& box, int itemIndex)
    {
        desktop::click (box);
        juce::Component* menu = nullptr;
        // Waits until the menu has at least one child per combo item, so every row exists before
        // rows are indexed below.
        ASSERT_TRUE (runUntil ([&] { menu = newestWindow(); return menu != nullptr && menu->getNumChildComponents() >= box.getNumItems(); }, 10000));

        auto items = menu->getChildren();
        // Child order need not match screen order, so rows are sorted top to bottom; itemIndex 2
        // then means the third row shown.
        std::sort (items.begin(), items.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
        // itemIndex is not range-checked; it must be below the combo's item count, which the wait
        // above makes available.
        desktop::click (*items[itemIndex]);
    }

    // Both titles are how findWindow locates the windows, so they must match the titles the
    // windows are given exactly.
    const juce::String settingsTitle = "korvid settings";
    const juce::String chooserTitle = "Default folder for new recordings";

    // What the settings window's save callback last received; the fixture stores one in saved.
    struct SavedSettings
    {
        AppSettings::Snapshot snapshot;
        bool openHomepage = false;
    };
}

class PanelWindowTest : public ::testing::Test
{
protected:
    // A single window manager serves the whole suite; it is created before the first test and
    // released after the last.
    static void SetUpTestSuite()
    {
        windowManager = std::make_unique<desktop::WindowManager>();
    }

    static void TearDownTestSuite()
    {
        windowManager.reset();
    }

    void TearDown() override
    {
        // A failed test can leave a dialog or menu open, so every modal is cancelled and the
        // desktop is waited on until none remain.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 10000);
        desktop::settle();
    }

    template <typename PanelType>
    PanelType& panelIn (const juce::String& title)
    {
        juce::DialogWindow* window = nullptr;
        // The result of the wait is ignored because the null check below gives a clearer error
        // naming the title.
        runUntil ([&]
        {
            window = dynamic_cast<juce::DialogWindow*> (desktop::findWindow (title));
            return window != nullptr && window->isShowing();
        }, 10000);

        if (window == nullptr)
            throw std::runtime_error ("no window " + title.toStdString());

        // A short settle lets the new window finish its layout before its children are measured or
        // clicked.
        desktop::settle (300);
        // A reference dynamic_cast throws std::bad_cast if the window holds a different panel
        // type, failing the test.
        return dynamic_cast<PanelType&> (*window->getContentComponent());
    }

    SettingsPanel& openSettings()
    {
        // The callback overwrites saved, so saved.has_value() tells whether any save reached it,
        // and its fields show the last one.
        showSettingsWindow (temp.store, [this] (const AppSettings::Snapshot& s, bool open) { saved = SavedSettings { s, open }; });
        return panelIn<SettingsPanel> (settingsTitle);
    }

    juce::TextEditor& homepage (SettingsPanel& p)      { return childWithId<juce::TextEditor> (p, "settings-homepage"); }
    juce::TextEditor& folder (SettingsPanel& p)        { return childWithId<juce::TextEditor> (p, "settings-recordings-folder"); }
    juce::ComboBox& search (SettingsPanel& p)          { return childWithId<juce::ComboBox> (p, "settings-search"); }
    juce::Button& save (SettingsPanel& p)              { return childWithId<juce::Button> (p, "settings-save"); }
    juce::Button& openHomepageFlag (SettingsPanel& p)  { return button (p, "Open homepage after saving"); }

    juce::TextEditor& fileField (SettingsPanel& p)
    {
        // The settings file's location is the read-only editor; the first read-only editor found
        // in depth-first order is taken.
        return childWhere<juce::TextEditor> (p, [] (juce::TextEditor& e) { return e.isReadOnly(); });
    }

    /** The folder browser of the chooser window, while one is open. */
    static juce::FileBrowserComponent* openChooser()
    {
        // Null while no chooser window is open; otherwise the first file browser inside that
        // window.
        auto* window = desktop::findWindow (chooserTitle);
        return window == nullptr ? nullptr
                                 : findIn<juce::FileBrowserComponent> (*window, [] (auto&) { return true; });
    }

    void writeSettingsText (const juce::String& text)
    {
        // The file's parent folder may not exist yet in a fresh temp location, so it is created
        // before the text is written.
        ASSERT_TRUE (temp.file.getParentDirectory().createDirectory());
        ASSERT_TRUE (temp.file.replaceWithText (text));
    }

    // Static inline gives one instance shared by every test in the suite, managed by the suite
    // setup and teardown.
    static inline std::unique_ptr<desktop::WindowManager> windowManager;

    // gtest builds a new fixture for each test, so every test gets its own settings file and
    // store.
    testing_support::TempSettings temp;
    // Stays empty until the save callback runs during this test.
    std::optional<SavedSettings> saved;
};

TEST_F (PanelWindowTest, SettingsShowTheStoredValuesAndSaveWhatIsTyped)
{
    const auto samples = temp.folder.file ("Samples").getFullPathName();
    // Seeds the store directly so the window has known values to show on opening.
    ASSERT_TRUE (temp.store.savePreferences ("https://example.com/", "bing", samples, true).wasOk());

    auto& panel = openSettings();
    EXPECT_EQ (homepage (panel).getText(), "https://example.com/");
    // The stored provider name is shown as item id 2 in the search combo.
    EXPECT_EQ (search (panel).getSelectedId(), 2);
    EXPECT_TRUE (button (panel, "Restore last page from saved songs").getToggleState());
    EXPECT_TRUE (openHomepageFlag (panel).getToggleState());
    EXPECT_EQ (folder (panel).getText(), samples);
    EXPECT_EQ (panel.getMessage(), "");
    // EXPECT_NO_THROW turns childWhere's exception into a failed check if no label carries the
    // platform's browser note.
    EXPECT_NO_THROW (childWhere<juce::Label> (panel, [] (juce::Label& l) { return l.getText() == platformTexts.settingsBrowserNote; }));
    desktop::screenshot (*panel.getTopLevelComponent(), "settings-window");

    // The settings file's place is shown, not edited.
    // (The retyped homepage shows that the key had its chance.)
    auto& file = fileField (panel);
    // Clicks and types into the read-only field; the check after the homepage retype shows the key
    // left it unchanged.
    desktop::click (file);
    desktop::typeText ("x");

    retype (homepage (panel), "example.org/start");
    EXPECT_EQ (file.getText(), temp.file.getFullPathName());
    // Row index 2 is the third item, whose id is 3; it is saved as the provider name checked
    // below.
    chooseFromMenu (search (panel), 2);
    EXPECT_TRUE (becomes ([&] { return search (panel).getSelectedId(); }, 3));
    desktop::click (openHomepageFlag (panel));
    // Called without a limit, runUntil falls back to its default wait.
    EXPECT_TRUE (runUntil ([&] { return ! openHomepageFlag (panel).getToggleState(); }));

    desktop::click (save (panel));
    ASSERT_TRUE (windowGone (settingsTitle));
    ASSERT_TRUE (saved.has_value());
    EXPECT_EQ (saved->snapshot.homepage, "https://example.org/start");
    EXPECT_EQ (saved->snapshot.searchProvider, "duckduckgo");
    // Restore-last-page was never touched, so it keeps the seeded true; the open-homepage flag was
    // clicked off.
    EXPECT_TRUE (saved->snapshot.restoreLastPage);
    EXPECT_FALSE (saved->openHomepage);

    // Another instance on the same file sees the change at its next read.
    const auto other = AppSettings (temp.file).snapshot();
    EXPECT_EQ (other.homepage, "https://example.org/start");
    EXPECT_EQ (other.searchProvider, "duckduckgo");

    // Asked afresh at every opening.
    EXPECT_TRUE (openHomepageFlag (openSettings()).getToggleState());
}

TEST_F (PanelWindowTest, KeepsItsOwnColoursWhateverLookTheApplicationUses)
{
    juce::LookAndFeel_V4 garish;
    // Every colour the panel might inherit is set to magenta, so any pixel that takes the
    // application's look shows up.
    for (int id : { (int) juce::TextEditor::backgroundColourId, (int) juce::TextButton::buttonColourId, (int) juce::ResizableWindow::backgroundColourId })
        garish.setColour (id, juce::Colours::magenta);

    // Installed before the panel is built, so the panel is created under it; it is reset at the
    // end before garish goes out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel (&garish);
    auto& panel = openSettings();
    const auto shot = juce::ImageFileFormat::loadFrom (desktop::screenshot (panel, "settings-own-colours"));
    // Adds the component's position within its parent to the offset, mapping into the screenshot
    // of panel for controls placed directly in panel.
    const auto pixelAt = [&] (juce::Component& c, int x, int y) { return shot.getPixelAt (c.getX() + x, c.getY() + y); };

    // Buttons are drawn a shade off their colour, so the button's is compared loosely.
    const auto near = [] (juce::Colour a, juce::uint32 b) { return std::abs (a.getBrightness() - juce::Colour (b).getBrightness()) < 0.02f && std::abs (a.getHue() - juce::Colour (b).getHue()) < 0.05f; };
    // The panel background and the homepage field are compared to exact colours.
    EXPECT_EQ (pixelAt (panel, 4, 4).getARGB(), 0xff111817u);
    EXPECT_EQ (pixelAt (homepage (panel), homepage (panel).getWidth() - 8, 16).getARGB(), 0xff101b19u);
    EXPECT_TRUE (near (pixelAt (button (panel, "Cancel"), 6, 15), 0xff253a33u)) << pixelAt (button (panel, "Cancel"), 6, 15).toDisplayString (false);

    desktop::pressKeys ("Escape");
    EXPECT_TRUE (windowGone (settingsTitle));
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (PanelWindowTest, AnInvalidFileShowsDefaultsAndIsNeverRewritten)
{
    auto document = AppSettings::defaultDocument();
    // Only the provider is changed to a value the store does not accept; every other field keeps
    // its default.
    document.getDynamicObject()->setProperty ("searchProvider", "altavista");
    writeSettingsText (juce::JSON::toString (document));
    // The raw bytes are kept so the file can be shown to be unchanged after the save attempt.
    const auto before = bytesOf (temp.file);
    const juce::String message = "Settings contain invalid preferences. Check settings.json; it has been left unchanged.";

    auto& panel = openSettings();
    EXPECT_EQ (homepage (panel).getText(), defaultHomepage);
    // The default provider is shown as item id 1 instead of the invalid stored value.
    EXPECT_EQ (search (panel).getSelectedId(), 1);
    EXPECT_EQ (panel.getMessage(), message);
    desktop::screenshot (*panel.getTopLevelComponent(), "settings-invalid-file");

    // The message is cleared so the one awaited below must come from the save attempt itself.
    panel.showMessage ({});
    desktop::click (save (panel));
    EXPECT_TRUE (runUntil ([&] { return panel.getMessage() == message; }, 10000));
    EXPECT_NE (desktop::findWindow (settingsTitle), nullptr);
    // Save is refused for a file that failed to load: the window stays open, the file is
    // byte-identical and the callback is never run.
    EXPECT_EQ (bytesOf (temp.file), before);
    EXPECT_FALSE (saved.has_value());
}

TEST_F (PanelWindowTest, RefusedInputStaysTypedWithTheStoresMessage)
{
    // Each case names the field by component ID, the text to type and the exact message the store
    // returns for it.
    struct Case { const char* field; juce::String typed, message; };
    const Case cases[] = {
        { "settings-recordings-folder", "Samples/relative", "The default recordings folder must be an absolute path." },
        { "settings-homepage", "ftp://example.com", juce::String ("Enter a valid homepage URL, such as ") + defaultHomepage + "." },
    };

    for (const auto& c : cases)
    {
        // Labels any failure in this iteration with the typed text.
        SCOPED_TRACE (c.typed);
        // A fresh window opens per case; the previous one is closed with Escape at the end of the
        // iteration.
        auto& panel = openSettings();
        auto& field = childWithId<juce::TextEditor> (panel, c.field);
        retype (field, c.typed);
        desktop::click (save (panel));

        EXPECT_TRUE (runUntil ([&] { return panel.getMessage() == c.message; }, 10000)) << panel.getMessage();
        // Refused input is left in the field for the user to correct.
        EXPECT_EQ (field.getText(), c.typed);
        // Nothing is saved, so the settings file is never created.
        EXPECT_FALSE (temp.file.exists());
        desktop::screenshot (*panel.getTopLevelComponent(), juce::String ("settings-refused-") + c.field);
        desktop::pressKeys ("Escape");
        EXPECT_TRUE (windowGone (settingsTitle));
    }

    EXPECT_FALSE (saved.has_value());
}

TEST_F (PanelWindowTest, EscapeAndCancelCloseWithoutSaving)
{
    // The same edit is discarded once by Escape and once by the Cancel button.
    for (const bool useEscape : { true, false })
    {
        auto& panel = openSettings();
        retype (homepage (panel), "https://example.net/");

        if (useEscape)
            desktop::pressKeys ("Escape");
        else
            desktop::click (button (panel, "Cancel"));

        EXPECT_TRUE (windowGone (settingsTitle)) << (useEscape ? "Escape" : "Cancel");
    }

    EXPECT_FALSE (saved.has_value());
    // Neither way of closing saves, so no file is written and the callback never runs.
    EXPECT_FALSE (temp.file.exists());
}

TEST_F (PanelWindowTest, BrowseStartsInTheTypedFolderOnlyWhenItIsAbsolute)
{
    // This test drives the built-in file browser; where the platform dialog is available, the
    // chooser opens that instead.
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a dialog program is installed here, so the chooser is not JUCE's own";

    const auto base = temp.folder.file ("Base");
    ASSERT_TRUE (base.getChildFile ("picked").createDirectory());
    auto& panel = openSettings();

    // A relative text gives the chooser no starting folder; cancelling keeps the text.
    retype (folder (panel), "Samples/relative");
    desktop::click (button (panel, "Browse..."));
    ASSERT_TRUE (runUntil ([&] { return openChooser() != nullptr; }, 10000));
    // A relative folder gives no starting point, so the browser opens at the current working
    // directory.
    EXPECT_EQ (openChooser()->getRoot().getFullPathName(), juce::File::getCurrentWorkingDirectory().getFullPathName());
    desktop::pressKeys ("Escape");
    ASSERT_TRUE (windowGone (chooserTitle));
    // Cancelling the chooser leaves the typed text as it was.
    EXPECT_EQ (folder (panel).getText(), "Samples/relative");

    retype (folder (panel), base.getFullPathName());
    ASSERT_EQ (folder (panel).getText(), base.getFullPathName());
    desktop::click (button (panel, "Browse..."));
    ASSERT_TRUE (runUntil ([&] { return openChooser() != nullptr; }, 10000));
    auto* browser = openChooser();
    EXPECT_EQ (browser->getRoot().getFullPathName(), base.getFullPathName());

    // The first editor inside the browser is taken as its filename box.
    auto& nameBox = childWhere<juce::TextEditor> (*browser, [] (juce::TextEditor&) { return true; });
    ASSERT_TRUE (desktop::focus (nameBox));
    desktop::typeText ("picked");
    ASSERT_TRUE (becomes ([&] { return nameBox.getText(); }, "picked"));
    desktop::screenshot (*browser->getTopLevelComponent(), "settings-folder-chooser");
    // The Open button lies outside the browser component, so it is searched for in the chooser's
    // top-level window.
    desktop::click (button (*browser->getTopLevelComponent(), "Open"));
    ASSERT_TRUE (windowGone (chooserTitle));
    // The picked folder is written back into the field asynchronously, so it is polled for.
    EXPECT_TRUE (runUntil ([&] { return folder (panel).getText() == base.getChildFile ("picked").getFullPathName(); }, 10000))
        << folder (panel).getText();

    desktop::click (save (panel));
    ASSERT_TRUE (windowGone (settingsTitle));
    // A fresh read of the file shows the picked folder was saved.
    EXPECT_EQ (AppSettings (temp.file).snapshot().recordingsFolder, base.getChildFile ("picked").getFullPathName());
}

TEST_F (PanelWindowTest, ClosingTheWindowWhileChoosingAFolderChangesNothing)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a dialog program is installed here, so the chooser is not JUCE's own";

    const auto base = temp.folder.file ("Base");
    ASSERT_TRUE (base.getChildFile ("picked").createDirectory());
    auto& panel = openSettings();
    retype (folder (panel), base.getFullPathName());
    desktop::click (button (panel, "Browse..."));
    ASSERT_TRUE (runUntil ([&] { return openChooser() != nullptr; }, 10000));

    // The settings window is closed while its chooser is still open; the chooser must close with
    // it.
    desktop::askToClose (*panel.getTopLevelComponent());
    EXPECT_TRUE (windowGone (settingsTitle));
    EXPECT_TRUE (windowGone (chooserTitle));

    // Whatever answer still arrives finds nobody to take it.
    desktop::pressKeys ("Return");
    desktop::settle (300);
    EXPECT_FALSE (temp.file.exists());
    EXPECT_FALSE (saved.has_value());
}

TEST_F (PanelWindowTest, OpeningASettingsFolderThatCannotBeMadeIsReported)
{
    const auto blocker = temp.folder.file ("blocker");
    // A file stands where a folder is needed, so no folder below it can be created.
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder should be"));
    // The store is replaced before opening, so the panel is built on the unreachable path.
    temp.store = AppSettings (blocker.getChildFile ("korvid").getChildFile ("settings.json"));

    auto& panel = openSettings();
    // The path is still shown even though its folder cannot exist.
    EXPECT_EQ (fileField (panel).getText(), temp.store.getFile().getFullPathName());
    desktop::click (button (panel, "Open settings folder"));
    EXPECT_TRUE (runUntil ([&] { return panel.getMessage() == "Could not open the settings folder."; }, 10000));
    // The failure is reported in the panel, which stays open.
    EXPECT_NE (desktop::findWindow (settingsTitle), nullptr);
}

TEST_F (PanelWindowTest, AShortcutIsAddedOnceItsNameIsMoreThanSpaces)
{
    int savedCount = 0;
    // With an empty bookmark and false, the window opens titled Add shortcut; the callback counts
    // saves.
    showShortcutWindow (temp.store, {}, false, [&] { ++savedCount; });
    auto& panel = panelIn<BookmarkPanel> ("Add shortcut");
    EXPECT_NO_THROW (childWhere<juce::Label> (panel, [] (juce::Label& l) { return l.getText() == "ADD SHORTCUT"; }));

    auto& name = childWithId<juce::TextEditor> (panel, "bookmark-name");
    auto& address = childWithId<juce::TextEditor> (panel, "bookmark-url");
    auto& saveButton = childWithId<juce::Button> (panel, "bookmark-save");
    // A name of only spaces is refused with the length message below.
    retype (name, "   ");
    retype (address, "example.com/tracks");
    desktop::click (saveButton);
    EXPECT_TRUE (runUntil ([&] { return panel.getMessage() == "Shortcut names must contain 1 to 100 characters."; }, 10000));
    EXPECT_NE (desktop::findWindow ("Add shortcut"), nullptr);
    // A refused save keeps the address already typed.
    EXPECT_EQ (address.getText(), "example.com/tracks");
    desktop::screenshot (*panel.getTopLevelComponent(), "shortcut-add-refused");

    retype (name, " Tracks ");
    desktop::click (saveButton);
    ASSERT_TRUE (windowGone ("Add shortcut"));
    // One successful save runs the callback exactly once.
    EXPECT_EQ (savedCount, 1);

    const auto stored = AppSettings (temp.file).snapshot().bookmarks;
    ASSERT_EQ (stored.size(), 1u);
    EXPECT_EQ (stored[0].title, "Tracks");
    EXPECT_EQ (stored[0].url, "https://example.com/tracks");
}

TEST_F (PanelWindowTest, EditingAShortcutThatAnotherInstanceRemovedFails)
{
    ASSERT_TRUE (temp.store.addShortcut ("Tracks", "https://example.com/tracks").wasOk());
    // The stored bookmark, including its id, is what the edit window is opened with.
    const auto bookmark = temp.store.snapshot().bookmarks.at (0);

    int savedCount = 0;
    // With the bookmark and true, the window opens titled Edit shortcut with its fields filled in.
    showShortcutWindow (temp.store, bookmark, true, [&] { ++savedCount; });
    auto& panel = panelIn<BookmarkPanel> ("Edit shortcut");
    EXPECT_NO_THROW (childWhere<juce::Label> (panel, [] (juce::Label& l) { return l.getText() == "EDIT SHORTCUT"; }));
    auto& name = childWithId<juce::TextEditor> (panel, "bookmark-name");
    EXPECT_EQ (name.getText(), "Tracks");
    EXPECT_EQ (childWithId<juce::TextEditor> (panel, "bookmark-url").getText(), "https://example.com/tracks");

    // A second AppSettings on the same file removes the bookmark behind the open window, as
    // another instance would.
    ASSERT_TRUE (AppSettings (temp.file).removeShortcut (bookmark.id).wasOk());
    const auto before = bytesOf (temp.file);

    retype (name, "Renamed");
    desktop::click (childWithId<juce::Button> (panel, "bookmark-save"));
    EXPECT_TRUE (runUntil ([&] { return panel.getMessage() == "This shortcut was removed by another instance. Reopen the menu."; }, 10000))
        << panel.getMessage();
    EXPECT_NE (desktop::findWindow ("Edit shortcut"), nullptr);
    // The failed edit leaves the file byte-identical and never runs the callback.
    EXPECT_EQ (bytesOf (temp.file), before);
    EXPECT_EQ (savedCount, 0);
    desktop::screenshot (*panel.getTopLevelComponent(), "shortcut-edit-removed");
}

namespace
{
    /** Stands in for the dialog program (zenity) that the folder chooser runs
        when one is installed: it tells what it was asked, and answers only when
        the test gives it an answer. A real one is left uninstalled on the test
        machine, where it would open dialogs in every test that browses.
    */
    juce::File writeDialogProgram (const juce::File& folder)
    {
        const auto program = folder.getChildFile ("zenity");
        // The folder path is single-quoted so the shell script still works when it contains
        // spaces.
        const auto quoted = folder.getFullPathName().quoted ('\'');
        // The script writes its working folder, each argument on its own line and its process id,
        // then polls every 0.05 seconds for an answer file and prints it as its reply.
        program.replaceWithText ("#!/bin/sh\n"
                                 "pwd > " + quoted + "/cwd\n"
                                 "printf '%s\\n' \"$@\" > " + quoted + "/args\n"
                                 "echo $$ > " + quoted + "/pid\n"
                                 "while [ ! -f " + quoted + "/answer ]; do sleep 0.05; done\n"
                                 "cat " + quoted + "/answer\n",
                                 false, false, "\n");
        // Made executable so a PATH lookup can run it.
        program.setExecutePermission (true);
        return program;
    }

    // Set only for the re-run child process, where it also carries the folder the script reads and
    // writes.
    const char* const dialogProgramFolderVariable = "KORVID_TEST_DIALOG_PROGRAM_FOLDER";
}

// The chooser decides once per process whether a dialog program is installed,
// so this test runs itself again in a process whose PATH holds the stand-in.
TEST_F (PanelWindowTest, AnExternalDialogProgramPicksTheFolderAndIsStoppedWithTheWindow)
{
    // Null in the first run, which sets up and starts the child; present in the child, which runs
    // the actual checks.
    const auto* programFolder = std::getenv (dialogProgramFolderVariable);

    if (programFolder == nullptr)
    {
        testing_support::TempFolder folder;
        writeDialogProgram (folder.get());
        const auto path = juce::String (std::getenv ("PATH"));
        setenv ("PATH", (folder.get().getFullPathName() + ":" + path).toRawUTF8(), 1);
        setenv (dialogProgramFolderVariable, folder.get().getFullPathName().toRawUTF8(), 1);

        juce::ChildProcess child;
        const auto started = child.start (juce::StringArray {
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
            "--gtest_filter=PanelWindowTest.AnExternalDialogProgramPicksTheFolderAndIsStoppedWithTheWindow" });

        // PATH and the marker are restored once the child has started, so the rest of this process
        // is unaffected.
        setenv ("PATH", path.toRawUTF8(), 1);
        unsetenv (dialogProgramFolderVariable);
        ASSERT_TRUE (started);

        // Reads until the child's output ends; the output is printed if the exit code check fails.
        const auto output = child.readAllProcessOutput();
        EXPECT_TRUE (child.waitForProcessToFinish (60000));
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        return;
    }

    const juce::File io (programFolder);
    ASSERT_TRUE (juce::FileChooser::isPlatformDialogAvailable());

    const auto base = temp.folder.file ("Base");
    const auto picked = base.getChildFile ("picked");
    ASSERT_TRUE (picked.createDirectory());

    auto& panel = openSettings();
    retype (folder (panel), base.getFullPathName());
    desktop::click (button (panel, "Browse..."));
    // The pid file appears once the program has started.
    ASSERT_TRUE (runUntil ([&] { return io.getChildFile ("pid").existsAsFile(); }, 10000));
    // The args file holds one argument per line, so whole arguments can be looked up.
    EXPECT_TRUE (juce::StringArray::fromLines (io.getChildFile ("args").loadFileAsString())
                     .contains ("--title=Default folder for new recordings")) << io.getChildFile ("args").loadFileAsString();
    EXPECT_TRUE (juce::StringArray::fromLines (io.getChildFile ("args").loadFileAsString()).contains ("--directory"));
    // The program is expected to start in the typed folder.
    EXPECT_EQ (io.getChildFile ("cwd").loadFileAsString().trim(), base.getFullPathName());

    // Writing the answer ends the script's wait; the path it prints becomes the field's text.
    ASSERT_TRUE (io.getChildFile ("answer").replaceWithText (picked.getFullPathName() + "\n"));
    EXPECT_TRUE (runUntil ([&] { return folder (panel).getText() == picked.getFullPathName(); }, 10000)) << folder (panel).getText();

    // Asked again, then the window closes before the program answers.
    for (auto* name : { "answer", "pid" })
        io.getChildFile (name).deleteFile();

    desktop::click (button (panel, "Browse..."));
    ASSERT_TRUE (runUntil ([&] { return io.getChildFile ("pid").existsAsFile(); }, 10000));
    const auto pid = io.getChildFile ("pid").loadFileAsString();
    desktop::askToClose (*panel.getTopLevelComponent());
    EXPECT_TRUE (windowGone (settingsTitle));
    // Closing the window must stop the still-waiting program, checked through its recorded pid.
    EXPECT_TRUE (runUntil ([&] { return ! testing_support::processRuns (pid.trim().getIntValue()); }, 10000)) << "the dialog program is left running";

    // An answer written after the program has stopped must not change the field, the file or
    // saved.
    ASSERT_TRUE (io.getChildFile ("answer").replaceWithText (base.getFullPathName() + "\n"));
    desktop::settle (500);
    EXPECT_FALSE (temp.file.exists());
    EXPECT_FALSE (saved.has_value());
}
