// Where korvid keeps its settings, appearance and browser profiles under the
// XDG base directory rules, and the one move from ~/.config.

#include "browser/BrowserProfiles.h"
#include "core/UserFolders.h"
#include "editor/KorvidEditor.h"
#include "settings/AppSettings.h"
#include "support/TestFiles.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using testing_support::TempFolder;
using testing_support::bytesOf;

namespace
{
    /** Sets an environment variable (or unsets it, for a null value) for the
        life of the object.
    */
    class ScopedVariable
    {
    public:
        // Saves any existing value before changing it, so the destructor can restore exactly what
        // was there, including its absence. Only the name pointer is kept, so it must outlive the
        // object; every caller here passes a string literal.
        ScopedVariable (const char* variableName, const juce::String* value) : name (variableName)
        {
            if (const char* old = std::getenv (name))
                saved = std::make_unique<std::string> (old);

            if (value != nullptr)
                ::setenv (name, value->toRawUTF8(), 1);
            else
                ::unsetenv (name);
        }

        ~ScopedVariable()
        {
            if (saved != nullptr)
                ::setenv (name, saved->c_str(), 1);
            else
                ::unsetenv (name);
        }

    private:
        const char* name;
        // Null when the variable was unset beforehand, which tells the destructor to unset it
        // again.
        std::unique_ptr<std::string> saved;
    };

    /** A home folder of its own and the XDG variables pointing where asked. */
    struct UserEnvironment
    {
        // A default-constructed File for either folder leaves that XDG variable unset, so the code
        // under test has to fall back to the home folder.
        explicit UserEnvironment (const juce::File& root, const juce::File& configHome = {}, const juce::File& cacheHome = {})
            : homeFolder (root.getChildFile ("home")),
              home ("HOME", &homePath),
              config ("XDG_CONFIG_HOME", configHome == juce::File() ? nullptr : &(configPath = configHome.getFullPathName())),
              cache ("XDG_CACHE_HOME", cacheHome == juce::File() ? nullptr : &(cachePath = cacheHome.getFullPathName()))
        {
            homeFolder.createDirectory();
        }

        juce::File homeFolder;
        // These must stay declared before the ScopedVariables, because members initialise in
        // declaration order. homePath is built from homeFolder, and configPath and cachePath must
        // exist before the initialiser list assigns them and passes their addresses to config and
        // cache.
        juce::String homePath { homeFolder.getFullPathName() }, configPath, cachePath;
        // Destroyed in reverse order: cache, then config, then HOME are restored when the
        // environment goes out of scope.
        ScopedVariable home, config, cache;

        // Where the settings lived before they moved to the XDG config home.
        juce::File oldKorvidFolder() const    { return homeFolder.getChildFile (".config/vorquist/korvid"); }
    };

    /** What a user of an earlier version has in ~/.config/vorquist/korvid. */
    void makeOldFolder (const juce::File& folder)
    {
        // Written through AppSettings itself, so the old folder holds files in the format the
        // current code reads.
        const AppSettings settings (folder.getChildFile ("settings.json"));
        ASSERT_TRUE (settings.addShortcut ("Kept", "kept.example").wasOk());
        ASSERT_TRUE (settings.addShortcut ("Also kept", "also.example").wasOk());   // so there is a backup too
        ASSERT_TRUE (folder.getChildFile ("appearance.json").replaceWithText ("{ \"schemaVersion\": 1 }"));
        ASSERT_TRUE (folder.getChildFile ("WebView/old/cookies.sqlite").create().wasOk());
    }

    // Maps each file's path, relative to folder, to its bytes, searching recursively. Two trees
    // compare equal only when every file arrived intact under the same name.
    std::map<juce::String, std::string> contentsOf (const juce::File& folder)
    {
        std::map<juce::String, std::string> contents;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
            contents[file.getRelativePathFrom (folder)] = bytesOf (file);

        return contents;
    }

    // Compares device numbers; if either stat fails, the folders count as the same file system and
    // the caller keeps its default.
    bool onAnotherFileSystem (const juce::File& a, const juce::File& b)
    {
        struct stat first {}, second {};
        return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0
            && first.st_dev != second.st_dev;
    }
}

TEST (ConfigFolder, SettingsAppearanceAndBrowserDataGoWhereTheVariablesSay)
{
    TempFolder temp;
    // Both variables point at absolute folders whose names contain spaces.
    const UserEnvironment environment (temp.get(), temp.file ("xdg config"), temp.file ("xdg cache"));
    const auto folder = temp.file ("xdg config/vorquist/korvid");

    EXPECT_EQ (UserFolders::configHome(), temp.file ("xdg config"));
    EXPECT_EQ (UserFolders::cacheHome(), temp.file ("xdg cache"));
    EXPECT_EQ (AppSettings::defaultSettingsFile(), folder.getChildFile ("settings.json"));

    const AppSettings settings (AppSettings::defaultSettingsFile());
    ASSERT_TRUE (settings.addShortcut ("Here", "here.example").wasOk());
    EXPECT_TRUE (folder.getChildFile ("settings.json").existsAsFile());
    EXPECT_EQ (KorvidEditor::appearanceFileFor (settings), folder.getChildFile ("appearance.json"));

    // Browser data sits beside the settings file, but the cache goes under the cache home; the
    // lease must create that cache folder.
    const auto profiles = BrowserProfiles::besideSettings (settings.getFile());
    const auto lease = profiles.lease ("instance");
    ASSERT_NE (lease, nullptr);
    EXPECT_EQ (lease->getDataFolder(), folder.getChildFile ("WebView/instance"));
    EXPECT_EQ (lease->getCacheFolder(), temp.file ("xdg cache/vorquist/korvid/WebView/instance"));
    EXPECT_TRUE (lease->getCacheFolder().isDirectory());

    EXPECT_FALSE (environment.homeFolder.getChildFile (".config").exists()) << "nothing lands in ~/.config";
}

