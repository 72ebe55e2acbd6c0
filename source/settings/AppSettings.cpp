/*
 * Keeps korvid's shared settings.json as a JSON document that is never cached. snapshot reads and
 * validates the whole file on each call. Every change goes through update, which takes the
 * cross-instance lock named by settingsLockName, rereads and validates the file, lets a Modifier
 * change the parsed var, backs up the old file and replaces it. The public setters check their
 * input first, so refused values never take the lock, and their Modifier lambdas only see
 * documents produced by parseDocument or defaultDocument. Building a store on the default file, or
 * through inBaseFolder, runs legacy migration once and keeps its error text for snapshot.
 */
#include "settings/AppSettings.h"

#include "core/FilePaths.h"
#include "core/JsonReader.h"
#include "core/TextFiles.h"
#include "core/UserFolders.h"

#include "settings/AddressRules.h"
#include "settings/ConfigFolderMove.h"
#include "settings/ScopedSettingsLock.h"
#include "settings/SettingsMigration.h"

namespace
{
    namespace Keys
    {
        const juce::Identifier schemaVersion ("schemaVersion");
        const juce::Identifier homepage ("homepage");
        const juce::Identifier searchProvider ("searchProvider");
        const juce::Identifier restoreLastPage ("restoreLastPage");
        const juce::Identifier browserHeight ("browserHeight");
        const juce::Identifier recordingsFolder ("recordingsFolder");
        const juce::Identifier bookmarks ("bookmarks");
        const juce::Identifier id ("id");
        const juce::Identifier title ("title");
        const juce::Identifier url ("url");
    }

    /** XDG_CONFIG_HOME's folder, after bringing korvid's folder there from
        ~/.config, where JUCE kept it whatever the variable said.
    */
    juce::File applicationDataFolder()
    {
        return settleConfigBase (UserFolders::configHome(), UserFolders::defaultConfigHome());
    }

    // A short form of juce::Result::fail for literal messages. savePreferences builds its homepage
    // message at run time and calls Result::fail directly.
    juce::Result failure (const char* message)
    {
        return juce::Result::fail (message);
    }

    // Only fields with rules are checked here. restoreLastPage and browserHeight may hold
    // anything: snapshot converts the first to bool and accepts the second only as an int clamped
    // to 100..1000, so 5000 reads as 1000. The bookmarks value must be an array, which
    // parseDocument then dereferences.
    bool preferencesAreValid (const juce::var& document)
    {
        return isValidWebAddress (document[Keys::homepage].toString())
            && isKnownSearchProvider (document[Keys::searchProvider].toString())
            && FilePaths::isAbsolute (document[Keys::recordingsFolder].toString())
            && document[Keys::bookmarks].isArray();
    }

    // The whole list is refused at the first bad entry. An entry that is not an object reads as an
    // empty id and is refused. Titles are measured as stored, untrimmed, and must have 1 to
    // maxTitleLength characters. Ids must be unique, so a list with two entries of id "a" fails at
    // the second.
    bool shortcutsAreValid (const juce::Array<juce::var>& shortcuts)
    {
        juce::StringArray seenIds;

        for (const auto& shortcut : shortcuts)
        {
            const auto id = shortcut[Keys::id].toString();
            const auto titleLength = shortcut[Keys::title].toString().length();

            if (id.isEmpty() || seenIds.contains (id)
                || titleLength < 1 || titleLength > AppSettings::maxTitleLength
                || ! isValidWebAddress (shortcut[Keys::url].toString()))
                return false;

            seenIds.add (id);
        }

        return true;
    }

    // The text is the document as multi-line JSON followed by CRLF. A false return from
    // replaceFileWithText becomes the message the user sees.
    juce::Result writeDocument (const juce::File& file, const juce::var& document)
    {
        if (! replaceFileWithText (file, toMultiLineJson (document) + "\r\n"))
            return failure ("Could not save settings. Check folder permissions.");

        return juce::Result::ok();
    }

    // Trimmed title and completed address, or the reason they are refused.
    juce::Result checkShortcutInput (const juce::String& title, const juce::String& address,
                                     juce::String& trimmedTitle, juce::String& completedAddress)
    {
        trimmedTitle = title.trim();
        // normalizeWebAddress returns empty on refusal, and an empty address fails
        // isValidWebAddress below.
        completedAddress = normalizeWebAddress (address);

        // The title is checked first, so when both title and address are wrong the caller gets the
        // title message.
        if (trimmedTitle.isEmpty() || trimmedTitle.length() > AppSettings::maxTitleLength)
            return failure ("Shortcut names must contain 1 to 100 characters.");

        if (! isValidWebAddress (completedAddress))
            return failure ("Enter a valid http:// or https:// shortcut address.");

        return juce::Result::ok();
    }

