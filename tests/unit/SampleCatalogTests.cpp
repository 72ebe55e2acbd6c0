/*
 * Exercises the per-folder SQLite sample catalog: creating it on first use, upserting rows keyed
 * by file path, paged and filtered searches, indexing a folder's WAV files in committed batches,
 * and the error text each operation returns. Every test works inside a TempFolder. RawCatalog
 * opens a second, independent connection to the same database file, so a test can count committed
 * rows, hold a write lock or install a trigger the way another process would. The parameterised
 * paging and filter suites fill one shared folder in SetUpTestSuite and run all their cases
 * against it, while the other tests build their own folder.
 */
#include "library/SampleCatalog.h"
#include "support/RawCatalog.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <set>

using testing_support::RawCatalog;
using testing_support::TempFolder;

namespace
{
    // Builds a record whose path is fileName inside folder, with an empty parent, 1.5 seconds and
    // an empty sources array, so each test sets only the fields it checks. The braced values are
    // positional: path, title, kind, parent, created, seconds, sources.
    SampleMetadata sample (const juce::File& folder, const juce::String& fileName, const juce::String& title,
                           const juce::String& kind = "Recording", const juce::String& created = "2026-01-01T00:00:00.000Z")
    {
        return { folder.getChildFile (fileName).getFullPathName(), title, kind, {}, created, 1.5,
                 juce::Array<juce::var>() };
    }

    // Returns a one-element sources array whose object has url, title and capturedAt properties.
    // Releasing the unique_ptr hands the DynamicObject to the var, which then keeps it alive by
    // reference count.
    juce::var sourcesWithUrl (const juce::String& url)
    {
        auto source = std::make_unique<juce::DynamicObject>();
        source->setProperty ("url", url);
        source->setProperty ("title", "Page");
        source->setProperty ("capturedAt", "2026-01-01T00:00:00.000Z");
        return juce::Array<juce::var> { juce::var (source.release()) };
    }

    // Keeps the titles in the order the page returned them, so comparing against a vector also
    // checks the sort order.
    std::vector<juce::String> titlesOf (const CatalogPage& page)
    {
        std::vector<juce::String> titles;

        for (const auto& entry : page.entries)
            titles.push_back (entry.title);

        return titles;
    }

    // Bare file names rather than full paths, so expectations do not depend on where the temporary
    // folder lives.
    std::vector<juce::String> fileNamesOf (const CatalogPage& page)
    {
        std::vector<juce::String> names;

        for (const auto& entry : page.entries)
            names.push_back (juce::File (entry.path).getFileName());

        return names;
    }

    // Writes count silent stereo files of 4 frames at 48 kHz and 16 bits, named "take 000.wav",
    // "take 001.wav" and so on. The zero-padded index makes name order match creation order.
    void writeWavFiles (const juce::File& folder, int count)
    {
        for (int i = 0; i < count; ++i)
            testing_support::writeWav (folder.getChildFile (juce::String::formatted ("take %03d.wav", i)),
                                       48000.0, 2, 4, [] (int, juce::int64) { return 0.0f; }, 16);
    }
}

//==============================================================================
TEST (SampleCatalog, SearchingAFolderWithoutCatalogCreatesAnEmptyOne)
{
    TempFolder temp;
    // A nested path that does not exist yet, so the search has to create both folders as well as
    // the database file.
    const auto folder = temp.file ("not yet/made");

    // Empty text and kind mean no filter, and 0 is the first page. false asks for newest-first
    // order, which the paging suite names NewestFirst.
    const auto page = searchCatalog (folder, {}, {}, 0, false);

    EXPECT_TRUE (page.error.isEmpty()) << page.error;
    EXPECT_TRUE (page.entries.empty());
    EXPECT_FALSE (page.hasMore);
    // The database is created even though the search finds nothing.
    ASSERT_TRUE (folder.getChildFile ("korvid-library.sqlite3").existsAsFile());

    // Other instances share the file: it must run with a write-ahead log.
    EXPECT_EQ (RawCatalog (folder).text ("PRAGMA journal_mode"), "wal");
}

