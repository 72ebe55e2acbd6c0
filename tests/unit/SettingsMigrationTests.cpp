/*
 * Tests migrateLegacySettings, which copies a fixed set of files from a legacy folder under a base
 * folder into a target folder, and AppSettings::inBaseFolder, which runs that migration and then
 * reads the result. Each test builds a fresh Folders, writes legacy files, runs migration and
 * compares bytes or parsed values. Together they check that migration does nothing without a
 * legacy folder, never overwrites an existing target, rewrites relative picture paths in
 * appearance.json, and copies that file unchanged when it cannot be rewritten. They also check
 * that a failure part-way keeps earlier files and surfaces as the settings message.
 */
#include "settings/AppSettings.h"
#include "settings/SettingsMigration.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

using testing_support::TempFolder;
using testing_support::bytesOf;

namespace
{
    // Only these names are copied; logo.png in the copy test is left behind.
    const char* const fileNames[] = { "settings.json", "settings.backup.json", "appearance.json", "appearance.schema.json" };

    // Each instance owns its own temporary base, and both folder paths are derived from it.
    struct Folders
    {
        TempFolder base;
        juce::File legacy { base.file ("KV Tools/korvid") };
        juce::File target { base.file ("vorquist/korvid") };

        void writeLegacy (const juce::String& name, const juce::String& text) const
        {
            // createDirectory reports success when the folder already exists, so writeLegacy can
            // be called repeatedly.
            ASSERT_TRUE (legacy.createDirectory().wasOk());
            // A null line-feed argument keeps the given line ends, so "\r\n" in the text reaches
            // the file unchanged.
            ASSERT_TRUE (legacy.getChildFile (name).replaceWithText (text, false, false, nullptr));
        }
    };

    const juce::String settingsText ("{\"schemaVersion\": 1, \"homepage\": \"https://legacy.example/\","
                                     " \"searchProvider\": \"bing\", \"recordingsFolder\": \"/old\", \"bookmarks\": []}\n");
}

TEST (SettingsMigration, WithoutALegacyFolderNothingHappens)
{
    Folders folders;
    EXPECT_TRUE (migrateLegacySettings (folders.base.get()).wasOk());
    EXPECT_FALSE (folders.target.exists());

    const auto settings = AppSettings::inBaseFolder (folders.base.get());
    EXPECT_TRUE (settings.getMigrationMessage().isEmpty());
    EXPECT_TRUE (settings.snapshot().message.isEmpty());
}

TEST (SettingsMigration, CopiesEveryFileOnceAndNeverOverwrites)
{
    Folders folders;

    for (auto* name : fileNames)
        folders.writeLegacy (name, juce::String ("legacy ") + name + "\r\nkept as bytes\n");

    folders.writeLegacy ("logo.png", "not carried over");
    // This pre-existing target file must survive migration.
    ASSERT_TRUE (folders.target.getChildFile ("appearance.schema.json").create().wasOk());
    ASSERT_TRUE (folders.target.getChildFile ("appearance.schema.json").replaceWithText ("mine"));

    ASSERT_TRUE (migrateLegacySettings (folders.base.get()).wasOk());

    for (auto* name : { "settings.json", "settings.backup.json", "appearance.json" })
        EXPECT_EQ (bytesOf (folders.target.getChildFile (name)), bytesOf (folders.legacy.getChildFile (name))) << name;

    EXPECT_EQ (folders.target.getChildFile ("appearance.schema.json").loadFileAsString(), "mine");
    EXPECT_FALSE (folders.target.getChildFile ("logo.png").exists());
    // 4 entries: the three copied files plus the kept schema file.
    EXPECT_EQ (folders.target.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 4) << "no temporary file is left";

    // A second run finds every target in place and copies nothing, even a changed legacy file.
    folders.writeLegacy ("settings.json", settingsText);
    // The target settings.json already exists, so the changed legacy text must not replace it.
    ASSERT_TRUE (migrateLegacySettings (folders.base.get()).wasOk());
    EXPECT_EQ (folders.target.getChildFile ("settings.json").loadFileAsString(), "legacy settings.json\r\nkept as bytes\n");
    EXPECT_EQ (folders.legacy.getChildFile ("settings.json").loadFileAsString(), settingsText);
}

TEST (SettingsMigration, DefaultStoreReadsTheMigratedSettings)
{
    Folders folders;
    folders.writeLegacy ("settings.json", settingsText);

    const auto settings = AppSettings::inBaseFolder (folders.base.get());
    EXPECT_EQ (settings.getFile(), folders.target.getChildFile ("settings.json"));

    const auto snapshot = settings.snapshot();
    EXPECT_TRUE (snapshot.message.isEmpty());
    EXPECT_EQ (snapshot.homepage, "https://legacy.example/");
    EXPECT_EQ (snapshot.searchProvider, "bing");
}

