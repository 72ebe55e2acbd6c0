#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** One shortcut: the element of the "bookmarks" array of the settings file. */
struct Bookmark
{
    juce::String id;
    juce::String title;
    juce::String url;
};

/** The shared settings file, settings.json, used by the standalone application
    and every plugin instance at once.

    Nothing of the document is cached: every read goes to the file and every
    change is a read-modify-write of the whole file under a system-wide lock, so
    instances see each other's changes at their next read. A file that cannot be
    read and validated is never rewritten. All calls belong on the message thread.
*/
class AppSettings
{
public:
    /** A fresh read of the settings file; problems go into message. */
    struct Snapshot
    {
        juce::String homepage;
        juce::String searchProvider;
        juce::String recordingsFolder;
        bool restoreLastPage = false;
        int browserHeight = 220;
        std::vector<Bookmark> bookmarks;

        /** Why the settings need attention (read error or migration failure);
            empty when all is well.
        */
        juce::String message;
    };

    using Modifier = std::function<juce::Result (juce::var& document)>;

    /** The store on the given file. When it is defaultSettingsFile, the legacy
        settings are migrated first and a failure is kept in getMigrationMessage.
    */
    explicit AppSettings (juce::File settingsFile);

    /** The store on baseFolder's vorquist/korvid/settings.json, after migrating
        baseFolder's legacy settings: what the default store does with the
        per-user application-data folder.
    */
    static AppSettings inBaseFolder (const juce::File& baseFolder);

    static juce::File defaultSettingsFile();
    static juce::File settingsFileIn (const juce::File& baseFolder);

    /** "korvid-settings-" and the 64-bit hash of the full path in hexadecimal. */
    static juce::String settingsLockName (const juce::File& file);

    static juce::var defaultDocument();

    /** Reads and validates the file; a missing file gives the default document. */
    static juce::Result readDocument (const juce::File& file, juce::var& document);

    /** Validates the text of a settings file as readDocument does the file's. */
    static juce::Result parseDocument (const juce::String& text, juce::var& document);

    /** The single write path: under the lock, read, modify, back up, replace. */
    static juce::Result update (const juce::File& file, const Modifier& modifier);

    Snapshot snapshot() const;

    juce::Result savePreferences (const juce::String& homepage, const juce::String& searchProvider,
                                  const juce::String& recordingsFolder, bool restoreLastPage) const;
    juce::Result addShortcut (const juce::String& title, const juce::String& address) const;
    juce::Result editShortcut (const juce::String& id, const juce::String& title, const juce::String& address) const;
    juce::Result removeShortcut (const juce::String& id) const;
    juce::Result setBrowserHeight (int height) const;

    const juce::File& getFile() const noexcept                  { return file; }
    const juce::String& getMigrationMessage() const noexcept    { return migrationMessage; }

    static constexpr juce::int64 maxFileBytes = 1048576;
    static constexpr int maxShortcuts = 100;
    static constexpr int maxTitleLength = 100;
    static constexpr int lockTimeoutMs = 1000;
    static constexpr int defaultBrowserHeight = 220;
    static constexpr int minBrowserHeight = 100;
    static constexpr int maxBrowserHeight = 1000;

private:
    AppSettings (juce::File settingsFile, const juce::File& migrationBase);

    juce::File file;
    juce::String migrationMessage;
};