// A SampleCatalog kept open across writes must not go on serving an old snapshot. It has to see
// rows committed after it opened, but not a row another connection has inserted and not yet
// committed.
TEST (SampleCatalog, ConnectionKeptOpenSeesWhatOthersCommitLater)
{
    TempFolder temp;
    ASSERT_TRUE (upsertSample (temp.get(), sample (temp.get(), "a.wav", "Alpha")).isEmpty());
    SampleCatalog kept (temp.get());
    // The first search through kept fixes what it has already seen (Alpha), so the next search
    // shows whether later commits reach it.
    ASSERT_EQ (searchCatalog (kept, {}, {}, 0, true).entries.size(), 1u);

    ASSERT_TRUE (upsertSample (temp.get(), sample (temp.get(), "b.wav", "Beta")).isEmpty());
    RawCatalog other (temp.get());
    // BEGIN IMMEDIATE takes the write lock, so the insert below stays uncommitted until the COMMIT
    // further down.
    ASSERT_TRUE (other.execute ("BEGIN IMMEDIATE"));
    ASSERT_TRUE (other.execute ("INSERT INTO samples(path,title) VALUES('/x/uncommitted.wav','Gamma')"));

    // While the other connection's write transaction is open, the search must still succeed and
    // return only the two committed rows.
    const auto page = searchCatalog (kept, {}, {}, 0, true);
    EXPECT_TRUE (page.error.isEmpty()) << page.error;
    EXPECT_EQ (titlesOf (page), (std::vector<juce::String> { "Alpha", "Beta" }));

    ASSERT_TRUE (other.execute ("COMMIT"));
    // After the commit, Gamma appears, sorted by title after Alpha and Beta.
    EXPECT_EQ (titlesOf (searchCatalog (kept, {}, {}, 0, true)), (std::vector<juce::String> { "Alpha", "Beta", "Gamma" }));
}

TEST (SampleCatalog, RowKeepsEveryFieldAndTheSecondWriteReplacesTheFirst)
{
    TempFolder temp;
    // Quotes, a semicolon and a comment marker in the title must come back unchanged, so the text
    // is never interpreted as SQL.
    auto first = sample (temp.get(), "a.wav", "First 'quoted' title; DROP TABLE samples; --", "Edit");
    first.parent = "/some/where/parent.wav";
    // A non-ASCII URL checks that UTF-8 text in the sources survives storage.
    first.sources = sourcesWithUrl (juce::CharPointer_UTF8 ("https://example.org/watch?v=\xc3\xa9"));
    ASSERT_TRUE (upsertSample (temp.get(), first).isEmpty());

    auto page = searchCatalog (temp.get(), {}, {}, 0, false);
    ASSERT_EQ (page.entries.size(), 1u);
    const auto& row = page.entries.front();
    EXPECT_EQ (row.path, first.path);
    EXPECT_EQ (row.title, first.title);
    EXPECT_EQ (row.kind, "Edit");
    EXPECT_EQ (row.parent, first.parent);
    EXPECT_EQ (row.created, first.created);
    EXPECT_EQ (row.seconds, 1.5);
    // The sources are compared through their compact JSON text rather than as var objects.
    EXPECT_EQ (juce::JSON::toString (row.sources, true), juce::JSON::toString (first.sources, true));

    // Stored on one line, as the JSON writer's compact form.
    EXPECT_FALSE (RawCatalog (temp.get()).text ("SELECT sources FROM samples").containsAnyOf ("\r\n"));

    // Uses the same path a.wav, so this upsert replaces the row instead of adding one. Its empty
    // parent overwrites the earlier parent, as the last check shows, so columns are replaced
    // rather than merged.
    auto second = sample (temp.get(), "a.wav", juce::CharPointer_UTF8 ("Second \xe2\x99\xab"), "Export");
    second.seconds = 3.25;
    ASSERT_TRUE (upsertSample (temp.get(), second).isEmpty());

    page = searchCatalog (temp.get(), {}, {}, 0, false);
    ASSERT_EQ (page.entries.size(), 1u);
    EXPECT_EQ (page.entries.front().title, second.title);
    EXPECT_EQ (page.entries.front().kind, "Export");
    EXPECT_EQ (page.entries.front().seconds, 3.25);
    EXPECT_TRUE (page.entries.front().parent.isEmpty());
}

