/*
 * Checks that a KorvidProcessor built on a settings store takes its first page, sample folder and
 * status from the settings file. A schema version 1 file supplies the homepage and the recordings
 * folder directly. A version 2 file is rejected, so the processor falls back to defaultHomepage
 * and korvid/Samples under the user's Documents, and the status says the file was left unchanged.
 */
#include "plugin/KorvidProcessor.h"
#include "settings/AddressRules.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

using testing_support::TempSettings;

TEST (ProcessorSettings, FirstPageFolderAndStatusComeFromTheSettings)
{
    const struct { const char* name; juce::String text; juce::String url; juce::String folder; juce::String status; } cases[] = {
        { "valid file",
          "{\"schemaVersion\": 1, \"homepage\": \"https://start.example/home\", \"searchProvider\": \"bing\","
          " \"recordingsFolder\": \"/music/takes\", \"bookmarks\": []}",
          "https://start.example/home", "/music/takes", "Browse | play media | record a sample" },
        { "file from a newer version",
          "{\"schemaVersion\": 2, \"homepage\": \"https://start.example/home\", \"recordingsFolder\": \"/music/takes\"}",
          defaultHomepage,
          juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("korvid/Samples").getFullPathName(),
          "Settings file is invalid or from an unsupported version. The file has been left unchanged." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempSettings settings;
        ASSERT_TRUE (settings.file.replaceWithText (c.text));

        const KorvidProcessor processor (settings.store);
        EXPECT_EQ (processor.getCurrentUrl(), c.url);
        EXPECT_EQ (processor.getSampleFolder(), c.folder);
        EXPECT_EQ (processor.getStatusText(), c.status);
        // The processor must keep using the store's own file.
        EXPECT_EQ (processor.getSettings().getFile(), settings.file);
    }
}