    // Exact, case-sensitive match on the stored id. The -1 result is what editShortcut and
    // removeShortcut turn into their "removed" messages.
    int indexOfId (const juce::Array<juce::var>& shortcuts, const juce::String& id)
    {
        for (int i = 0; i < shortcuts.size(); ++i)
            if (shortcuts.getReference (i)[Keys::id].toString() == id)
                return i;

        return -1;
    }

    // A repeated id would make the whole file unreadable, so even the
    // improbable clash of random ids is ruled out.
    juce::var makeShortcut (const juce::Array<juce::var>& shortcuts, const juce::String& title, const juce::String& address)
    {
        auto id = juce::Uuid().toString();

        while (indexOfId (shortcuts, id) >= 0)
            id = juce::Uuid().toString();

        auto shortcut = std::make_unique<juce::DynamicObject>();
        shortcut->setProperty (Keys::id, id);
        shortcut->setProperty (Keys::title, title);
        shortcut->setProperty (Keys::url, address);
        // release hands the object to the var's reference count, so the var owns it from here on.
        return juce::var (shortcut.release());
    }

    // readDocument has made sure that the list is an array of objects.
    juce::Array<juce::var>& shortcutsOf (juce::var& document)
    {
        auto* list = document[Keys::bookmarks].getArray();
        jassert (list != nullptr);
        return *list;
    }

    void setProperty (const juce::var& object, const juce::Identifier& key, const juce::var& value)
    {
        // Does nothing when the var holds no object. The vars passed here are the parsed document
        // or entries of its bookmarks array.
        if (auto* dynamicObject = object.getDynamicObject())
            dynamicObject->setProperty (key, value);
    }
}

//==============================================================================
AppSettings::AppSettings (juce::File settingsFile)
    : file (std::move (settingsFile))
{
    // Only the store on the default file migrates; a store on any other file starts with an empty
    // migration message. A successful migration gives an empty error message, so migrationMessage
    // stays empty.
    if (file == defaultSettingsFile())
        migrationMessage = migrateLegacySettings (applicationDataFolder()).getErrorMessage();
}

// Used by inBaseFolder. Migration of migrationBase runs in the member initializer, before the file
// is ever read.
AppSettings::AppSettings (juce::File settingsFile, const juce::File& migrationBase)
    : file (std::move (settingsFile)),
      migrationMessage (migrateLegacySettings (migrationBase).getErrorMessage())
{
}

AppSettings AppSettings::inBaseFolder (const juce::File& baseFolder)
{
    return AppSettings (settingsFileIn (baseFolder), baseFolder);
}

juce::File AppSettings::defaultSettingsFile()
{
    return settingsFileIn (applicationDataFolder());
}

juce::File AppSettings::settingsFileIn (const juce::File& baseFolder)
{
    // For a base folder B this gives B/vorquist/korvid/settings.json. settleConfigBase builds the
    // same path to name the locks of both the old and the new location.
    return baseFolder.getChildFile ("vorquist/korvid/settings.json");
}

juce::String AppSettings::settingsLockName (const juce::File& file)
{
    // Every spelling of the path (a linked folder, a doubled separator) must
    // name the same lock, or two instances would change the file at once.
    const auto hash = static_cast<juce::uint64> (FilePaths::canonical (file).getFullPathName().hashCode64());
    return "korvid-settings-" + juce::String::toHexString (hash);
}

// Schema version 1 matches what parseDocument accepts, and every field passes preferencesAreValid,
// so a default document written by update can be read back. The recordings path points into the
// user's documents folder and is not created here.
juce::var AppSettings::defaultDocument()
{
    const auto recordings = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                .getChildFile ("korvid/Samples");

    auto document = std::make_unique<juce::DynamicObject>();
    document->setProperty (Keys::schemaVersion, 1);
    document->setProperty (Keys::homepage, defaultHomepage);
    document->setProperty (Keys::searchProvider, "google");
    document->setProperty (Keys::restoreLastPage, false);
    document->setProperty (Keys::browserHeight, defaultBrowserHeight);
    document->setProperty (Keys::recordingsFolder, recordings.getFullPathName());
    document->setProperty (Keys::bookmarks, juce::Array<juce::var>());
    return juce::var (document.release());
}