//==============================================================================
// 250 rows: "Sample 000" is the oldest, "Sample 249" the newest.
class CatalogPaging : public ::testing::TestWithParam<bool>
{
protected:
    // Runs once for both parameter values, so the 250 upserts happen once per suite rather than
    // once per test.
    static void SetUpTestSuite()
    {
        temp = std::make_unique<TempFolder>();
        // Creates the database and checks that it reports no error before the raw connection below
        // opens the file.
        ASSERT_TRUE (SampleCatalog (temp->get()).getError().isEmpty());
        // While another connection is open, closing each upsert's connection does
        // not checkpoint the log back into the database, which keeps the set-up quick.
        const RawCatalog keepOpen (temp->get());

        for (int i = 0; i < 250; ++i)
        {
            // Row i is created i minutes after a fixed start, so newest-first order is descending
            // i. The file names run from 999.wav for row 0 down to 750.wav for row 249, the
            // reverse of title order.
            const auto created = (juce::Time (2026, 0, 1, 0, 0) + juce::RelativeTime::minutes (i)).toISO8601 (true);
            // File names run against the titles, so that a path order would show.
            ASSERT_TRUE (upsertSample (temp->get(), sample (temp->get(), juce::String::formatted ("%03d.wav", 999 - i),
                                                            juce::String::formatted ("Sample %03d", i), "Recording",
                                                            created)).isEmpty());
        }
    }

    // Releasing the folder deletes it and the shared catalog after the last case.
    static void TearDownTestSuite()    { temp.reset(); }

    // position counts from the top of the whole result. In title order, position 0 is Sample 000.
    // Newest first, position 0 is Sample 249, and position 120 is Sample 129.
    static juce::String expectedTitle (int position, bool sortByTitle)
    {
        return juce::String::formatted ("Sample %03d", sortByTitle ? position : 249 - position);
    }

    // Static because SetUpTestSuite is static and every case in the suite reads the same folder.
    static std::unique_ptr<TempFolder> temp;
};

std::unique_ptr<TempFolder> CatalogPaging::temp;

TEST_P (CatalogPaging, PagesHoldAHundredRowsInOrder)
{
    const auto sortByTitle = GetParam();

    // page is the requested index, firstPosition the overall position of its first row, count the
    // expected row count, and hasMore whether a further page exists.
    struct PageCase { int page; int firstPosition; size_t count; bool hasMore; };

    // Pages hold 100 rows, so 250 rows split into 100, 100 and 50. Page 3 lies past the end and is
    // empty. A negative page is served as page 0.
    for (const auto& c : { PageCase { 0, 0, 100, true }, PageCase { 1, 100, 100, true },
                           PageCase { 2, 200, 50, false }, PageCase { 3, 0, 0, false },
                           PageCase { -3, 0, 100, true } })
    {
        // Labels any failure with the page number being checked.
        SCOPED_TRACE (c.page);
        const auto page = searchCatalog (temp->get(), {}, {}, c.page, sortByTitle);

        EXPECT_TRUE (page.error.isEmpty()) << page.error;
        EXPECT_EQ (page.hasMore, c.hasMore);
        ASSERT_EQ (page.entries.size(), c.count);

        // ASSERT stops at the first wrong row, so a shifted page reports one mismatch instead of a
        // hundred.
        for (size_t i = 0; i < c.count; ++i)
            ASSERT_EQ (page.entries[i].title, expectedTitle (c.firstPosition + static_cast<int> (i), sortByTitle)) << i;
    }
}

// Runs each case twice: false is named NewestFirst and true is named ByTitle, matching the
// sortByTitle argument.
INSTANTIATE_TEST_SUITE_P (Orders, CatalogPaging, ::testing::Bool(),
                          [] (const auto& c) { return c.param ? "ByTitle" : "NewestFirst"; });

