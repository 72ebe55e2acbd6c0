#pragma once

#include "library/SampleMetadata.h"

#include <functional>
#include <memory>
#include <vector>

struct sqlite3;

/** The catalog's own texts, all in one place; every other failure is the
    database's message as SQLite words it.
*/
namespace CatalogMessages
{
    constexpr auto folderUnavailable = "Cannot open sample folder.";
    constexpr auto catalogUnavailable = "Cannot open sample catalog.";
    constexpr auto indexingCancelled = "Indexing cancelled.";

    /** Indexing met the catalog locked by another writer for longer than the busy timeout. */
    constexpr auto indexingBusy = "Indexing stopped: another korvid window or program was writing to this catalog. "
                                  "Samples indexed so far are kept; choose Index existing WAVs to run it again.";
}

/** One open connection to the catalog of a sample folder: the SQLite database
    "korvid-library.sqlite3" that lists the folder's WAV files with their metadata.

    Opening creates the folder and the database when needed, sets the busy timeout
    that lets several processes share the file, and makes sure the schema exists.
    Each operation below opens its own connection and closes it on return, so
    nothing stays locked between operations.
*/
class SampleCatalog
{
public:
    explicit SampleCatalog (const juce::File& folder);
    ~SampleCatalog();

    /** Empty when the connection is usable, else the reason it is not. */
    const juce::String& getError() const noexcept    { return error; }

    /** The database handle; may be non-null after a failed opening, so check getError(). */
    sqlite3* getHandle() const noexcept              { return database.get(); }

    /** The database's own description of its last failure. */
    juce::String lastDatabaseMessage() const;

    static constexpr const char* databaseFileName = "korvid-library.sqlite3";
    static constexpr int busyTimeoutMs = 250;

    SampleCatalog (const SampleCatalog&) = delete;
    SampleCatalog& operator= (const SampleCatalog&) = delete;

private:
    struct Closer
    {
        void operator() (sqlite3* handle) const noexcept;
    };

    /** Retries a locked catalog every millisecond for up to busyTimeoutMs. */
    static int waitWhileBusy (void* catalog, int attempt);

    std::unique_ptr<sqlite3, Closer> database;
    juce::String error;
    double busySinceMs = 0.0;
};

/** Where a page of a search ends, in the search's order: the next page starts
    with the row after it, wherever that row is, without counting the rows before.
    Set only for a row whose path is a text, and whose sort value is a text or,
    sorted by date, missing.
*/
struct CatalogCursor
{
    juce::String sortValue;                // created, or the title when sorted by title
    juce::String path;
    bool undated = false;                  // sorted by date, the row has no date: it is among the last
    bool isSet = false;
};

/** One page of a catalog search. */
struct CatalogPage
{
    std::vector<SampleMetadata> entries;   // at most entriesPerPage, in the order of the query
    bool hasMore = false;                  // a further page has at least one row
    juce::String error;                    // empty on success; entries read before an error stay
    CatalogCursor last;                    // the last entry's place, for the next page
};

namespace CatalogLimits
{
    constexpr int entriesPerPage = 100;
    constexpr int rowsPerTransaction = 100;
}

/** What became of one row's write. */
struct CatalogWrite
{
    juce::String error;       // empty on success
    bool lockedOut = false;   // another connection held the catalog for longer than the busy timeout
};

/** Enters or replaces the row of one sample in the catalog of the given folder. */
CatalogWrite writeSampleRow (const juce::File& folder, const SampleMetadata& metadata);

/** writeSampleRow's error alone: empty on success. */
juce::String upsertSample (const juce::File& folder, const SampleMetadata& metadata);

/** Searches the catalog of a folder. The text matches literally, anywhere in the
    title, path or sources, without regard to ASCII case; an empty text matches
    everything. The kind "Export" also finds selection exports; an empty kind
    matches every kind. Pages count from 0; a negative page is page 0.
*/
CatalogPage searchCatalog (const juce::File& folder, const juce::String& searchText,
                           const juce::String& kind, int page, bool sortByTitle);

/** The same search through a connection that the caller keeps open, so that
    the pages it read stay in its cache for the next search. Each search is a
    read transaction of its own and sees every row committed before it began.
*/
CatalogPage searchCatalog (SampleCatalog& catalog, const juce::String& searchText,
                           const juce::String& kind, int page, bool sortByTitle);

/** The page that follows the row of a cursor from an earlier page of the same
    search (text, kind and order): as fast for the thousandth page as for the
    first. Rows entered since that page was read are placed where they belong.
    An unset cursor gives the first page.
*/
CatalogPage searchCatalogAfter (SampleCatalog& catalog, const juce::String& searchText,
                                const juce::String& kind, bool sortByTitle, const CatalogCursor& after);

/** Enters every "*.wav" file directly inside the folder, reading each sidecar,
    in transactions of at most rowsPerTransaction rows. shouldCancel, when set,
    is asked before each file; cancelling keeps the rows already entered.
    Returns an empty text on success, else the error, indexingBusy when
    another connection kept the catalog locked, or indexingCancelled.
*/
juce::String indexExistingWavs (const juce::File& folder, const std::function<bool()>& shouldCancel = {});

/** Enters the rows of a catalog written by an older korvid into its text index,
    a batch at a time, so that searches, takes and indexing go on meanwhile.
    Stops early when shouldStop returns true; a later call carries on where it
    stopped, also after a crash. Returns an empty text once the index is complete.
*/
juce::String completeTextIndex (const juce::File& folder, const std::function<bool()>& shouldStop = {});

/** Widens the sort indexes of a catalog written by an older korvid so that they
    hold every column a search tests, one index per transaction. Searches go on
    meanwhile, the old way; writers wait for each index (a take's row is filed
    again once the lock goes). Stops early when shouldStop returns true, leaving
    the index being built as it was; a later call carries on, also after a crash.
    Returns an empty text once both are wide.
*/
juce::String completeSortIndexes (const juce::File& folder, const std::function<bool()>& shouldStop = {});

/** True when the catalog's text index holds every row, so searches use it. */
bool isTextIndexComplete (SampleCatalog& catalog);
