#include "core/UserFolders.h"
#include "settings/AddressRules.h"
#include "settings/AppSettings.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

using testing_support::TempFolder;
using testing_support::bytesOf;
using testing_support::TempSettings;

namespace
{
    const juce::String defaultsText =
        "{\"schemaVersion\": 1, \"homepage\": \"https://example.org/\", \"searchProvider\": \"bing\","
        " \"recordingsFolder\": \"/music/samples\", \"bookmarks\": []}";

    juce::String shortcutJson (const juce::String& id, const juce::String& title, const juce::String& url)
    {
        return "{\"id\": " + juce::JSON::toString (id) + ", \"title\": " + juce::JSON::toString (title)
             + ", \"url\": " + juce::JSON::toString (url) + "}";
    }

    juce::String documentWithShortcuts (const juce::StringArray& shortcuts)
    {
        return "{\"schemaVersion\": 1, \"homepage\": \"https://example.org/\", \"searchProvider\": \"google\","
               " \"recordingsFolder\": \"/music\", \"bookmarks\": [" + shortcuts.joinIntoString (", ") + "]}";
    }

    juce::StringArray numberedShortcuts (int count)
    {
        juce::StringArray shortcuts;

        for (int i = 0; i < count; ++i)
            shortcuts.add (shortcutJson ("id" + juce::String (i), "Site " + juce::String (i),
                                         "https://site" + juce::String (i) + ".example/"));
        return shortcuts;
    }

    juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;

        if (auto* dynamicObject = object.getDynamicObject())
            for (const auto& property : dynamicObject->getProperties())
                keys.add (property.name.toString());

        return keys;
    }

    juce::var parsedFile (const juce::File& file)
    {
        return juce::JSON::parse (file.loadFileAsString());
    }

    using Change = std::function<juce::Result (const AppSettings&)>;

    // One of every kind of change, each valid as input, for the paths that must
    // all behave alike.
    const std::pair<const char*, Change> everyChange[] = {
        { "savePreferences", [] (const AppSettings& s) { return s.savePreferences ("example.net", "duckduckgo", "/x", true); } },
        { "addShortcut",     [] (const AppSettings& s) { return s.addShortcut ("New", "new.example"); } },
        { "editShortcut",    [] (const AppSettings& s) { return s.editShortcut ("id0", "Edited", "edited.example"); } },
        { "removeShortcut",  [] (const AppSettings& s) { return s.removeShortcut ("id0"); } },
        { "setBrowserHeight",[] (const AppSettings& s) { return s.setBrowserHeight (400); } },
    };
}

TEST (AppSettings, WithoutAFileSnapshotShowsDefaultsAndTheFirstChangeWritesThemAll)
{
    TempFolder folder;
    const auto file = folder.file ("nested/deeper/settings.json");
    const AppSettings settings (file);

    const auto snapshot = settings.snapshot();
    EXPECT_EQ (snapshot.homepage, defaultHomepage);
    EXPECT_EQ (snapshot.searchProvider, "google");
    EXPECT_EQ (snapshot.recordingsFolder, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                              .getChildFile ("korvid/Samples").getFullPathName());
    EXPECT_FALSE (snapshot.restoreLastPage);
    EXPECT_EQ (snapshot.browserHeight, 220);
    EXPECT_TRUE (snapshot.bookmarks.empty());
    EXPECT_TRUE (snapshot.message.isEmpty());
    EXPECT_FALSE (file.getParentDirectory().exists());

    ASSERT_TRUE (settings.setBrowserHeight (0).wasOk());
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (file.getSiblingFile ("settings.backup.json").exists());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n"));
    EXPECT_TRUE (text.endsWith ("}\r\n"));
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "every line end is CR LF";
    EXPECT_NE (static_cast<unsigned char> (bytesOf (file)[0]), 0xef) << "no byte-order mark";

    const auto document = parsedFile (file);
    EXPECT_EQ (keysOf (document).joinIntoString (","),
               "schemaVersion,homepage,searchProvider,restoreLastPage,browserHeight,recordingsFolder,bookmarks");
    EXPECT_EQ (static_cast<int> (document["browserHeight"]), 100);
    EXPECT_EQ (document["recordingsFolder"].toString(), snapshot.recordingsFolder);

    // The second change keeps the first file as the backup.
    const auto firstBytes = bytesOf (file);
    ASSERT_TRUE (settings.setBrowserHeight (640).wasOk());
    EXPECT_EQ (bytesOf (file.getSiblingFile ("settings.backup.json")), firstBytes);
    EXPECT_EQ (settings.snapshot().browserHeight, 640);
}