TEST (ConfigFolder, WithoutTheVariablesEverythingStaysInTheHomeFolder)
{
    const juce::String relative ("relative/config");

    // Runs once with the variables unset and once with a relative path; both must fall back to
    // folders under the home folder.
    for (const auto* value : { static_cast<const juce::String*> (nullptr), &relative })
    {
        TempFolder temp;
        const UserEnvironment environment (temp.get());
        // These override the variables UserEnvironment left unset. They are destroyed first,
        // before environment restores the originals.
        const ScopedVariable config ("XDG_CONFIG_HOME", value);   // a relative path is ignored
        const ScopedVariable cache ("XDG_CACHE_HOME", value);

        EXPECT_EQ (AppSettings::defaultSettingsFile(), environment.oldKorvidFolder().getChildFile ("settings.json"));
        EXPECT_EQ (BrowserProfiles::besideSettings (AppSettings::defaultSettingsFile()).cacheFolder ("x"),
                   environment.homeFolder.getChildFile (".cache/vorquist/korvid/WebView/x"));
    }
}

TEST (ConfigFolder, AFolderInTheOldPlaceMovesOnceWithEverythingInIt)
{
    TempFolder temp;
    auto configHome = temp.file ("xdg");   // on another file system, where there is one

    // When /dev/shm is a separate device, the move cannot be a rename and must copy; otherwise
    // both cases exercise the rename.
    if (const juce::File shm ("/dev/shm"); shm.isDirectory() && onAnotherFileSystem (shm, temp.get()))
        configHome = shm.getChildFile ("korvid-test-" + juce::Uuid().toString());

    struct Case { const char* what; juce::File configHome; };

    // Each pass gets a fresh home. The config home lies outside root, so it is deleted at the end
    // of each pass; when both cases share temp/xdg, the second pass must start empty.
    for (const auto& c : { Case { "renamed", temp.file ("xdg") }, Case { "copied across file systems", configHome } })
    {
        SCOPED_TRACE (c.what);
        TempFolder root;
        const UserEnvironment environment (root.get(), c.configHome);
        makeOldFolder (environment.oldKorvidFolder());
        const auto before = contentsOf (environment.oldKorvidFolder());

        // Only this call runs before the checks, so asking for the default settings file is what
        // performs the move.
        const auto settingsFile = AppSettings::defaultSettingsFile();
        const auto newFolder = c.configHome.getChildFile ("vorquist/korvid");
        EXPECT_EQ (settingsFile, newFolder.getChildFile ("settings.json"));
        EXPECT_EQ (contentsOf (newFolder), before);
        EXPECT_FALSE (environment.oldKorvidFolder().exists());
        // The emptied parent folder under ~/.config is removed too.
        EXPECT_FALSE (environment.homeFolder.getChildFile (".config/vorquist").exists());

        const AppSettings settings (settingsFile);
        ASSERT_EQ (settings.snapshot().bookmarks.size(), 2u);
        EXPECT_EQ (settings.snapshot().bookmarks[0].title, "Kept");

        // Once: a folder that turns up in the old place later is left alone.
        makeOldFolder (environment.oldKorvidFolder());
        ASSERT_TRUE (settings.addShortcut ("New", "new.example").wasOk());
        // The new location is still the answer, and the new shortcut joins the two moved ones
        // rather than the recreated old ones.
        EXPECT_EQ (AppSettings::defaultSettingsFile(), settingsFile);
        EXPECT_EQ (settings.snapshot().bookmarks.size(), 3u);
        // The recreated old settings file is left untouched.
        EXPECT_TRUE (environment.oldKorvidFolder().getChildFile ("settings.json").existsAsFile());

        c.configHome.deleteRecursively();
    }
}

TEST (ConfigFolder, AFolderThatCannotMoveIsUsedWhereItIs)
{
    TempFolder temp;
    // A regular file where the config home's parent should be means the new folder cannot be
    // created.
    ASSERT_TRUE (temp.file ("a file").replaceWithText ("x"));
    const UserEnvironment environment (temp.get(), temp.file ("a file/config"));
    makeOldFolder (environment.oldKorvidFolder());
    const auto before = contentsOf (environment.oldKorvidFolder());

    // The old folder stays in use, with its files and the blocking file unchanged.
    EXPECT_EQ (AppSettings::defaultSettingsFile(), environment.oldKorvidFolder().getChildFile ("settings.json"));
    EXPECT_EQ (contentsOf (environment.oldKorvidFolder()), before);
    EXPECT_EQ (AppSettings (AppSettings::defaultSettingsFile()).snapshot().bookmarks.size(), 2u);
    EXPECT_EQ (temp.file ("a file").loadFileAsString(), "x");
}