//==============================================================================
TEST (SampleCatalog, TitleOrderIgnoresCaseAndBreaksTiesByPath)
{
    TempFolder temp;
    const auto folder = temp.get();

    // Three rows share the title apple in different letter cases. Two of those three also share a
    // created stamp, so both orders need a path tie-break.
    for (const auto& row : { sample (folder, "z.wav", "apple", "Edit", "2026-01-01T00:00:03.000Z"),
                             sample (folder, "a.wav", "Banana", "Edit", "2026-01-01T00:00:09.000Z"),
                             sample (folder, "m.wav", "Apple", "Edit", "2026-01-01T00:00:01.000Z"),
                             sample (folder, "c.wav", "apple", "Edit", "2026-01-01T00:00:03.000Z") })
        ASSERT_TRUE (upsertSample (folder, row).isEmpty());

    using Names = std::vector<juce::String>;
    // By title, case is ignored, so the three apple rows come before Banana and among themselves
    // sort by path: c, m, z.
    EXPECT_EQ (fileNamesOf (searchCatalog (folder, {}, {}, 0, true)), (Names { "c.wav", "m.wav", "z.wav", "a.wav" }));
    // Newest first, a.wav has the latest stamp. c.wav and z.wav share the next one and are ordered
    // by path, and m.wav is the oldest.
    EXPECT_EQ (fileNamesOf (searchCatalog (folder, {}, {}, 0, false)), (Names { "a.wav", "c.wav", "z.wav", "m.wav" }));
}

//==============================================================================
struct FilterCase
{
    // Becomes the case's test name.
    const char* name;
    // Search text, where empty means no text filter.
    juce::String text;
    // Kind filter, where empty means any kind.
    juce::String kind;
    // Expected titles as a set, because only which rows match is under test, not their order.
    std::set<juce::String> titles;
};

class CatalogFilter : public ::testing::TestWithParam<FilterCase>
{
protected:
    // Builds seven rows once. Their file names and sources let text matching be checked against
    // the path and sources columns as well as the title.
    static void SetUpTestSuite()
    {
        temp = std::make_unique<TempFolder>();
        const auto folder = temp->get();

        auto fromPage = sample (folder, "page.wav", "From a page", "Recording");
        // The only row with a source. Its URL text is not in any title or path, so finding it
        // proves the sources are searched.
        fromPage.sources = sourcesWithUrl ("https://videos.example.org/watch?v=42");

        // The backslash sits only in the file name, so "Odd path" can be found through its path
        // alone.
        for (const auto& row : { sample (folder, "one.wav", "Loop 100% wet", "Edit"),
                                 sample (folder, "two.wav", "Loop 1000 dry", "Export"),
                                 sample (folder, "three.wav", "kick_a", "Selection export"),
                                 sample (folder, "four.wav", "kickxa", "Imported"),
                                 sample (folder, "back\\slash.wav", "Odd path", "Edit"),
                                 sample (folder, "quote.wav", "Don't", "Recording"),
                                 fromPage })
            ASSERT_TRUE (upsertSample (folder, row).isEmpty());
    }

    static void TearDownTestSuite()    { temp.reset(); }

    static std::unique_ptr<TempFolder> temp;
};

std::unique_ptr<TempFolder> CatalogFilter::temp;

TEST_P (CatalogFilter, FindsExactlyTheMatchingRows)
{
    // Runs both orders, because a filter must give the same rows whichever order is requested.
    for (const auto sortByTitle : { false, true })
    {
        const auto page = searchCatalog (temp->get(), GetParam().text, GetParam().kind, 0, sortByTitle);
        EXPECT_TRUE (page.error.isEmpty()) << page.error;
        const auto titles = titlesOf (page);
        // Compares as a set, so order plays no part here.
        EXPECT_EQ (std::set<juce::String> (titles.begin(), titles.end()), GetParam().titles);
    }
}