TEST (AppSettings, FileOfExactlyOneMegabyteIsReadAndOneByteMoreIsNot)
{
    TempSettings settings;
    const auto padded = [] (int totalBytes)
    {
        return defaultsText.dropLastCharacters (1)
             + juce::String::repeatedString (" ", totalBytes - defaultsText.length()) + "}";
    };

    ASSERT_TRUE (settings.file.replaceWithText (padded (1048576)));
    ASSERT_EQ (settings.file.getSize(), 1048576);
    EXPECT_TRUE (settings.store.snapshot().message.isEmpty());
    EXPECT_EQ (settings.store.snapshot().searchProvider, "bing");

    ASSERT_TRUE (settings.file.replaceWithText (padded (1048577)));
    EXPECT_EQ (settings.store.snapshot().message, "Settings file exceeds 1 MB. Check the file in the settings folder.");
}

TEST (AppSettings, FileThatFailsToReadShowsDefaultsAndIsNeverRewritten)
{
    const juce::String unsupported ("Settings file is invalid or from an unsupported version. The file has been left unchanged.");
    const juce::String preferences ("Settings contain invalid preferences. Check settings.json; it has been left unchanged.");
    const juce::String shortcut ("Settings contain an invalid shortcut. Check settings.json; it has been left unchanged.");
    const auto withHomepage = [] (const juce::String& field) { return defaultsText.replace ("\"https://example.org/\"", field); };
    const auto one = [] (const juce::String& element) { return documentWithShortcuts ({ shortcutJson ("id0", "A", "https://a.example/"), element }); };

    const struct { const char* name; juce::String text; juce::String message; } cases[] = {
        { "too large", defaultsText + juce::String::repeatedString (" ", 1048577), "Settings file exceeds 1 MB. Check the file in the settings folder." },
        { "schema 2", defaultsText.replace ("\"schemaVersion\": 1", "\"schemaVersion\": 2"), unsupported },
        { "no schema", defaultsText.replace ("\"schemaVersion\": 1,", ""), unsupported },
        { "top-level array", "[" + defaultsText + "]", unsupported },
        { "broken JSON", defaultsText.dropLastCharacters (1), unsupported },
        { "empty file", "", unsupported },
        { "bare host homepage", withHomepage ("\"example.org\""), preferences },
        { "homepage with a leading space", withHomepage ("\" https://example.org/\""), preferences },
        { "missing homepage", defaultsText.replace ("\"homepage\": \"https://example.org/\",", ""), preferences },
        { "provider in capitals", defaultsText.replace ("\"bing\"", "\"Bing\""), preferences },
        { "empty folder", defaultsText.replace ("\"/music/samples\"", "\"\""), preferences },
        { "relative folder", defaultsText.replace ("\"/music/samples\"", "\"music/samples\""), preferences },
        { "bookmarks not an array", defaultsText.replace ("[]", "{}"), preferences },
        { "101 shortcuts", documentWithShortcuts (numberedShortcuts (101)), "Settings contain more than 100 shortcuts." },
        { "repeated id", one (shortcutJson ("id0", "B", "https://b.example/")), shortcut },
        { "empty id", one (shortcutJson ("", "B", "https://b.example/")), shortcut },
        { "missing id", one ("{\"title\": \"B\", \"url\": \"https://b.example/\"}"), shortcut },
        { "empty title", one (shortcutJson ("id1", "", "https://b.example/")), shortcut },
        { "title of 101", one (shortcutJson ("id1", juce::String::repeatedString ("t", 101), "https://b.example/")), shortcut },
        { "address without scheme", one (shortcutJson ("id1", "B", "b.example")), shortcut },
        { "element not an object", one ("\"https://b.example/\""), shortcut },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempSettings settings;
        ASSERT_TRUE (settings.file.replaceWithText (c.text));
        const auto before = bytesOf (settings.file);

        const auto snapshot = settings.store.snapshot();
        EXPECT_EQ (snapshot.message, c.message);
        EXPECT_EQ (snapshot.homepage, defaultHomepage);
        EXPECT_EQ (snapshot.searchProvider, "google");
        EXPECT_TRUE (snapshot.bookmarks.empty());

        for (const auto& [changeName, change] : everyChange)
            EXPECT_EQ (change (settings.store).getErrorMessage(), c.message) << changeName;

        EXPECT_EQ (bytesOf (settings.file), before);
        EXPECT_FALSE (settings.file.getSiblingFile ("settings.backup.json").exists());
    }
}