// Relative image paths in appearance.json are made absolute against the legacy folder, while
// absolute and empty ones stay as they are. images.other keeps "x.png", so not every string under
// images is rewritten.
TEST (SettingsMigration, RelativePicturePathsPointBackIntoTheLegacyFolder)
{
    Folders folders;
    folders.writeLegacy ("appearance.json",
        "{\"colours\": {\"text\": \"#ffffff\"}, \"images\": {\"background\": \"/abs/bg.png\", \"logo\": \"pics/logo.png\","
        " \"buttons\": {\"record\": \"rec.png\", \"play\": \"\", \"stop\": \"/abs/stop.png\"}, \"other\": \"x.png\"}, \"radius\": 4.5}");

    ASSERT_TRUE (migrateLegacySettings (folders.base.get()).wasOk());

    const auto migratedText = folders.target.getChildFile ("appearance.json").loadFileAsString();
    // The rewritten file has no trailing line end.
    EXPECT_FALSE (migratedText.endsWith ("\n"));
    // After every CR LF pair is removed, no lone CR or LF may remain.
    EXPECT_EQ (migratedText.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "every line end is CR LF";

    const auto migrated = juce::JSON::parse (migratedText);
    const auto& images = migrated["images"];
    EXPECT_EQ (images["background"].toString(), "/abs/bg.png");
    EXPECT_EQ (images["logo"].toString(), folders.legacy.getChildFile ("pics/logo.png").getFullPathName());
    EXPECT_EQ (images["buttons"]["record"].toString(), folders.legacy.getChildFile ("rec.png").getFullPathName());
    EXPECT_EQ (images["buttons"]["play"].toString(), "");
    EXPECT_EQ (images["buttons"]["stop"].toString(), "/abs/stop.png");
    EXPECT_EQ (images["other"].toString(), "x.png");
    EXPECT_EQ (migrated["colours"]["text"].toString(), "#ffffff");
    EXPECT_EQ (static_cast<double> (migrated["radius"]), 4.5);
}

TEST (SettingsMigration, AppearanceThatIsNotRewrittenIsCopiedByteForByte)
{
    // 262144 x characters plus the surrounding JSON exceed 256 KB, so this valid file with a
    // relative logo is still copied unchanged.
    const auto largeButValid = "{\"images\": {\"logo\": \"logo.png\"}, \"pad\": \""
                             + juce::String::repeatedString ("x", 262144) + "\"}";

    const struct { const char* name; juce::String text; } cases[] = {
        { "no images object", "{ \"colours\": {},\n \"images\": [\"logo.png\"] }\n" },
        { "does not parse", "{ \"images\": { \"logo\": \"logo.png\" \n" },
        { "over 256 KB", largeButValid },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Folders folders;
        folders.writeLegacy ("appearance.json", c.text);

        ASSERT_TRUE (migrateLegacySettings (folders.base.get()).wasOk());
        EXPECT_EQ (bytesOf (folders.target.getChildFile ("appearance.json")),
                   bytesOf (folders.legacy.getChildFile ("appearance.json")));
    }
}

// appearance.json is blocked by a non-empty folder of that name, so settings.json is copied first,
// the copy of appearance.json fails, and appearance.schema.json is not attempted.
TEST (SettingsMigration, FailurePartWayKeepsEarlierFilesAndBecomesTheSettingsMessage)
{
    Folders folders;
    folders.writeLegacy ("settings.json", settingsText);
    folders.writeLegacy ("appearance.json", "{}");
    folders.writeLegacy ("appearance.schema.json", "{}");
    // A folder with content where appearance.json must go cannot be replaced.
    ASSERT_TRUE (folders.target.getChildFile ("appearance.json/keep").create().wasOk());

    const auto settings = AppSettings::inBaseFolder (folders.base.get());
    const juce::String failure ("Could not finish settings migration; previous files are unchanged.");
    EXPECT_EQ (settings.getMigrationMessage(), failure);

    const auto snapshot = settings.snapshot();
    EXPECT_EQ (snapshot.message, failure);
    EXPECT_EQ (snapshot.homepage, "https://legacy.example/");
    EXPECT_EQ (folders.target.getChildFile ("settings.json").loadFileAsString(), settingsText);
    EXPECT_FALSE (folders.target.getChildFile ("appearance.schema.json").exists()) << "later files wait for the next run";
    // 2 entries: the copied settings.json and the blocking appearance.json folder.
    EXPECT_EQ (folders.target.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "no temporary file is left";
}

// A plain file where the target's parent folder belongs makes folder creation fail, and the legacy
// file must remain intact.
TEST (SettingsMigration, TargetFolderThatCannotBeCreatedIsReported)
{
    Folders folders;
    folders.writeLegacy ("settings.json", settingsText);
    ASSERT_TRUE (folders.base.file ("vorquist").replaceWithText ("a file, not a folder"));

    EXPECT_EQ (migrateLegacySettings (folders.base.get()).getErrorMessage(),
               "Cannot create vorquist settings folder; previous files are unchanged.");
    EXPECT_EQ (folders.legacy.getChildFile ("settings.json").loadFileAsString(), settingsText);
}
