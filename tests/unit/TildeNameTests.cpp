/*
 * Checks that a leading tilde means the home folder only as a bare "~" or a "~/" prefix, and is
 * otherwise an ordinary name character. This is tested across the FilePaths helpers, the placement
 * of sidecars and edit files beside a sample, folder preferences and restored state, appearance
 * picture paths and settings migration.
 */
#include "appearance/Appearance.h"
#include "core/FilePaths.h"
#include "plugin/KorvidProcessor.h"
#include "editing/EditOperations.h"
#include "library/SampleMetadata.h"
#include "settings/SettingsMigration.h"
#include "support/AppearanceFiles.h"
#include "support/TestFiles.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

using namespace testing_support;

// A leading "~" is part of a name, never a way out of its folder.

namespace
{
    juce::File home()
    {
        // The folder that "~" and "~/" are expected to expand to.
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }
}

TEST (TildeNames, PathTextsAreAbsoluteOnlyWithASlashOrTheHomeFolder)
{
    // "~Music" is not a home path. A plain relative name and the empty text are not absolute
    // either.
    const struct { const char* text; bool absolute; } cases[] = {
        { "/srv/samples", true }, { "~", true }, { "~/Music", true },
        { "~Music", false }, { "~ chill mix ~", false }, { "Samples", false }, { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FilePaths::isAbsolute (c.text), c.absolute) << c.text;

    EXPECT_EQ (FilePaths::absoluteFile ("~/Music"), home().getChildFile ("Music"));
    EXPECT_EQ (FilePaths::absoluteFile ("~"), home());
    // Text that is not absolute gives an empty File rather than one resolved against some other
    // folder.
    EXPECT_EQ (FilePaths::absoluteFile ("~Music"), juce::File());
}

TEST (TildeNames, ChildrenAndSiblingsStayInTheirFolder)
{
    TempFolder folder;

    // The names include a bare "~" and "~/x". child must keep both inside the folder rather than
    // treating them as home, and sibling must stay in the same parent.
    for (const auto* name : { "~ chill mix ~_20261215_101500_3f9a07c2.wav", "~foo.wav", "~", "~/x" })
    {
        const auto file = FilePaths::child (folder.get(), name);
        EXPECT_TRUE (file.isAChildOf (folder.get())) << name << " -> " << file.getFullPathName();
        EXPECT_EQ (FilePaths::sibling (file, "~b.wav").getParentDirectory(), file.getParentDirectory()) << name;
    }

    EXPECT_EQ (FilePaths::resolve (folder.get(), "~logo.png"), FilePaths::child (folder.get(), "~logo.png"));
    // An absolute path is kept as it is, while "~logo.png" resolves inside the folder.
    EXPECT_EQ (FilePaths::resolve (folder.get(), "/tmp/logo.png"), juce::File ("/tmp/logo.png"));
}

TEST (TildeNames, ASampleNamedWithATildeKeepsSidecarAndEditsBesideIt)
{
    TempFolder folder;
    const auto sample = FilePaths::child (folder.get(), "~foo.wav");
    writeWav (sample, 48000.0, 2, 4800, [] (int, juce::int64) { return 0.25f; }, 16);

    KorvidProcessor processor { scratchSettings() };
    processor.setSampleFolder (folder.get().getFullPathName());
    ASSERT_TRUE (processor.loadSampleFile (sample, true));

    // Writing back the read metadata must succeed with an empty error, leaving the sidecar named
    // as the sample plus .kv.json in the same folder.
    EXPECT_TRUE (writeSampleMetadata (sample, readSampleMetadata (sample)).isEmpty());
    EXPECT_TRUE (FilePaths::child (folder.get(), "~foo.wav.kv.json").existsAsFile());

    processor.setSelection (0, 100);
    // Reversing the first 100 frames makes an edit file named from the stem ~foo. Its sidecar's
    // parent must point back to the original sample.
    ASSERT_TRUE (processor.applyEdit (EditOp::reverse)) << processor.getStatusText();

    const juce::File edit (processor.getSamplePath());
    EXPECT_EQ (edit.getParentDirectory(), folder.get()) << edit.getFullPathName();
    EXPECT_TRUE (edit.getFileName().startsWith ("~foo_edit_"));
    EXPECT_TRUE (sidecarFileFor (edit).existsAsFile());
    EXPECT_EQ (readSampleMetadata (edit).parent, sample.getFullPathName());
}

TEST (TildeNames, FolderSettingsTakeTheHomeFolderAndRefuseOtherTildes)
{
    TempSettings settings;
    const auto snapshot = settings.store.snapshot();

    // "~/Music" is stored as typed, not expanded, and saving leaves no message.
    EXPECT_TRUE (settings.store.savePreferences (snapshot.homepage, "google", "~/Music", false).wasOk());
    EXPECT_EQ (settings.store.snapshot().recordingsFolder, "~/Music");
    EXPECT_TRUE (settings.store.snapshot().message.isEmpty());

    // "~Music" is refused as not absolute.
    EXPECT_EQ (settings.store.savePreferences (snapshot.homepage, "google", "~Music", false).getErrorMessage(),
               "The default recordings folder must be an absolute path.");

    KorvidProcessor processor { scratchSettings() };
    const auto restore = [&processor] (const juce::String& folder)
    {
        const auto text = "{\"schema\":1,\"folder\":" + juce::JSON::toString (folder) + "}";
        processor.setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
    };

    restore ("~/Music");
    EXPECT_EQ (processor.getSampleFolder(), home().getChildFile ("Music").getFullPathName());

    restore ("~Music");
    // A restored "~Music" is ignored, and the folder from the previous restore stays.
    EXPECT_EQ (processor.getSampleFolder(), home().getChildFile ("Music").getFullPathName()) << "a relative folder is ignored";
}

TEST (TildeNames, APicturePathWithATildeIsReadFromTheAppearanceFolder)
{
    TempFolder folder;
    const auto appearanceFile = folder.file ("appearance.json");
    writePicture (FilePaths::child (folder.get(), "~logo.png"), 8, 4, juce::Colours::red);
    // The appearance file names its logo "~logo.png", which must load from the appearance file's
    // own folder. The 8-pixel width shows the picture was found.
    writeStamped (appearanceFile, R"({ "images": { "logo": "~logo.png" } })");

    Appearance appearance (appearanceFile);
    EXPECT_TRUE (appearance.statusMessage().isEmpty()) << appearance.statusMessage();
    EXPECT_EQ (appearance.image ("logo").getWidth(), 8);
}

TEST (TildeNames, MigratedPicturePathsPointIntoTheLegacyFolder)
{
    TempFolder base;
    const auto legacy = base.file ("KV Tools/korvid");
    ASSERT_TRUE (legacy.createDirectory().wasOk());
    legacy.getChildFile ("appearance.json").replaceWithText (R"({ "images": { "logo": "~logo.png" } })");

    // Migration writes the appearance file under the new folder and turns the relative picture
    // name into an absolute path in the legacy folder, so the picture still resolves after the
    // move.
    ASSERT_TRUE (migrateLegacySettings (base.get()).wasOk());

    const auto migrated = juce::JSON::parse (base.file ("vorquist/korvid/appearance.json"));
    EXPECT_EQ (migrated["images"]["logo"].toString(), FilePaths::child (legacy, "~logo.png").getFullPathName());
}