TEST (AppSettings, AcceptsWhatTheRulesAllow)
{
    const struct { const char* name; juce::String text; int numShortcuts; } cases[] = {
        { "ids differing in case", documentWithShortcuts ({ shortcutJson ("abc", "A", "https://a.example/"),
                                                            shortcutJson ("ABC", "B", "https://b.example/") }), 2 },
        { "title of 100 code points", documentWithShortcuts ({ shortcutJson ("x", juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 100), "https://a.example/") }), 1 },
        { "title of blanks", documentWithShortcuts ({ shortcutJson ("x", "   ", "https://a.example/") }), 1 },
        { "100 shortcuts", documentWithShortcuts (numberedShortcuts (100)), 100 },
        { "no restore flag or height", defaultsText, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempSettings settings;
        ASSERT_TRUE (settings.file.replaceWithText (c.text));
        const auto snapshot = settings.store.snapshot();
        EXPECT_TRUE (snapshot.message.isEmpty()) << snapshot.message;
        EXPECT_EQ (static_cast<int> (snapshot.bookmarks.size()), c.numShortcuts);
    }
}

TEST (AppSettings, BrowserHeightCountsOnlyWholeNumbersAndIsClamped)
{
    const struct { const char* stored; int expected; } read[] = {
        { "50", 100 }, { "5000", 1000 }, { "300", 300 }, { "-7", 100 }, { "300.5", 220 },
        { "3e2", 220 }, { "\"300\"", 220 }, { "true", 220 }, { "4294967296", 220 }, { "null", 220 },
    };

    for (const auto& c : read)
    {
        TempSettings settings;
        ASSERT_TRUE (settings.file.replaceWithText (defaultsText.replace ("\"bookmarks\"",
                                                    "\"browserHeight\": " + juce::String (c.stored) + ", \"bookmarks\"")));
        EXPECT_EQ (settings.store.snapshot().browserHeight, c.expected) << c.stored;
    }

    const struct { int requested; int stored; } written[] = { { 0, 100 }, { 99, 100 }, { 5000, 1000 }, { 640, 640 } };

    for (const auto& c : written)
    {
        TempSettings settings;
        ASSERT_TRUE (settings.store.setBrowserHeight (c.requested).wasOk());
        const auto stored = parsedFile (settings.file)["browserHeight"];
        EXPECT_TRUE (stored.isInt()) << c.requested;
        EXPECT_EQ (static_cast<int> (stored), c.stored) << c.requested;
    }
}

TEST (AppSettings, PreferencesAreCheckedBeforeAnythingIsWritten)
{
    const struct { const char* homepage; const char* provider; const char* folder; juce::String message; } cases[] = {
        { "", "google", "/x", "Enter a valid homepage URL, such as " + juce::String (defaultHomepage) + "." },
        { "mailto:someone@example.org", "google", "/x", "Enter a valid homepage URL, such as " + juce::String (defaultHomepage) + "." },
        { "ftp://example.org", "google", "/x", "Enter a valid homepage URL, such as " + juce::String (defaultHomepage) + "." },
        { "example.org", "Google", "/x", "Choose Google, Bing, or DuckDuckGo." },
        { "example.org", "yahoo", "/x", "Choose Google, Bing, or DuckDuckGo." },
        { "example.org", "bing", "relative/folder", "The default recordings folder must be an absolute path." },
        { "example.org", "bing", "   ", "The default recordings folder must be an absolute path." },
    };

    for (const auto& c : cases)
    {
        TempSettings settings;
        EXPECT_EQ (settings.store.savePreferences (c.homepage, c.provider, c.folder, true).getErrorMessage(), c.message)
            << c.homepage << " / " << c.provider << " / " << c.folder;
        EXPECT_FALSE (settings.file.exists());
    }
}

TEST (AppSettings, SavedPreferencesAreCompletedTrimmedAndReadBack)
{
    TempSettings settings;
    ASSERT_TRUE (settings.store.savePreferences ("  Example.org/Start?A=1 ", "duckduckgo", "  /music/My Samples  ", true).wasOk());

    const auto snapshot = settings.store.snapshot();
    EXPECT_EQ (snapshot.homepage, "https://Example.org/Start?A=1");
    EXPECT_EQ (snapshot.searchProvider, "duckduckgo");
    EXPECT_EQ (snapshot.recordingsFolder, "/music/My Samples");
    EXPECT_TRUE (snapshot.restoreLastPage);
    EXPECT_TRUE (snapshot.message.isEmpty());
}