// % and _ are wildcards in SQL LIKE, and these cases require them to match only themselves: "k_a"
// must not find "kickxa". No row holds a backslash followed by a percent sign, so that search is
// empty. Kind "Export" also takes "Selection export", while "Edit" takes only Edit. A kind with a
// quote and comment marker simply matches nothing, with no error.
INSTANTIATE_TEST_SUITE_P (Cases, CatalogFilter, ::testing::Values (
    FilterCase { "PercentIsLiteral",       "100%",  {}, { "Loop 100% wet" } },
    FilterCase { "LonePercentIsLiteral",   "%",     {}, { "Loop 100% wet" } },
    FilterCase { "UnderscoreIsLiteral",    "k_a",   {}, { "kick_a" } },
    FilterCase { "BackslashIsLiteral",     "\\",    {}, { "Odd path" } },
    FilterCase { "BackslashThenPercent",   "\\%",   {}, {} },
    FilterCase { "QuoteIsJustText",        "'",     {}, { "Don't" } },
    FilterCase { "CaseIsIgnored",          "LOOP",  {}, { "Loop 100% wet", "Loop 1000 dry" } },
    FilterCase { "PathMatches",            "three", {}, { "kick_a" } },
    FilterCase { "SourcesMatch",           "videos.example", {}, { "From a page" } },
    FilterCase { "ExportFindsSelections",  {}, "Export", { "Loop 1000 dry", "kick_a" } },
    FilterCase { "EditIsOnlyEdit",         {}, "Edit", { "Loop 100% wet", "Odd path" } },
    FilterCase { "SelectionExportAlone",   {}, "Selection export", { "kick_a" } },
    FilterCase { "TextAndKindTogether",    "loop", "Export", { "Loop 1000 dry" } },
    FilterCase { "UnknownKind",            {}, "Export'--", {} }),
    [] (const auto& c) { return std::string (c.param.name); });

//==============================================================================
enum class Operation { search, upsert, index };

// One way the folder or database can be unusable, with the exact error every operation must return
// for it.
struct OpeningFault
{
    const char* name;
    std::function<juce::File (const juce::File& temp)> prepare;   // gives the sample folder
    // Expected text, compared for exact equality.
    juce::String error;
};

class CatalogOpening : public ::testing::TestWithParam<OpeningFault> {};

// Each operation gets a fresh TempFolder, so one operation's side effects cannot hide the fault
// from the next.
TEST_P (CatalogOpening, EveryOperationReportsTheReason)
{
    for (const auto operation : { Operation::search, Operation::upsert, Operation::index })
    {
        TempFolder temp;
        const auto folder = GetParam().prepare (temp.get());
        juce::String error;

        switch (operation)
        {
            // Non-empty text and kind make the search take its filtered path while failing.
            case Operation::search:  error = searchCatalog (folder, "x", "Edit", 0, false).error; break;
            case Operation::upsert:  error = upsertSample (folder, sample (folder, "a.wav", "A")); break;
            case Operation::index:   error = indexExistingWavs (folder); break;
        }

        // The cast prints which operation failed.
        EXPECT_EQ (error, GetParam().error) << static_cast<int> (operation);
    }
}

INSTANTIATE_TEST_SUITE_P (Faults, CatalogOpening, ::testing::Values (
    OpeningFault { "FolderUnderAFile",
                   [] (const juce::File& temp)
                   {
                       // A regular file named "file" means the folder path beneath it can never be
                       // created.
                       temp.getChildFile ("file").replaceWithText ("x");
                       return temp.getChildFile ("file/folder");
                   },
                   "Cannot open sample folder." },
    OpeningFault { "DatabaseIsAFolder",
                   [] (const juce::File& temp)
                   {
                       // The catalog's path exists, but it is a directory.
                       temp.getChildFile ("korvid-library.sqlite3").createDirectory();
                       return temp;
                   },
                   "Cannot open sample catalog." },
    OpeningFault { "DatabaseIsNotSqlite",
                   [] (const juce::File& temp)
                   {
                       // 4096 bytes of text where the database should be. The expected message is
                       // SQLite's own, passed through unchanged.
                       temp.getChildFile ("korvid-library.sqlite3").replaceWithText (juce::String::repeatedString ("junk", 1024));
                       return temp;
                   },
                   "file is not a database" }),
    [] (const auto& c) { return std::string (c.param.name); });

