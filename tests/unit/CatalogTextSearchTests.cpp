#include "library/PendingCatalogRows.h"
#include "library/SampleCatalog.h"
#include "support/Eventually.h"
#include "support/PlainCatalogSearch.h"
#include "support/RawCatalog.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <thread>

using testing_support::describeRows;
using testing_support::plainCatalogSearch;
using testing_support::RawCatalog;
using testing_support::TempFolder;

namespace
{
    juce::String utf8 (const char* text)    { return juce::String (juce::CharPointer_UTF8 (text)); }

    // Each appears in the title, the file name or a source of a few dozen rows,
    // next to decoys that differ in case, in a wildcard's place or in a letter
    // that only looks the same.
    const juce::StringArray& tokens()
    {
        static const juce::StringArray list {
            "O'Brien", "back\\slash", "100% wet", "50%_mix", "50%Xmix", "50% mix", "a_b", "axb",
            utf8 ("Stra\xc3\x9f" "e"), "STRASSE", utf8 ("\xe2\x84\xaa" "elvin"), "Kelvin",
            utf8 ("\xc3\xa9t\xc3\xa9"), utf8 ("\xc3\x89T\xc3\x89"), utf8 ("\xc3\x89t\xc3\xa9"),
            utf8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"), utf8 ("\xe9\x9f\xb3\xe6\xa5\xbd"),
            utf8 ("\xf0\x9f\x98\x80 smile"), "bell\x07", "\"quoted\"", "x", "xy", "Q", "tail QZ"
        };
        return list;
    }

    constexpr int fixtureRows = 1200;

    juce::var sourcesWith (const juce::String& url, const juce::String& title)
    {
        auto source = std::make_unique<juce::DynamicObject>();
        source->setProperty ("url", url);
        source->setProperty ("title", title);
        return juce::Array<juce::var> { juce::var (source.release()) };
    }