TEST (AppSettings, UnknownKeysSurviveEveryChangeInTheirPlaces)
{
    TempSettings settings;
    ASSERT_TRUE (settings.file.replaceWithText (
        "{\"first\": {\"nested\": [1, 2.5, \"x\"]}, \"schemaVersion\": 1, \"homepage\": \"https://example.org/\","
        " \"middle\": \"kept\", \"searchProvider\": \"bing\", \"recordingsFolder\": \"/music\","
        " \"bookmarks\": [{\"id\": \"id0\", \"title\": \"A\", \"url\": \"https://a.example/\", \"note\": 7}], \"last\": null}"));

    for (const auto& [changeName, change] : everyChange)
    {
        ASSERT_TRUE (change (settings.store).wasOk()) << changeName;
        const auto document = parsedFile (settings.file);
        const auto keys = keysOf (document);

        EXPECT_EQ (keys.indexOf ("first"), 0) << changeName;
        EXPECT_LT (keys.indexOf ("schemaVersion"), keys.indexOf ("middle")) << changeName;
        EXPECT_LT (keys.indexOf ("middle"), keys.indexOf ("searchProvider")) << changeName;
        EXPECT_LT (keys.indexOf ("bookmarks"), keys.indexOf ("last")) << changeName;
        EXPECT_EQ (juce::JSON::toString (document["first"], true), "{\"nested\": [1, 2.5, \"x\"]}") << changeName;
        EXPECT_EQ (document["middle"].toString(), "kept") << changeName;
        EXPECT_TRUE (document.hasProperty ("last")) << changeName;

        // The shortcut that carries the extra key keeps it until it is removed.
        for (const auto& shortcut : *document["bookmarks"].getArray())
        {
            if (shortcut["id"] == juce::var ("id0"))
            {
                EXPECT_EQ (static_cast<int> (shortcut["note"]), 7) << changeName;
            }
        }
    }
}

TEST (AppSettings, ShortcutsAreAddedRenamedEditedAndRemoved)
{
    TempSettings settings;
    const auto& store = settings.store;

    ASSERT_TRUE (store.addShortcut ("  News  ", "News.example/Today").wasOk());
    ASSERT_TRUE (store.addShortcut ("Other", "other.example").wasOk());
    auto shortcuts = store.snapshot().bookmarks;
    ASSERT_EQ (shortcuts.size(), 2u);
    EXPECT_EQ (shortcuts[0].title, "News");
    EXPECT_EQ (shortcuts[0].url, "https://News.example/Today");
    EXPECT_EQ (shortcuts[0].id.length(), 32);
    EXPECT_TRUE (shortcuts[0].id.containsOnly ("0123456789abcdef"));
    EXPECT_NE (shortcuts[0].id, shortcuts[1].id);
    EXPECT_EQ (keysOf (parsedFile (settings.file)["bookmarks"][0]).joinIntoString (","), "id,title,url");

    // The same address again only renames it.
    ASSERT_TRUE (store.addShortcut ("Renamed", "https://News.example/Today").wasOk());
    shortcuts = store.snapshot().bookmarks;
    ASSERT_EQ (shortcuts.size(), 2u);
    EXPECT_EQ (shortcuts[0].title, "Renamed");

    // An edit may give a shortcut the address of another.
    ASSERT_TRUE (store.editShortcut (shortcuts[1].id, "Twin", "News.example/Today").wasOk());
    const auto edited = store.snapshot().bookmarks;
    EXPECT_EQ (edited[1].id, shortcuts[1].id);
    EXPECT_EQ (edited[1].title, "Twin");
    EXPECT_EQ (edited[1].url, "https://News.example/Today");
    EXPECT_EQ (store.editShortcut ("gone", "X", "x.example").getErrorMessage(),
               "This shortcut was removed by another instance. Reopen the menu.");

    ASSERT_TRUE (store.removeShortcut (shortcuts[0].id).wasOk());
    const auto afterRemove = bytesOf (settings.file);
    const auto backupAfterRemove = bytesOf (settings.file.getSiblingFile ("settings.backup.json"));
    EXPECT_EQ (store.removeShortcut (shortcuts[0].id).getErrorMessage(), "This shortcut has already been removed.");
    EXPECT_EQ (bytesOf (settings.file), afterRemove);
    EXPECT_EQ (bytesOf (settings.file.getSiblingFile ("settings.backup.json")), backupAfterRemove);

    const auto remaining = store.snapshot().bookmarks;
    ASSERT_EQ (remaining.size(), 1u);
    EXPECT_EQ (remaining[0].title, "Twin");
}