juce::Result AppSettings::readDocument (const juce::File& file, juce::var& document)
{
    // A missing file is not an error: callers get the defaults, and the first change through
    // update writes them, with that change, to create the file.
    if (! file.existsAsFile())
    {
        document = defaultDocument();
        return juce::Result::ok();
    }

    // The size is checked before loading, so a file over 1048576 bytes is never read into memory.
    if (file.getSize() > maxFileBytes)
        return failure ("Settings file exceeds 1 MB. Check the file in the settings folder.");

    return parseDocument (file.loadFileAsString(), document);
}

juce::Result AppSettings::parseDocument (const juce::String& text, juce::var& document)
{
    // document is assigned only after every check passes, so on failure the caller's var keeps
    // what it held.
    juce::var parsed;

    // The version is read through JsonReader::toInt and must equal 1. Text whose top level is not
    // a JSON object, such as an array, is also refused here.
    if (JsonReader::parse (text, parsed).failed()
        || parsed.getDynamicObject() == nullptr
        || JsonReader::toInt (parsed[Keys::schemaVersion]) != 1)
        return failure ("Settings file is invalid or from an unsupported version. The file has been left unchanged.");

    if (! preferencesAreValid (parsed))
        return failure ("Settings contain invalid preferences. Check settings.json; it has been left unchanged.");

    // preferencesAreValid has required an array, so getArray is not null here.
    const auto& shortcuts = *parsed[Keys::bookmarks].getArray();

    // The count is checked before the entries, so 101 otherwise valid shortcuts give the count
    // message.
    if (shortcuts.size() > maxShortcuts)
        return failure ("Settings contain more than 100 shortcuts.");

    if (! shortcutsAreValid (shortcuts))
        return failure ("Settings contain an invalid shortcut. Check settings.json; it has been left unchanged.");

    document = parsed;
    return juce::Result::ok();
}

juce::Result AppSettings::update (const juce::File& file, const Modifier& modifier)
{
    // The lock is held until return, covering read, modify, backup and write, so changes from two
    // instances to the same file happen one after the other. After lockTimeoutMs (1000 ms) of
    // waiting, the change is refused.
    const ScopedSettingsLock lock (settingsLockName (file), lockTimeoutMs);

    if (! lock.isEntered())
        return failure ("Settings are busy in another instance. Please try again.");

    juce::var document;

    // A file that fails validation stops here, before the modifier runs, so it is never
    // overwritten.
    if (auto read = readDocument (file, document); read.failed())
        return read;

    // A modifier's refusal, such as a full shortcut list, returns its own message and nothing is
    // written.
    if (auto modified = modifier (document); modified.failed())
        return modified;

    // Needed when the file does not exist yet. JUCE's createDirectory also succeeds when the
    // folder is already there.
    if (auto created = file.getParentDirectory().createDirectory(); created.failed())
        return created;

    // The previous file is copied to settings.backup.json beside it before it is replaced. On the
    // first save there is no file, so no backup is made.
    if (file.existsAsFile() && ! file.copyFileTo (file.getSiblingFile ("settings.backup.json")))
        return failure ("Could not create a settings backup. Settings were not changed.");

    return writeDocument (file, document);
}

//==============================================================================
AppSettings::Snapshot AppSettings::snapshot() const
{
    Snapshot result;
    result.homepage = defaultHomepage;
    result.searchProvider = "google";
    result.message = migrationMessage;

    juce::var document;

    if (auto read = readDocument (file, document); read.failed())
    {
        // The read error replaces any migration message, so only one of the two reaches the
        // caller. The defaults below then fill every field.
        result.message = read.getErrorMessage();
        document = defaultDocument();
    }

    result.homepage = document[Keys::homepage].toString();
    result.searchProvider = document[Keys::searchProvider].toString();
    result.recordingsFolder = document[Keys::recordingsFolder].toString();
    // A var that is missing or void converts to false.
    result.restoreLastPage = static_cast<bool> (document[Keys::restoreLastPage]);

    // Only a whole number in the file counts; 300.5 or "300" fall back to the default.
    if (const auto& height = document[Keys::browserHeight]; height.isInt())
        result.browserHeight = juce::jlimit (minBrowserHeight, maxBrowserHeight, static_cast<int> (height));

    // Entries are copied in file order into plain Bookmark strings, so the snapshot shares nothing
    // with the document.
    if (const auto* shortcuts = document[Keys::bookmarks].getArray())
        for (const auto& shortcut : *shortcuts)
            result.bookmarks.push_back ({ shortcut[Keys::id].toString(),
                                          shortcut[Keys::title].toString(),
                                          shortcut[Keys::url].toString() });

    return result;
}