//==============================================================================
TEST (SampleCatalog, SidecarWriteEntersTheRowAndReportsCatalogErrors)
{
    TempFolder temp;
    const auto wav = temp.file ("Take.wav");
    // The content is only text, which is enough for writing and reading the sidecar here.
    wav.replaceWithText ("audio");

    SampleMetadata first;
    first.title = "Take one";
    first.kind = "Recording";
    // Writing the sidecar also upserts the catalog row. The second write below must replace that
    // row, not add one.
    ASSERT_TRUE (writeSampleMetadata (wav, first).isEmpty());
    first.title = "Take two";
    ASSERT_TRUE (writeSampleMetadata (wav, first).isEmpty());

    const auto page = searchCatalog (temp.get(), {}, {}, 0, false);
    ASSERT_EQ (page.entries.size(), 1u);
    EXPECT_EQ (page.entries.front().title, "Take two");
    EXPECT_EQ (page.entries.front().path, wav.getFullPathName());
    // first.created is empty, so the writer fills it. The row must hold that same filled value,
    // read back here from the sidecar.
    EXPECT_EQ (page.entries.front().created, readSampleMetadata (wav).created);

    // A catalog that cannot be read: the sidecar is written all the same.
    const auto other = temp.file ("broken/Other.wav");
    // createDirectory also creates "broken", and the directory at the catalog's path makes the
    // catalog unopenable there.
    other.getParentDirectory().getChildFile ("korvid-library.sqlite3").createDirectory();
    // The catalog's own error ends in a period and is followed by ". ", which gives the doubled
    // period.
    EXPECT_EQ (writeSampleMetadata (other, first),
               "Source metadata saved, but catalog update failed: Cannot open sample catalog.. "
               "Use Index existing WAVs to retry.");
    EXPECT_EQ (readSampleMetadata (other).title, "Take two");
}

TEST (SampleCatalog, SidecarThatCannotBeWrittenLeavesTheCatalogAlone)
{
    TempFolder temp;
    const auto wav = temp.file ("Take.wav");
    // A directory with a child at the sidecar's path makes the sidecar impossible to write.
    sidecarFileFor (wav).getChildFile ("in the way").create();

    // When the sidecar fails, nothing is written to the catalog at all: the database file is not
    // even created.
    EXPECT_EQ (writeSampleMetadata (wav, {}), "Audio saved, but source metadata could not be saved.");
    EXPECT_FALSE (temp.file ("korvid-library.sqlite3").exists());
}