    /** Writes the fixture's rows in one transaction, straight through SQLite as
        a bulk import would; a few have no date, many share one.
    */
    void insertFixtureRows (const juce::File& folder)
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ (sqlite3_open_v2 (folder.getChildFile (SampleCatalog::databaseFileName).getFullPathName().toRawUTF8(),
                                    &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const std::unique_ptr<sqlite3, decltype (&sqlite3_close)> database (raw, &sqlite3_close);
        sqlite3_stmt* rawInsert = nullptr;
        ASSERT_EQ (sqlite3_prepare_v2 (raw, "INSERT INTO samples(path,title,kind,parent,created,seconds,sources) "
                                            "VALUES(?,?,?,?,?,?,?)", -1, &rawInsert, nullptr), SQLITE_OK);
        const std::unique_ptr<sqlite3_stmt, decltype (&sqlite3_finalize)> insert (rawInsert, &sqlite3_finalize);
        const juce::StringArray kinds { "Recording", "Edit", "Export", "Selection export", "Imported" };
        ASSERT_EQ (sqlite3_exec (raw, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);

        for (int i = 0; i < fixtureRows; ++i)
        {
            const auto& token = tokens()[i % tokens().size()];
            const auto place = (i / tokens().size()) % 3;
            const auto title = (place == 0 ? token : juce::String ("Plain")) + " " + juce::String (i);
            const auto path = folder.getChildFile ("take " + (place == 1 ? token : juce::String()) + juce::String (i) + ".wav");
            const auto sources = sourcesWith ("https://site.example/v/" + juce::String (i % 97),
                                              place == 2 ? token : juce::String ("Page"));
            const auto bind = [rawInsert] (int index, const juce::String& text)
            {
                sqlite3_bind_text (rawInsert, index, text.toRawUTF8(), -1, SQLITE_TRANSIENT);
            };

            bind (1, path.getFullPathName());
            bind (2, title);
            bind (3, kinds[i % kinds.size()]);
            bind (4, {});

            if (i % 211 == 0)
                sqlite3_bind_null (rawInsert, 5);
            else
                bind (5, juce::String::formatted ("2026-01-%02dT10:00:00.000Z", 1 + i % 28));

            sqlite3_bind_double (rawInsert, 6, i * 0.5);
            bind (7, juce::JSON::toString (sources, true, 15));
            ASSERT_EQ (sqlite3_step (rawInsert), SQLITE_DONE);
            sqlite3_reset (rawInsert);
        }

        ASSERT_EQ (sqlite3_exec (raw, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    // What korvid 1.0.1 made of a new folder: no text index, narrow sort indexes.
    constexpr const char* olderSchemaSql =
        "PRAGMA journal_mode=WAL; "
        "CREATE TABLE IF NOT EXISTS samples(path TEXT PRIMARY KEY,title TEXT NOT NULL,kind TEXT,"
        "parent TEXT,created TEXT,seconds REAL,sources TEXT); "
        "CREATE INDEX IF NOT EXISTS samples_date ON samples(created DESC,path); "
        "CREATE INDEX IF NOT EXISTS samples_title ON samples(title COLLATE NOCASE,path);";

    void createOlderCatalog (const juce::File& folder)
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ (sqlite3_open_v2 (folder.getChildFile (SampleCatalog::databaseFileName).getFullPathName().toRawUTF8(),
                                    &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        const std::unique_ptr<sqlite3, decltype (&sqlite3_close)> database (raw, &sqlite3_close);
        ASSERT_EQ (sqlite3_exec (raw, olderSchemaSql, nullptr, nullptr, nullptr), SQLITE_OK);
    }

    juce::StringArray trickyTexts()
    {
        return { "'", "\\", "%", "_", "50%_mix", "a_b", "%_", utf8 ("\xc3\x9f"), utf8 ("Stra\xc3\x9f" "e"), "SS",
                 utf8 ("\xe2\x84\xaa"), "K", "k", "kelvin", utf8 ("\xc3\xa9"), utf8 ("\xc3\x89"), utf8 ("\xc3\x89t\xc3\xa9"),
                 utf8 ("\xc3\x89T\xc3\x89"), utf8 ("\xe6\x97\xa5\xe6\x9c\xac"), utf8 ("\xe9\x9f\xb3"),
                 utf8 ("\xf0\x9f\x98\x80"), "\x07", "\"", "x", "xy", "xyz", "X", "Q", "QZ", "qz", "e 1", "take",
                 "site.example", "1", "12", "plain 11", "\\s", "Plain", "",
                 "50%_mix 12" + juce::String::repeatedString ("z", 400) };
    }

    enum class CatalogAge { made_now, older_then_indexed, older_then_widened, older_still_indexing };

    /** Every page of one search, read by page number and again by following
        the cursors, against the plain statement's pages.
    */
    void expectSamePagesAsPlainStatement (const juce::File& folder, SampleCatalog& catalog, const juce::String& text,
                                          const juce::String& kind, bool sortByTitle)
    {
        CatalogCursor cursor;
        int lastPage = 0;

        for (int page = 0;; lastPage = ++page)
        {
            SCOPED_TRACE ("page " + juce::String (page));
            const auto expected = plainCatalogSearch (folder, text, kind, page, sortByTitle);
            ASSERT_TRUE (expected.error.isEmpty()) << expected.error;

            const auto byNumber = searchCatalog (catalog, text, kind, page, sortByTitle);
            EXPECT_TRUE (byNumber.error.isEmpty()) << byNumber.error;
            EXPECT_EQ (describeRows (byNumber), describeRows (expected));
            EXPECT_EQ (byNumber.hasMore, expected.hasMore);

            if (page == 0 || cursor.isSet)
            {
                const auto followed = searchCatalogAfter (catalog, text, kind, sortByTitle, cursor);
                EXPECT_TRUE (followed.error.isEmpty()) << followed.error;
                EXPECT_EQ (describeRows (followed), describeRows (expected)) << "after a cursor";
                EXPECT_EQ (followed.hasMore, expected.hasMore) << "after a cursor";
                EXPECT_EQ (followed.last.isSet, followed.hasMore);
                cursor = followed.last;
            }

            if (! expected.hasMore || testing::Test::HasFailure())
                break;
        }

        // Pages past the last one are empty, however many rows could have matched.
        for (const auto page : { lastPage + 1, lastPage + 2, lastPage + 12 })
        {
            const auto beyond = plainCatalogSearch (folder, text, kind, page, sortByTitle);
            const auto byNumber = searchCatalog (catalog, text, kind, page, sortByTitle);
            EXPECT_EQ (describeRows (byNumber), describeRows (beyond)) << "page " << page;
            EXPECT_EQ (byNumber.hasMore, beyond.hasMore) << "page " << page;
        }
    }
}

//==============================================================================
class CatalogTextSearch : public ::testing::TestWithParam<CatalogAge>
{
protected:
    void SetUp() override
    {
        folder = temp.file ("samples");
        ASSERT_TRUE (folder.createDirectory().wasOk());

        if (GetParam() != CatalogAge::made_now)
            createOlderCatalog (folder);
        else
            ASSERT_TRUE (SampleCatalog (folder).getError().isEmpty());

        insertFixtureRows (folder);

        // A decoy for the case-blind match: the Kelvin sign is not an ASCII K.
        SampleMetadata decoy { folder.getChildFile ("kelvin decoy.wav").getFullPathName(), "KELVIN plain", "Export",
                               "/parent.wav", "2026-01-05T10:00:00.000Z", 2.0, sourcesWith ("https://k.example", "K") };
        ASSERT_TRUE (upsertSample (folder, decoy).isEmpty());

        if (GetParam() == CatalogAge::older_then_indexed || GetParam() == CatalogAge::older_then_widened)
            ASSERT_TRUE (completeTextIndex (folder).isEmpty());

        if (GetParam() == CatalogAge::older_then_widened)
            ASSERT_TRUE (completeSortIndexes (folder).isEmpty());
    }

    TempFolder temp;
    juce::File folder;
};

TEST_P (CatalogTextSearch, EveryTextFindsWhatThePlainStatementFinds)
{
    SampleCatalog catalog (folder);
    ASSERT_TRUE (catalog.getError().isEmpty()) << catalog.getError();
    EXPECT_EQ (isTextIndexComplete (catalog), GetParam() != CatalogAge::older_still_indexing);

    for (const auto& text : trickyTexts())
        for (const juce::String kind : { "", "Export" })
            for (const auto sortByTitle : { false, true })
            {
                SCOPED_TRACE ("text '" + text.substring (0, 40) + "' kind '" + kind + "' by title " + juce::String ((int) sortByTitle));
                expectSamePagesAsPlainStatement (folder, catalog, text, kind, sortByTitle);

                if (HasFailure())
                    return;
            }
}

INSTANTIATE_TEST_SUITE_P (Catalogs, CatalogTextSearch,
                          ::testing::Values (CatalogAge::made_now, CatalogAge::older_then_indexed,
                                             CatalogAge::older_then_widened, CatalogAge::older_still_indexing),
                          [] (const auto& info)
                          {
                              switch (info.param)
                              {
                                  case CatalogAge::made_now:             return std::string ("MadeNow");
                                  case CatalogAge::older_then_indexed:   return std::string ("OlderThenIndexed");
                                  case CatalogAge::older_then_widened:   return std::string ("OlderThenWidened");
                                  default:                               return std::string ("OlderStillIndexing");
                              }
                          });

//==============================================================================
// korvid 1.0.1 opening a catalog made by this version: its schema batch must
// pass, and its INSERT OR REPLACE (which fires no delete trigger) must leave
// searches exact.
TEST (CatalogTextIndex, OlderVersionWritingTheCatalogKeepsSearchesExact)
{
    TempFolder temp;
    const auto folder = temp.get();
    ASSERT_TRUE (upsertSample (folder, { folder.getChildFile ("a.wav").getFullPathName(), "Granular violin", "Edit", {},
                                         "2026-01-01T00:00:00.000Z", 1.0, sourcesWith ("https://old.example", "Old") }).isEmpty());

    RawCatalog older (folder);
    ASSERT_TRUE (older.execute (olderSchemaSql));
    const auto replace = "INSERT OR REPLACE INTO samples(path,title,kind,parent,created,seconds,sources) VALUES('"
                         + folder.getChildFile ("a.wav").getFullPathName() + "','Dusty piano','Edit','',"
                         "'2026-01-02T00:00:00.000Z',2.0,'[]')";
    ASSERT_TRUE (older.execute (replace.toRawUTF8()));

    SampleCatalog catalog (folder);
    ASSERT_TRUE (isTextIndexComplete (catalog));

    for (const juce::String text : { "violin", "old.example", "piano", "dusty p", "a.wav" })
    {
        SCOPED_TRACE (text);
        expectSamePagesAsPlainStatement (folder, catalog, text, {}, false);
    }

    EXPECT_EQ (searchCatalog (catalog, "piano", {}, 0, false).entries.size(), 1u);
    EXPECT_TRUE (searchCatalog (catalog, "violin", {}, 0, false).entries.empty());
}

// Building the index of an older catalog stops when asked, keeps the batches
// it wrote, and a later run finishes it; until then searches walk the order.
TEST (CatalogTextIndex, StoppedBuildCarriesOnWhereItStopped)
{
    TempFolder temp;
    const auto folder = temp.file ("samples");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    createOlderCatalog (folder);
    insertFixtureRows (folder);

    int batches = 0;
    EXPECT_EQ (completeTextIndex (folder, [&batches] { return ++batches > 1; }), "Indexing cancelled.");

    {
        SampleCatalog catalog (folder);
        EXPECT_FALSE (isTextIndexComplete (catalog));
        EXPECT_GT (RawCatalog (folder).text ("SELECT built FROM samples_text_state").getIntValue(), 0);
        expectSamePagesAsPlainStatement (folder, catalog, "50%_mix", "Export", true);
    }

    // A row written meanwhile, beyond the rows the build catches up with, and
    // one changed inside the part not yet built.
    ASSERT_TRUE (upsertSample (folder, { folder.getChildFile ("late.wav").getFullPathName(), "Late arrival", "Edit", {},
                                         "2026-02-01T00:00:00.000Z", 1.0, sourcesWith ("https://late.example", "Late") }).isEmpty());
    ASSERT_TRUE (RawCatalog (folder).execute ("UPDATE samples SET title='Changed while building' WHERE rowid=1100"));

    EXPECT_TRUE (completeTextIndex (folder).isEmpty());
    SampleCatalog catalog (folder);
    EXPECT_TRUE (isTextIndexComplete (catalog));

    for (const auto& text : juce::StringArray { "late arriv", "changed while", "50%_mix", utf8 ("\xc3\x89t\xc3\xa9"), "Q" })
    {
        SCOPED_TRACE (text);
        expectSamePagesAsPlainStatement (folder, catalog, text, {}, false);
        EXPECT_FALSE (searchCatalog (catalog, text, {}, 0, false).entries.empty());
    }
}

//==============================================================================
namespace
{
    /** Through a connection with the busy timeout: a reader meeting a writer
        in a write-ahead log can be told "busy" for a moment.
    */
    int columnsOf (const juce::File& folder, const char* index)
    {
        SampleCatalog catalog (folder);
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2 (catalog.getHandle(), "SELECT count(*) FROM pragma_index_info(?1)", -1, &raw, nullptr);
        const std::unique_ptr<sqlite3_stmt, decltype (&sqlite3_finalize)> count (raw, &sqlite3_finalize);
        sqlite3_bind_text (raw, 1, index, -1, SQLITE_STATIC);
        return sqlite3_step (raw) == SQLITE_ROW ? sqlite3_column_int (raw, 0) : -1;
    }
}

// Widening an older catalog's sort indexes keeps writers waiting for each
// index: a take filed meanwhile claims no failure and lands once the lock
// goes, and indexing the folder waits instead of stopping. A stop mid-build leaves the narrow index, and a later run finishes;
// an older korvid opens the widened file; searches find what they found.
TEST (CatalogSortIndexes, OlderIndexesAreWidenedWhileATakeWaits)
{
    const juce::SharedResourcePointer<PendingCatalogRows> pending;
    TempFolder temp;
    const auto folder = temp.file ("samples");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    createOlderCatalog (folder);
    insertFixtureRows (folder);
    ASSERT_TRUE (completeTextIndex (folder).isEmpty());
    ASSERT_EQ (columnsOf (folder, "samples_date"), 2);

    // Asked only while the build runs its statements; a failed attempt of a
    // connection without a busy timeout shows that the build holds the lock.
    const RawCatalog probe (folder);
    const auto buildHoldsTheLock = [&probe]
    {
        if (! probe.execute ("BEGIN IMMEDIATE"))
            return true;

        probe.execute ("ROLLBACK");
        return false;
    };

    EXPECT_EQ (completeSortIndexes (folder, buildHoldsTheLock), juce::String (CatalogMessages::indexingCancelled));
    EXPECT_EQ (columnsOf (folder, "samples_date"), 2);

    juce::StringArray takeResults;
    int takesFiled = 0;

    // The library window's indexing, started while the build holds the lock
    // and kept waiting past the busy timeout, waits for the build to finish.
    const auto looseWav = folder.getChildFile ("indexed during build.wav");
    looseWav.replaceWithText ("audio");
    juce::String indexingResult ("not run");
    juce::WaitableEvent indexingStarted;
    std::thread indexer;

    const auto fileTakeWhileLocked = [&]
    {
        if (! indexer.joinable() && buildHoldsTheLock())
        {
            indexer = std::thread ([&] { indexingStarted.signal(); indexingResult = indexExistingWavs (folder); });
            indexingStarted.wait (-1);
            juce::Thread::sleep (2 * SampleCatalog::busyTimeoutMs);
        }

        if (takesFiled < 2 && buildHoldsTheLock())
        {
            const auto wav = folder.getChildFile ("during build " + juce::String (takesFiled++) + ".wav");
            wav.replaceWithText ("audio");
            takeResults.add (writeSampleMetadata (wav, { {}, "During build", "Recording", {}, "2026-03-01T00:00:00.000Z",
                                                         1.0, juce::Array<juce::var>() }));
        }

        return false;
    };

    EXPECT_EQ (completeSortIndexes (folder, fileTakeWhileLocked), "");
    ASSERT_TRUE (indexer.joinable());
    indexer.join();
    EXPECT_EQ (indexingResult, "");
    EXPECT_EQ (takesFiled, 2);
    EXPECT_EQ (takeResults, juce::StringArray ({ "", "" }));

    ASSERT_TRUE (testing_support::eventually ([&] { return pending->isIdle(); }));
    EXPECT_EQ (columnsOf (folder, "samples_date"), 5);
    EXPECT_EQ (columnsOf (folder, "samples_title"), 4);
    EXPECT_EQ (RawCatalog (folder).rows(), fixtureRows + 3);
    EXPECT_EQ (completeSortIndexes (folder), "");

    RawCatalog older (folder);
    ASSERT_TRUE (older.execute (olderSchemaSql));
    ASSERT_TRUE (older.execute ("INSERT OR REPLACE INTO samples(path,title,kind,parent,created,seconds,sources) "
                                "SELECT path,'Replaced by older',kind,parent,created,seconds,sources FROM samples WHERE rowid=7"));

    SampleCatalog catalog (folder);

    for (const auto* text : { "", "during build", "replaced by", "50%_mix" })
        for (const auto sortByTitle : { false, true })
            expectSamePagesAsPlainStatement (folder, catalog, text, {}, sortByTitle);
}

// An index that names rows which are not there (a build that went wrong, a
// tool that wrote into it) only slows a search down; it never adds a row.
TEST (CatalogTextIndex, RowsTheIndexNamesWronglyAreNotFound)
{
    TempFolder temp;
    const auto folder = temp.get();
    ASSERT_TRUE (upsertSample (folder, { folder.getChildFile ("a.wav").getFullPathName(), "Alpha", "Edit", {},
                                         "2026-01-01T00:00:00.000Z", 1.0, sourcesWith ("https://a.example", "A") }).isEmpty());
    ASSERT_TRUE (RawCatalog (folder).execute ("INSERT INTO samples_text(rowid,title,path,sources) VALUES(99,'zebra','zebra','zebra')"));

    EXPECT_TRUE (searchCatalog (folder, "zebra", {}, 0, false).entries.empty());
    EXPECT_TRUE (searchCatalog (folder, "ze", {}, 0, true).entries.empty());
    EXPECT_EQ (searchCatalog (folder, "alpha", {}, 0, false).entries.size(), 1u);
}

//==============================================================================
// FTS5 would merge the index inside whichever write it chose, holding the lock
// for as long as the merge takes; korvid's catalogs leave merging to short
// steps after each write, also one whose index was made before that was so,
// and the index stays exact through many single-row writes.
TEST (CatalogTextIndex, WritesLeaveMergingToShortStepsOfTheirOwn)
{
    TempFolder temp;
    const auto folder = temp.get();
    ASSERT_TRUE (SampleCatalog (folder).getError().isEmpty());
    ASSERT_TRUE (RawCatalog (folder).execute ("DELETE FROM samples_text_config WHERE k IN ('automerge','usermerge','crisismerge')"));
    ASSERT_TRUE (SampleCatalog (folder).getError().isEmpty());

    const RawCatalog raw (folder);
    EXPECT_EQ (raw.text ("SELECT v FROM samples_text_config WHERE k='automerge'"), "0");
    EXPECT_EQ (raw.text ("SELECT v FROM samples_text_config WHERE k='crisismerge'"), "64");

    constexpr int rows = 400;

    for (int i = 0; i < rows; ++i)
        ASSERT_TRUE (upsertSample (folder, { folder.getChildFile ("merged " + juce::String (i) + ".wav").getFullPathName(),
                                             "Take " + juce::String (i * 7919), "Recording", {}, "2026-01-01T00:00:00.000Z",
                                             1.0, sourcesWith ("https://m.example/" + juce::String (i), "M") }).isEmpty());

    SampleCatalog catalog (folder);

    for (const auto* text : { "merged 3", "take 79", "m.example/39", "ken" })
        expectSamePagesAsPlainStatement (folder, catalog, text, {}, false);
}

//==============================================================================
// While an older catalog's index is built, this korvid files takes, another
// renames rows and an older korvid replaces rows, and a library window
// searches: no search fails, none misses a row committed before it began, and
// once built the index finds exactly what the plain statement finds. (What the
// build costs writers in waiting is measured in the benchmarks.)
TEST (CatalogTextIndex, WritersAndReadersWhileTheIndexIsBuilt)
{
    TempFolder temp;
    const auto folder = temp.file ("samples");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    createOlderCatalog (folder);

    // Five times the fixture, so that the build takes a while.
    for (int copy = 0; copy < 5; ++copy)
    {
        insertFixtureRows (folder);
        ASSERT_TRUE (RawCatalog (folder).execute (("UPDATE samples SET path=path||'." + juce::String (copy) + "' "
                                                   "WHERE path NOT LIKE '%.wav.%'").toRawUTF8()));
    }

    constexpr int takes = 120, renames = 120;
    std::atomic<int> takesCommitted { 0 };
    std::atomic<bool> writing { true };
    juce::StringArray failures;
    std::mutex failuresLock;
    const auto fail = [&] (const juce::String& what)
    {
        const std::lock_guard<std::mutex> lock (failuresLock);
        failures.add (what);
    };

    const auto rawWriter = [&folder, &fail] (const std::function<juce::String (int)>& sqlFor, int count)
    {
        sqlite3* raw = nullptr;
        sqlite3_open_v2 (folder.getChildFile (SampleCatalog::databaseFileName).getFullPathName().toRawUTF8(),
                         &raw, SQLITE_OPEN_READWRITE, nullptr);
        const std::unique_ptr<sqlite3, decltype (&sqlite3_close)> database (raw, &sqlite3_close);
        sqlite3_busy_timeout (raw, SampleCatalog::busyTimeoutMs);

        for (int i = 0; i < count; ++i)
        {
            // Three writers this busy on a loaded machine outlast a busy timeout
            // now and then, with or without a build; such a write is tried again.
            int result = SQLITE_BUSY;

            for (int attempt = 0; attempt < 5 && (result & 0xff) == SQLITE_BUSY; ++attempt)
                result = sqlite3_exec (raw, sqlFor (i).toRawUTF8(), nullptr, nullptr, nullptr);

            if (result != SQLITE_OK)
                fail ("raw write: " + juce::String (sqlite3_errmsg (raw)));

            juce::Thread::sleep (10);
        }
    };

    std::thread builder ([&] { if (const auto error = completeTextIndex (folder); error.isNotEmpty()) fail ("build: " + error); });

    std::thread filer ([&]
    {
        for (int i = 0; i < takes; ++i)
        {
            const SampleMetadata take { folder.getChildFile ("fresh take " + juce::String (i) + ".wav").getFullPathName(),
                                        "Fresh take " + juce::String (i), "Recording", {},
                                        "2026-03-01T00:00:00.000Z", 1.0, sourcesWith ("https://fresh.example", "Fresh") };

            auto error = upsertSample (folder, take);

            for (int attempt = 0; attempt < 5 && error == "database is locked"; ++attempt)
                error = upsertSample (folder, take);

            if (error.isNotEmpty())
                fail ("take: " + error);
            else
                ++takesCommitted;

            juce::Thread::sleep (10);
        }
    });

    // Rows spread over the whole catalog, built already or not yet.
    std::thread renamer ([&] { rawWriter ([] (int i) { return "UPDATE samples SET title='Renamed '||rowid WHERE rowid="
                                                              + juce::String (1 + i * 47); }, renames); });
    std::thread olderKorvid ([&] { rawWriter ([] (int i) { return "INSERT OR REPLACE INTO samples(path,title,kind,parent,created,"
                                                                  "seconds,sources) SELECT path,'Replaced by older',kind,parent,"
                                                                  "created,seconds,sources FROM samples WHERE rowid="
                                                                  + juce::String (20 + i * 53); }, 60); });

    std::thread reader ([&]
    {
        SampleCatalog catalog (folder);

        while (writing)
        {
            const auto committed = takesCommitted.load();
            int found = 0;
            CatalogCursor cursor;

            for (;;)
            {
                const auto page = searchCatalogAfter (catalog, "fresh take", {}, true, cursor);

                if (page.error.isNotEmpty())
                    fail ("search: " + page.error);

                found += static_cast<int> (page.entries.size());
                cursor = page.last;

                if (! page.hasMore || page.error.isNotEmpty())
                    break;
            }

            if (found < committed)
                fail ("search missed takes: " + juce::String (found) + " of " + juce::String (committed));
        }
    });

    filer.join();
    renamer.join();
    olderKorvid.join();
    builder.join();
    writing = false;
    reader.join();

    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
    ASSERT_TRUE (completeTextIndex (folder).isEmpty());

    SampleCatalog catalog (folder);
    ASSERT_TRUE (isTextIndexComplete (catalog));

    for (const auto& text : juce::StringArray { "fresh take", "renamed", "Renamed 48", "replaced by", "50%_mix", "plain 1",
                                                utf8 ("\xe6\x97\xa5"), "Q" })
        for (const auto sortByTitle : { false, true })
        {
            SCOPED_TRACE (text);
            expectSamePagesAsPlainStatement (folder, catalog, text, {}, sortByTitle);
        }

    EXPECT_EQ (searchCatalog (catalog, "fresh take", {}, 1, false).entries.size(), static_cast<size_t> (takes - 100));
}