juce::Result AppSettings::savePreferences (const juce::String& homepage, const juce::String& searchProvider,
                                           const juce::String& recordingsFolder, bool restoreLastPage) const
{
    const auto completedHomepage = normalizeWebAddress (homepage);

    if (completedHomepage.isEmpty())
        return juce::Result::fail ("Enter a valid homepage URL, such as " + juce::String (defaultHomepage) + ".");

    // The provider must match exactly; it is neither trimmed nor lower-cased, so "Google" is
    // refused.
    if (! isKnownSearchProvider (searchProvider))
        return failure ("Choose Google, Bing, or DuckDuckGo.");

    // The folder is trimmed and must be absolute. It is neither checked for existence nor created.
    const auto folder = recordingsFolder.trim();

    if (! FilePaths::isAbsolute (folder))
        return failure ("The default recordings folder must be an absolute path.");

    // Capturing by reference holds because update calls the lambda before it returns.
    return update (file, [&] (juce::var& document)
    {
        setProperty (document, Keys::homepage, completedHomepage);
        setProperty (document, Keys::searchProvider, searchProvider);
        setProperty (document, Keys::recordingsFolder, folder);
        setProperty (document, Keys::restoreLastPage, restoreLastPage);
        return juce::Result::ok();
    });
}

juce::Result AppSettings::addShortcut (const juce::String& title, const juce::String& address) const
{
    juce::String trimmedTitle, completedAddress;

    if (auto checked = checkShortcutInput (title, address, trimmedTitle, completedAddress); checked.failed())
        return checked;

    return update (file, [&] (juce::var& document)
    {
        auto& shortcuts = shortcutsOf (document);

        // Saving an address that is already there renames it, even when the list is full.
        for (auto& shortcut : shortcuts)
        {
            if (shortcut[Keys::url].toString() == completedAddress)
            {
                setProperty (shortcut, Keys::title, trimmedTitle);
                return juce::Result::ok();
            }
        }

        if (shortcuts.size() >= maxShortcuts)
            return failure ("You can save up to 100 shortcuts.");

        // New shortcuts go to the end of the list.
        shortcuts.add (makeShortcut (shortcuts, trimmedTitle, completedAddress));
        return juce::Result::ok();
    });
}

juce::Result AppSettings::editShortcut (const juce::String& id, const juce::String& title, const juce::String& address) const
{
    juce::String trimmedTitle, completedAddress;

    if (auto checked = checkShortcutInput (title, address, trimmedTitle, completedAddress); checked.failed())
        return checked;

    return update (file, [&] (juce::var& document)
    {
        const auto& shortcuts = shortcutsOf (document);
        // The id is looked up in the freshly read file. An entry deleted by another instance since
        // the menu was built is reported instead of being recreated.
        const auto index = indexOfId (shortcuts, id);

        if (index < 0)
            return failure ("This shortcut was removed by another instance. Reopen the menu.");

        // shortcuts[index] is a var copy that refers to the same DynamicObject, so setting
        // properties through it changes the document that update writes.
        setProperty (shortcuts[index], Keys::title, trimmedTitle);
        setProperty (shortcuts[index], Keys::url, completedAddress);
        return juce::Result::ok();
    });
}

juce::Result AppSettings::removeShortcut (const juce::String& id) const
{
    return update (file, [&] (juce::var& document)
    {
        auto& shortcuts = shortcutsOf (document);
        const auto index = indexOfId (shortcuts, id);

        if (index < 0)
            return failure ("This shortcut has already been removed.");

        // Later shortcuts move up one place and keep their order.
        shortcuts.remove (index);
        return juce::Result::ok();
    });
}

juce::Result AppSettings::setBrowserHeight (int height) const
{
    return update (file, [height] (juce::var& document)
    {
        // Heights out of range are clamped rather than refused: 5000 is stored as 1000 and 50 as
        // 100.
        setProperty (document, Keys::browserHeight, juce::jlimit (minBrowserHeight, maxBrowserHeight, height));
        return juce::Result::ok();
    });
}