//==============================================================================
TEST (CatalogIndexing, CommitsEveryHundredRowsAndEntersEveryWavOnce)
{
    TempFolder temp;
    const auto folder = temp.get();
    // 247 takes plus the two files below make 249 top-level WAVs. The ".partial.wav" file counts
    // among them.
    writeWavFiles (folder, 247);
    testing_support::writeWav (temp.file ("Unfinished.partial.wav"), 48000.0, 2, 4, [] (int, juce::int64) { return 0.0f; });
    testing_support::writeWav (temp.file ("RECORDER TAKE.WAV"), 48000.0, 2, 4, [] (int, juce::int64) { return 0.0f; });

    // One file with a sidecar; the others take the defaults.
    SampleMetadata described { {}, "Described", "Edit", "/x/parent.wav", "2026-02-03T04:05:06.789Z", 2.0,
                               sourcesWithUrl ("https://example.org") };
    // Writes the sidecar for take 007. Its catalog row is thrown away with the database below, so
    // only indexing can enter these values again.
    ASSERT_TRUE (writeSampleMetadata (temp.file ("take 007.wav"), described).isEmpty());

    // Start from a catalog that knows only a file that has since gone.
    for (auto* name : { "korvid-library.sqlite3", "korvid-library.sqlite3-wal", "korvid-library.sqlite3-shm" })
        temp.file (name).deleteFile();

    // The database and its -wal and -shm files were deleted above, so the catalog now holds only
    // this row, whose file was never created.
    ASSERT_TRUE (upsertSample (folder, sample (folder, "gone.wav", "Gone")).isEmpty());   // its file no longer exists

    // Not entered: other extensions, and files in subfolders.
    temp.file ("notes.txt").replaceWithText ("x");
    // The WAV inside this subfolder must not be entered.
    temp.file ("sub").createDirectory();
    testing_support::writeWav (temp.file ("sub/inner.wav"), 48000.0, 2, 4, [] (int, juce::int64) { return 0.0f; });

    // Records the committed row count seen each time indexing asks whether to stop.
    std::vector<int> committedBeforeFile;
    // A separate connection sees only committed rows, so its counts show where batches end.
    RawCatalog observer (folder);

    // The callback runs once per file, before that file is handled. Returning false lets indexing
    // go on, and returning true cancels it, as the stop cases show.
    const auto error = indexExistingWavs (folder, [&]
    {
        committedBeforeFile.push_back (observer.rows());
        return false;
    });

    ASSERT_TRUE (error.isEmpty()) << error;
    // One call per top-level WAV: 247 takes, the partial file and the upper-case file.
    ASSERT_EQ (committedBeforeFile.size(), 249u);

    // Before file i, the count is 1 (gone.wav) plus 100 for each completed batch. Files 0 to 99
    // see 1, files 100 to 199 see 101, and files 200 to 248 see 201.
    for (size_t i = 0; i < committedBeforeFile.size(); ++i)
        ASSERT_EQ (committedBeforeFile[i], 1 + 100 * static_cast<int> (i / 100)) << "before file " << i;

    // The last, partial batch is committed too: 1 + 249 = 250.
    EXPECT_EQ (observer.rows(), 250);

    // The upper-case .WAV extension is still entered, with kind Imported because it has no
    // sidecar.
    const auto upperCaseRow = searchCatalog (folder, "recorder take", "Imported", 0, true);
    ASSERT_EQ (upperCaseRow.entries.size(), 1u);
    EXPECT_EQ (upperCaseRow.entries.front().path, temp.file ("RECORDER TAKE.WAV").getFullPathName());

    // A file with a sidecar takes its kind and created stamp from the sidecar.
    const auto describedRow = searchCatalog (folder, "Described", {}, 0, false);
    ASSERT_EQ (describedRow.entries.size(), 1u);
    EXPECT_EQ (describedRow.entries.front().kind, "Edit");
    EXPECT_EQ (describedRow.entries.front().created, "2026-02-03T04:05:06.789Z");

    // A file without a sidecar is Imported, with its created stamp taken from the file's
    // modification time.
    const auto plainRow = searchCatalog (folder, "take 008", {}, 0, false);
    ASSERT_EQ (plainRow.entries.size(), 1u);
    EXPECT_EQ (plainRow.entries.front().kind, "Imported");
    EXPECT_EQ (plainRow.entries.front().created, temp.file ("take 008.wav").getLastModificationTime().toISO8601 (true));

    // Indexing again replaces rows and never removes any.
    SampleMetadata renamed (described);
    renamed.title = "Renamed";
    ASSERT_TRUE (writeSampleMetadata (temp.file ("take 007.wav"), renamed).isEmpty());
    // Indexing again must keep the row of this deleted file, as it kept gone.wav, so the count
    // stays 250.
    ASSERT_TRUE (temp.file ("take 000.wav").deleteFile());
    EXPECT_TRUE (indexExistingWavs (folder).isEmpty());
    EXPECT_EQ (observer.rows(), 250);
    // The re-read sidecar replaced the row for take 007.
    EXPECT_EQ (searchCatalog (folder, "Renamed", {}, 0, false).entries.size(), 1u);
}

struct StopCase
{
    const char* name;
    int cancelBeforeFile;   // -1: never
    int failingInsert;      // 1-based; 0: none
    // Rows the observer must count once indexing returns.
    int expectedRows;
    // Exact error returned, empty when indexing should succeed.
    juce::String expectedError;
};

class CatalogIndexingStops : public ::testing::TestWithParam<StopCase> {};

