#include "library/PendingCatalogRows.h"
#include "library/SampleCatalog.h"
#include "support/Eventually.h"
#include "support/RawCatalog.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <mutex>

using testing_support::eventually;
using testing_support::RawCatalog;
using testing_support::TempFolder;

namespace
{
    // Longer than the busy timeout many times over: a writer that the machine
    // keeps off the processor held the lock this long.
    constexpr int heldLockMs = 6 * SampleCatalog::busyTimeoutMs;

    SampleMetadata take (const juce::String& title)
    {
        return { {}, title, SampleKinds::recording, {}, "2026-02-01T00:00:00.000Z", 2.0, juce::Array<juce::var>() };
    }

    /** A folder whose catalog holds one row, so that opening it writes nothing. */
    struct CatalogFolder
    {
        CatalogFolder()
        {
            first.replaceWithText ("audio");
            EXPECT_TRUE (writeSampleMetadata (first, take ("First")).isEmpty());
        }

        juce::File wav (const juce::String& name) const    { return temp.file (name); }
        juce::File list() const                            { return temp.file (PendingCatalogRows::listFileName); }

        juce::String titleOf (const RawCatalog& raw, const juce::File& file) const
        {
            const auto sql = "SELECT title FROM samples WHERE path='" + file.getFullPathName().replace ("'", "''") + "'";
            return raw.text (sql.toRawUTF8());
        }

        TempFolder temp;
        juce::File first { temp.file ("first.wav") };
    };

    /** What the status line would be told later, from the writing thread. */
    struct LateReports
    {
        std::function<void (const juce::String&)> sink()
        {
            return [this] (const juce::String& message)
            {
                const std::lock_guard<std::mutex> guard (lock);
                messages.add (message);
            };
        }

        juce::StringArray get() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return messages;
        }

        mutable std::mutex lock;
        juce::StringArray messages;
    };
}

// Another connection holds the write lock far past the busy timeout while a
// take, and then a newer version of it, are filed: the status claims no failure,
// the row lands once the lock goes, and it is the newer one.
TEST (PendingCatalogRows, ARowThatFindsTheCatalogLockedLandsOnceTheLockGoes)
{
    const juce::SharedResourcePointer<PendingCatalogRows> pending;
    CatalogFolder folder;
    LateReports reports;
    const auto wav = folder.wav ("take 1.wav");
    wav.replaceWithText ("audio");

    RawCatalog other (folder.temp.get());
    ASSERT_TRUE (other.execute ("BEGIN IMMEDIATE"));

    EXPECT_EQ (writeSampleMetadata (wav, take ("Locked out"), reports.sink()), "");
    EXPECT_EQ (readSampleMetadata (wav).title, "Locked out");
    EXPECT_EQ (folder.list().loadFileAsString(), "take 1.wav\n");
    EXPECT_FALSE (pending->isIdle());

    // Written again while the first still waits: only the newer row may land.
    EXPECT_EQ (writeSampleMetadata (wav, take ("Renamed"), reports.sink()), "");
    juce::Thread::sleep (heldLockMs);
    ASSERT_TRUE (other.execute ("ROLLBACK"));

    ASSERT_TRUE (eventually ([&] { return pending->isIdle(); }));
    EXPECT_EQ (folder.titleOf (other, wav), "Renamed");
    EXPECT_EQ (other.rows(), 2);
    EXPECT_FALSE (folder.list().exists());
    EXPECT_TRUE (reports.get().isEmpty());

    // The next row finds the catalog free and lands at once.
    const auto next = folder.wav ("take 2.wav");
    next.replaceWithText ("audio");
    EXPECT_EQ (writeSampleMetadata (next, take ("Free")), "");
    EXPECT_EQ (folder.titleOf (other, next), "Free");
}

// The app quits while a row waits: the sidecar and the folder's list keep it,
// and the folder's next use files it. Names in the list that are not WAV files
// of the folder are dropped, whatever they point at.
TEST (PendingCatalogRows, ARowLeftWaitingByAQuitIsFiledOnTheFolderNextUse)
{
    CatalogFolder folder;
    const auto wav = folder.wav ("left behind.wav");
    wav.replaceWithText ("audio");
    // A WAV file that exists, but outside the folder.
    const auto outside = folder.temp.get().getParentDirectory().getNonexistentChildFile ("outside", ".wav");
    outside.replaceWithText ("audio");
    RawCatalog other (folder.temp.get());

    {
        const juce::SharedResourcePointer<PendingCatalogRows> pending;
        ASSERT_TRUE (other.execute ("BEGIN IMMEDIATE"));
        EXPECT_EQ (writeSampleMetadata (wav, take ("Left behind")), "");
    }

    ASSERT_TRUE (other.execute ("ROLLBACK"));
    EXPECT_EQ (other.rows(), 1);
    ASSERT_TRUE (folder.list().appendText ("../" + outside.getFileName() + "\nmissing.wav\nnotes.txt\n"));

    const juce::SharedResourcePointer<PendingCatalogRows> pending;
    pending->resumeFolder (folder.temp.get());

    ASSERT_TRUE (eventually ([&] { return pending->isIdle(); }));
    EXPECT_EQ (folder.titleOf (other, wav), "Left behind");
    EXPECT_EQ (other.rows(), 2);
    EXPECT_FALSE (folder.list().exists());
    outside.deleteFile();
}

// A row filed again that then meets a real error (here another program's
// trigger refuses it) is reported, and not tried for ever.
TEST (PendingCatalogRows, ARowThatLaterMeetsARealErrorIsReported)
{
    const juce::SharedResourcePointer<PendingCatalogRows> pending;
    CatalogFolder folder;
    LateReports reports;
    const auto wav = folder.wav ("refused.wav");
    wav.replaceWithText ("audio");

    RawCatalog other (folder.temp.get());
    ASSERT_TRUE (other.execute ("BEGIN IMMEDIATE"));
    ASSERT_TRUE (other.execute ("CREATE TRIGGER refuse BEFORE INSERT ON samples "
                                "BEGIN SELECT RAISE(ABORT, 'refused by another program'); END"));

    EXPECT_EQ (writeSampleMetadata (wav, take ("Refused"), reports.sink()), "");
    juce::Thread::sleep (heldLockMs);
    ASSERT_TRUE (other.execute ("COMMIT"));

    ASSERT_TRUE (eventually ([&] { return pending->isIdle(); }));
    EXPECT_EQ (reports.get(), juce::StringArray (catalogUpdateFailure ("refused by another program")));
    EXPECT_EQ (other.rows(), 1);
    EXPECT_FALSE (folder.list().exists());
    EXPECT_EQ (readSampleMetadata (wav).title, "Refused");
}