TEST (AppSettings, ShortcutInputIsCheckedBeforeAnythingIsWritten)
{
    const juce::String names ("Shortcut names must contain 1 to 100 characters.");
    const juce::String address ("Enter a valid http:// or https:// shortcut address.");
    const auto title100 = juce::String::repeatedString ("n", 100);

    const struct { juce::String title; juce::String url; juce::String message; } cases[] = {
        { "  " + title100 + "  ", "a.example", {} },
        { title100 + "n", "a.example", names },
        { " \t ", "a.example", names },
        { "", "", names },
        { "Name", "", address },
        { "Name", "ftp://a.example", address },
        { "Name", "user@a.example", address },
        { "Name", "javascript:alert(1)", address },
    };

    for (const auto& c : cases)
    {
        TempSettings settings;
        EXPECT_EQ (settings.store.addShortcut (c.title, c.url).getErrorMessage(), c.message) << c.title << " / " << c.url;
        EXPECT_EQ (settings.store.editShortcut ("id", c.title, c.url).getErrorMessage(),
                   c.message.isEmpty() ? juce::String ("This shortcut was removed by another instance. Reopen the menu.") : c.message);
        EXPECT_EQ (settings.file.exists(), c.message.isEmpty());
    }
}

TEST (AppSettings, AHundredShortcutsStillRenameButTakeNoNewAddress)
{
    TempSettings settings;
    ASSERT_TRUE (settings.file.replaceWithText (documentWithShortcuts (numberedShortcuts (100))));

    ASSERT_TRUE (settings.store.addShortcut ("Renamed", "site42.example/").wasOk());
    auto shortcuts = settings.store.snapshot().bookmarks;
    ASSERT_EQ (shortcuts.size(), 100u);
    EXPECT_EQ (shortcuts[42].title, "Renamed");
    EXPECT_EQ (shortcuts[42].id, "id42");

    const auto before = bytesOf (settings.file);
    EXPECT_EQ (settings.store.addShortcut ("One more", "new.example").getErrorMessage(), "You can save up to 100 shortcuts.");
    EXPECT_EQ (bytesOf (settings.file), before);
}

TEST (AppSettings, WriteFailuresLeaveTheFileAsItWas)
{
    {
        SCOPED_TRACE ("backup is a folder with content");
        TempSettings settings;
        ASSERT_TRUE (settings.file.replaceWithText (defaultsText));
        ASSERT_TRUE (settings.folder.file ("settings.backup.json/keep").create().wasOk());

        EXPECT_EQ (settings.store.setBrowserHeight (500).getErrorMessage(),
                   "Could not create a settings backup. Settings were not changed.");
        EXPECT_EQ (settings.file.loadFileAsString(), defaultsText);
    }
    {
        SCOPED_TRACE ("settings.json is a folder with content");
        TempSettings settings;
        ASSERT_TRUE (settings.folder.file ("settings.json/keep").create().wasOk());

        EXPECT_EQ (settings.store.setBrowserHeight (500).getErrorMessage(), "Could not save settings. Check folder permissions.");
        EXPECT_TRUE (settings.folder.file ("settings.json/keep").existsAsFile());
        EXPECT_EQ (settings.folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
            << "the temporary file is gone";
    }
    {
        SCOPED_TRACE ("folder under a regular file");
        TempFolder folder;
        ASSERT_TRUE (folder.file ("plain").replaceWithText ("x"));
        const AppSettings settings (folder.file ("plain/korvid/settings.json"));

        EXPECT_TRUE (settings.addShortcut ("A", "a.example").failed());
        EXPECT_EQ (folder.file ("plain").loadFileAsString(), "x");
    }
}

TEST (AppSettings, LockNameCarriesTheUnsignedPathHashInHexadecimal)
{
    for (const auto& path : juce::StringArray { "/home/someone/.config/vorquist/korvid/settings.json",
                                                juce::String::fromUTF8 ("/home/J\xc3\xbcrgen/\xe2\x82\xac/settings.json"), "/" })
    {
        juce::uint64 hash = 0;

        for (auto p = path.getCharPointer(); ! p.isEmpty();)
            hash = hash * 101 + static_cast<juce::uint64> (p.getAndAdvance());

        std::string hex;

        for (; hash != 0; hash /= 16)
            hex.insert (hex.begin(), "0123456789abcdef"[hash % 16]);

        EXPECT_EQ (AppSettings::settingsLockName (juce::File (path)), "korvid-settings-" + juce::String (hex)) << path;
    }
}

TEST (AppSettings, DefaultStoreLivesInTheUsersConfigFolder)
{
    // The tests' services point XDG_CONFIG_HOME away from ~/.config, so this
    // also shows the variable wins over JUCE's own application data folder.
    EXPECT_EQ (AppSettings::defaultSettingsFile(),
               UserFolders::korvidFolderIn (UserFolders::configHome()).getChildFile ("settings.json"));
}