TEST_P (CatalogIndexingStops, KeepsOnlyCommittedBatches)
{
    TempFolder temp;
    const auto folder = temp.get();
    writeWavFiles (folder, 250);
    // Creates the empty database so the observer has a file to open and a table for the trigger.
    ASSERT_TRUE (SampleCatalog (folder).getError().isEmpty());
    RawCatalog observer (folder);

    // A real constraint failure, raised by the database itself at the chosen insert.
    if (GetParam().failingInsert > 0)
    {
        // Aborts any insert once the table already holds failingInsert - 1 rows, which is the
        // failingInsert-th insert. For 131, inserts 1 to 130 run, then batch two's 30 uncommitted
        // rows are rolled back, leaving 100.
        const auto trigger = juce::String ("CREATE TRIGGER refuse BEFORE INSERT ON samples WHEN (SELECT count(*) FROM samples) >= ")
                           + juce::String (GetParam().failingInsert - 1)
                           + " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;";
        ASSERT_TRUE (observer.execute (trigger.toRawUTF8()));
    }

    int asked = 0;
    // Cancels when asked before the file at 0-based index cancelBeforeFile. A value of -1 never
    // matches.
    const auto error = indexExistingWavs (folder, [&] { return asked++ == GetParam().cancelBeforeFile; });

    EXPECT_EQ (error, GetParam().expectedError);
    EXPECT_EQ (observer.rows(), GetParam().expectedRows);

    // Nothing stays locked: a later writer gets in at once.
    ASSERT_TRUE (observer.execute ("DROP TRIGGER IF EXISTS refuse"));
    // The upsert succeeds at once, so no failed or cancelled run leaves a lock behind.
    EXPECT_TRUE (upsertSample (folder, sample (folder, "after.wav", "After")).isEmpty());
}

// A cancel keeps the rows already entered in the open batch: cancelling at file 150 leaves 150. A
// failing insert rolls its batch back: a failure at 131 leaves the first batch's 100, and a
// failure at 201 leaves exactly two batches.
INSTANTIATE_TEST_SUITE_P (Cases, CatalogIndexingStops, ::testing::Values (
    StopCase { "CancelBeforeFirstFile",  0,   0, 0,   "Indexing cancelled." },
    StopCase { "CancelAfterOneBatch",    100, 0, 100, "Indexing cancelled." },
    StopCase { "CancelAfter150",         150, 0, 150, "Indexing cancelled." },
    StopCase { "FailInFirstBatch",       -1,  30,  0,   "refused by the test" },
    StopCase { "FailInSecondBatch",      -1,  131, 100, "refused by the test" },
    StopCase { "FailOnFirstOfThirdBatch", -1, 201, 200, "refused by the test" }),
    [] (const auto& c) { return std::string (c.param.name); });

//==============================================================================
TEST (SampleCatalog, IndexingThatMeetsAnotherWriterSaysItCanBeRunAgain)
{
    TempFolder temp;
    const auto folder = temp.get();
    writeWavFiles (folder, 3);
    // Creates the database with one row before another connection opens it.
    ASSERT_TRUE (upsertSample (folder, sample (folder, "first.wav", "First")).isEmpty());

    RawCatalog other (folder);
    // The other connection holds the write lock while indexing runs, so indexing reports
    // indexingBusy.
    ASSERT_TRUE (other.execute ("BEGIN IMMEDIATE"));
    EXPECT_EQ (indexExistingWavs (folder), juce::String (CatalogMessages::indexingBusy));

    ASSERT_TRUE (other.execute ("ROLLBACK"));
    // Once the lock is released, indexing succeeds: three takes plus first.wav make four rows.
    EXPECT_EQ (indexExistingWavs (folder), juce::String());
    EXPECT_EQ (other.rows(), 4);
}

TEST (SampleCatalog, MessagesFromTheDatabaseAreValidText)
{
    // Another program's trigger aborts every insert with a message that is
    // not UTF-8; what korvid reports must still be valid text.
    TempFolder temp;
    const auto folder = temp.get();
    ASSERT_TRUE (upsertSample (folder, sample (folder, "first.wav", "First")).isEmpty());

    RawCatalog other (folder);
    // The two bytes after "bad " are not valid UTF-8.
    ASSERT_TRUE (other.execute ("CREATE TRIGGER refuse BEFORE INSERT ON samples "
                                "BEGIN SELECT RAISE(ABORT, 'bad \xff\xfe name'); END"));

    const auto error = upsertSample (folder, sample (folder, "second.wav", "Second"));
    // The expected text is the same message with each of the two invalid bytes replaced.
    EXPECT_EQ (error, juce::String (juce::CharPointer_UTF8 ("bad \xef\xbf\xbd\xef\xbf\xbd name")));
    // The byte limit is effectively unlimited, so the whole error string is validated.
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (error.toRawUTF8(), std::numeric_limits<int>::max()));
}
