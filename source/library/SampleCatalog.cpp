#include "library/SampleCatalog.h"

#include "library/CatalogTextIndex.h"

#include "core/JsonReader.h"
#include "core/Utf8Text.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace
{
    // Read-write, create, full mutex: the connection may be handed between threads.
    constexpr int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    static_assert (openFlags == 0x10006);

    // The two sort indexes also hold every column a search tests, so that a
    // search walking one in its order never reads the table itself until a row
    // matches. A catalog made by an older korvid has narrower indexes of the
    // same names; opening it leaves them, since widening one holds the write
    // lock for the whole build (seconds at a million rows), and
    // completeSortIndexes widens them in the background.
    struct SortIndex
    {
        const char* name;
        const char* columns;
        int columnCount;
    };

    constexpr SortIndex sortIndexes[] {
        { "samples_date",  "created DESC,path,title,kind,sources", 5 },
        { "samples_title", "title COLLATE NOCASE,path,kind,sources", 4 }
    };

    juce::String createSortIndexSql (const SortIndex& index, bool ifNotExists)
    {
        return juce::String ("CREATE INDEX ") + (ifNotExists ? "IF NOT EXISTS " : "") + index.name
             + " ON samples(" + index.columns + ");";
    }

    const juce::String& schemaSql()
    {
        static const auto sql = [] {
            juce::String text ("PRAGMA journal_mode=WAL; "
                               "CREATE TABLE IF NOT EXISTS samples(path TEXT PRIMARY KEY,title TEXT NOT NULL,kind TEXT,"
                               "parent TEXT,created TEXT,seconds REAL,sources TEXT); ");

            for (const auto& index : sortIndexes)
                text << createSortIndexSql (index, true) << " ";

            return text;
        }();

        return sql;
    }

    // With a write-ahead log a commit need not wait for the disk: the database stays
    // consistent, and a power cut can lose only the last rows, which indexing the
    // folder restores from the sidecars. Waiting for the disk on every commit kept the
    // write lock so long that a second writer's 250 ms busy timeout ran out.
    constexpr const char* syncSql = "PRAGMA synchronous=NORMAL;";

    // A search whose text matches few rows walks the whole sort index and looks
    // up every row: through a memory map those pages come straight from the
    // system's file cache instead of being copied into each connection's small
    // page cache first, which made such a search about a third slower.
    constexpr const char* mappedReadsSql = "PRAGMA mmap_size=268435456;";

    // An upsert, not INSERT OR REPLACE: a replace deletes the old row without
    // firing the text index's delete trigger (unless recursive triggers are on),
    // so the index would keep the old row's trigrams for ever.
    // A text of one or two characters that starts more different trigrams than
    // this is common: walking the order finds a page of it sooner than the union
    // of so many trigrams would.
    constexpr int maxShortTextTerms = 200;

    // Tunes the balance between reading candidates and walking an index.
    constexpr double candidateWeight = 1.0;

    // The text index's merging after each write: a row filed from the message
    // thread adds one small step to its own transaction, enough to keep pace with
    // single rows while holding the lock about a millisecond longer; a batch, on
    // a worker, is followed by several larger steps of their own (measured on
    // 100,000 rows: at most about 7 ms of CPU for a step of 16 pages).
    constexpr int mergeStepsPerRow = 1, mergePagesPerRow = 4;
    constexpr int mergeStepsPerBatch = 8, mergePagesPerBatch = 16;

    constexpr int textIndexBatchRows = 200;
    constexpr int sortIndexRetryMs = 50;
    constexpr double textIndexRestPerBusy = 4.0;

    constexpr const char* upsertSql =
        "INSERT INTO samples(path,title,kind,parent,created,seconds,sources) VALUES(?,?,?,?,?,?,?) "
        "ON CONFLICT(path) DO UPDATE SET title=excluded.title,kind=excluded.kind,parent=excluded.parent,"
        "created=excluded.created,seconds=excluded.seconds,sources=excluded.sources";

    struct Finalizer
    {
        void operator() (sqlite3_stmt* statement) const noexcept    { sqlite3_finalize (statement); }
    };

    using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

    /** Keeps one idle connection open to every catalog this process has used.

        Each operation opens and closes its own connection. When a close is the last
        one to a database, SQLite checkpoints the log and deletes it, holding the
        whole database locked while it waits for the disk; a writer in another
        process then ran out of its busy timeout (seen on a loaded disk). While this
        idle connection is open no operation's close is the last one, so the log is
        copied back only by SQLite's automatic checkpoints, which lock no one out.
        After its first read it runs no statements, so it holds no lock that blocks anyone.
    */
    class IdleConnections
    {
    public:
        static void keepOpen (const juce::String& databasePath)
        {
            static IdleConnections instance;
            const std::lock_guard<std::mutex> lock (instance.mutex);
            auto& slot = instance.connections[databasePath];

            if (slot != nullptr)
                return;

            sqlite3* raw = nullptr;
            const auto opened = sqlite3_open_v2 (databasePath.toRawUTF8(), &raw, openFlags, nullptr);
            std::unique_ptr<sqlite3, Closer> connection (raw);

            // SQLite counts a connection only once it has read the database: from then
            // on it keeps the shared lock that a closing connection tests for.
            if (opened != SQLITE_OK
                || sqlite3_busy_timeout (raw, SampleCatalog::busyTimeoutMs) != SQLITE_OK
                || sqlite3_exec (raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
                return;

            slot = std::move (connection);
        }

    private:
        struct Closer
        {
            void operator() (sqlite3* handle) const noexcept    { sqlite3_close (handle); }
        };

        std::mutex mutex;
        std::map<juce::String, std::unique_ptr<sqlite3, Closer>> connections;
    };

    // SQLite's messages may quote a file name, which need not be valid UTF-8.
    juce::String messageOf (sqlite3* database)
    {
        const auto* message = sqlite3_errmsg (database);
        return Utf8Text::fromBytes (message, std::strlen (message));
    }

    bool wasLocked (const SampleCatalog& catalog)
    {
        const auto code = catalog.getHandle() != nullptr ? sqlite3_errcode (catalog.getHandle()) & 0xff : SQLITE_OK;
        return code == SQLITE_BUSY || code == SQLITE_LOCKED;
    }

    /** SQLite's "database is locked" says nothing a user can act on: indexing
        is simply run again once the other writer is done.
    */
    juce::String indexingFailure (const SampleCatalog& catalog)
    {
        return wasLocked (catalog) ? juce::String (CatalogMessages::indexingBusy) : catalog.lastDatabaseMessage();
    }

    /** Null when the text does not compile; the reason is then in the database's message. */
    Statement prepare (sqlite3* database, const juce::String& sql)
    {
        sqlite3_stmt* raw = nullptr;

        if (sqlite3_prepare_v2 (database, sql.toRawUTF8(), -1, &raw, nullptr) != SQLITE_OK)
        {
            sqlite3_finalize (raw);
            return {};
        }

        return Statement (raw);
    }

    bool execute (sqlite3* database, const char* sql)
    {
        return sqlite3_exec (database, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    /** The schema step, retried while another connection keeps the database busy.
        Switching a new database to its write-ahead log fails at once, without
        the busy timeout, when another process opens it at the same moment; the
        step is harmless to repeat, so it is given the timeout by hand.
    */
    bool executeSchema (sqlite3* database)
    {
        const auto giveUp = juce::Time::getMillisecondCounterHiRes() + SampleCatalog::busyTimeoutMs;

        for (;;)
        {
            const auto result = sqlite3_exec (database, schemaSql().toRawUTF8(), nullptr, nullptr, nullptr);

            if (result == SQLITE_OK)
                return true;

            if ((result & 0xff) != SQLITE_BUSY || juce::Time::getMillisecondCounterHiRes() >= giveUp)
                return false;

            juce::Thread::sleep (2);
        }
    }

    // SQLite copies the text at once, so the temporary UTF-8 buffer may go.
    void bindText (sqlite3_stmt* statement, int index, const juce::String& text)
    {
        sqlite3_bind_text (statement, index, text.toRawUTF8(), -1, SQLITE_TRANSIENT);
    }

    juce::String columnText (sqlite3_stmt* statement, int column)
    {
        const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, column));

        if (text == nullptr)
            return {};

        return Utf8Text::fromBytes (text, static_cast<size_t> (sqlite3_column_bytes (statement, column)));
    }

    juce::var sourcesArray (const juce::var& sources)
    {
        return sources.isArray() ? sources : juce::var (juce::Array<juce::var>());
    }

    void bindSample (sqlite3_stmt* statement, const SampleMetadata& metadata)
    {
        bindText (statement, 1, metadata.path);
        bindText (statement, 2, metadata.title);
        bindText (statement, 3, metadata.kind);
        bindText (statement, 4, metadata.parent);
        bindText (statement, 5, metadata.created);
        sqlite3_bind_double (statement, 6, metadata.seconds);
        bindText (statement, 7, juce::JSON::toString (sourcesArray (metadata.sources), true, 15));
    }

    SampleMetadata sampleFromRow (sqlite3_stmt* statement)
    {
        SampleMetadata metadata;
        metadata.path    = columnText (statement, 0);
        metadata.title   = columnText (statement, 1);
        metadata.kind    = columnText (statement, 2);
        metadata.parent  = columnText (statement, 3);
        metadata.created = columnText (statement, 4);
        metadata.seconds = sqlite3_column_double (statement, 5);
        // A row written by another tool may hold anything here; readers rely on an array.
        metadata.sources = sourcesArray (JsonReader::parse (columnText (statement, 6)));
        return metadata;
    }

    /** The user's text, matched literally anywhere: the escape character itself
        goes first, or the escapes added for the wildcards would be doubled too.
    */
    juce::String likePatternFor (const juce::String& text)
    {
        return "%" + text.replace ("\\", "\\\\").replace ("%", "\\%").replace ("_", "\\_") + "%";
    }

    bool hasTextIndex (sqlite3* database)
    {
        const auto statement = prepare (database, "SELECT 1 FROM sqlite_master WHERE name='samples_text_state'");
        return statement != nullptr && sqlite3_step (statement.get()) == SQLITE_ROW;
    }

    //==============================================================================
    /** A statement's parameters, bound in the order they were added. */
    class Bindings
    {
    public:
        void add (const juce::String& text)    { values.push_back ({ text, 0, true }); }
        void add (sqlite3_int64 number)        { values.push_back ({ {}, number, false }); }

        void bindTo (sqlite3_stmt* statement) const
        {
            int index = 1;

            for (const auto& value : values)
            {
                if (value.isText)
                    bindText (statement, index++, value.text);
                else
                    sqlite3_bind_int64 (statement, index++, value.number);
            }
        }

    private:
        struct Value
        {
            juce::String text;
            sqlite3_int64 number;
            bool isText;
        };

        std::vector<Value> values;
    };

    /** One search, put together as the statements its plan needs. */
    struct SearchQuery
    {
        juce::String text, kind;
        bool sortByTitle = false;
        sqlite3_int64 offset = 0;
        CatalogCursor after;
        juce::String candidates;   // FTS5 query naming the only rows that can match; empty: walk the order
    };

    /** Which stretch of the order a statement reads. After a cursor, rows
        sorted by date come in two parts: the dated rows from the cursor on,
        which an index range reaches, and then those without a date, which
        that order puts last.
    */
    enum class Stretch { whole, afterCursor, undated, undatedAfterCursor };

    juce::String partSql (const SearchQuery& query, Stretch stretch, int limit, Bindings& bindings)
    {
        juce::String sql ("SELECT path,title,kind,parent,created,seconds,sources FROM samples ");

        if (query.candidates.isNotEmpty())
        {
            // The few candidates are read by rowid and sorted; walking an
            // index in order would visit every row to find them.
            sql << "NOT INDEXED WHERE rowid IN (SELECT rowid FROM samples_text WHERE samples_text MATCH ?) ";
            bindings.add (query.candidates);
        }
        else
        {
            sql << "WHERE 1=1 ";
        }

        // The kind goes first: it is one short comparison, and a row of another
        // kind then never has its three LIKE patterns tried.
        if (query.kind.isNotEmpty())
        {
            sql << "AND (kind = ? OR (? = 'Export' AND kind = 'Selection export')) ";
            bindings.add (query.kind);
            bindings.add (query.kind);
        }

        if (query.text.isNotEmpty())
        {
            sql << "AND (title LIKE ? ESCAPE '\\' OR path LIKE ? ESCAPE '\\' OR sources LIKE ? ESCAPE '\\') ";

            for (int i = 0; i < 3; ++i)
                bindings.add (likePatternFor (query.text));
        }

        if (stretch == Stretch::afterCursor)
        {
            // A range on the index's first column, then the rows that share
            // the cursor's value and come after its path.
            sql << (query.sortByTitle ? "AND title COLLATE NOCASE>=? AND (title COLLATE NOCASE>? OR path>?) "
                                      : "AND created<=? AND (created<? OR path>?) ");
            bindings.add (query.after.sortValue);
            bindings.add (query.after.sortValue);
            bindings.add (query.after.path);
        }
        else if (stretch == Stretch::undated)
        {
            sql << "AND created IS NULL ";
        }
        else if (stretch == Stretch::undatedAfterCursor)
        {
            sql << "AND created IS NULL AND path>? ";
            bindings.add (query.after.path);
        }

        sql << (query.sortByTitle ? "ORDER BY title COLLATE NOCASE,path " : "ORDER BY created DESC,path ");
        sql << "LIMIT ? OFFSET ?";
        bindings.add (static_cast<sqlite3_int64> (limit));
        bindings.add (stretch == Stretch::whole ? query.offset : 0);
        return sql;
    }

    /** Reads the rows of one stretch into the page; false once the page is
        complete or failed, so that no further stretch is read.
    */
    bool readStretch (sqlite3* database, const SearchQuery& query, Stretch stretch, CatalogPage& page)
    {
        Bindings bindings;
        const auto limit = CatalogLimits::entriesPerPage + 1 - static_cast<int> (page.entries.size());
        const auto statement = prepare (database, partSql (query, stretch, limit, bindings));

        if (statement == nullptr)
        {
            page.error = messageOf (database);
            return false;
        }

        bindings.bindTo (statement.get());
        const auto sortColumn = query.sortByTitle ? 1 : 4;
        int stepped = SQLITE_DONE;

        while ((stepped = sqlite3_step (statement.get())) == SQLITE_ROW)
        {
            if (static_cast<int> (page.entries.size()) == CatalogLimits::entriesPerPage)
            {
                page.hasMore = true;
                return false;
            }

            page.entries.push_back (sampleFromRow (statement.get()));
            const auto& entry = page.entries.back();
            const auto sortType = sqlite3_column_type (statement.get(), sortColumn);
            page.last.undated = sortType == SQLITE_NULL && ! query.sortByTitle;
            page.last.isSet = (sortType == SQLITE_TEXT || page.last.undated)
                              && sqlite3_column_type (statement.get(), 0) == SQLITE_TEXT;
            page.last.sortValue = query.sortByTitle ? entry.title : entry.created;
            page.last.path = entry.path;
        }

        if (stepped != SQLITE_DONE)
        {
            page.error = messageOf (database);
            return false;
        }

        return true;
    }

    /** How many candidates the trigram index may name before walking the
        order is the cheaper plan. A walk reads about (offset + a page) times
        rows / hits index entries to fill its page; reading the candidates costs
        one row each, plus a sort. The two meet near the square root of their product.
    */
    int candidateLimitFor (sqlite3* database, sqlite3_int64 offset)
    {
        // Rows are never deleted, so the highest rowid is the row count near enough.
        const auto statement = prepare (database, "SELECT max(rowid) FROM samples");
        const auto rows = statement != nullptr && sqlite3_step (statement.get()) == SQLITE_ROW
                              ? sqlite3_column_int64 (statement.get(), 0) : 0;
        const auto balance = std::sqrt (static_cast<double> (rows) * static_cast<double> (offset + CatalogLimits::entriesPerPage + 1));
        return static_cast<int> (juce::jlimit (200.0, 50000.0, balance * candidateWeight));
    }

    CatalogPage runSearch (SampleCatalog& catalog, SearchQuery query)
    {
        auto* database = catalog.getHandle();
        const CatalogTextIndex textIndex (database);

        if (query.text.isNotEmpty() && textIndex.isComplete())
        {
            const auto limit = candidateLimitFor (database, query.after.isSet ? 0 : query.offset);
            bool noRows = false;
            const auto candidates = textIndex.candidateQueryFor (query.text, limit, maxShortTextTerms, noRows);

            if (noRows)
                return {};

            if (candidates.isNotEmpty())
            {
                const auto found = textIndex.countCandidates (candidates, limit);

                // Every row that can match is a candidate, so a page that starts
                // past them all is empty: walking there would only prove it.
                const auto pageIsPastAll = [&]
                {
                    if (query.after.isSet)
                        return false;

                    if (found < limit)
                        return found <= query.offset;

                    return query.offset >= limit
                           && textIndex.countCandidates (candidates, static_cast<int> (query.offset) + 1) <= query.offset;
                };

                if (found >= 0 && pageIsPastAll())
                    return {};

                if (found >= 0 && found < limit)
                    query.candidates = candidates;
            }
        }

        CatalogPage page;

        if (! query.after.isSet)
            readStretch (database, query, Stretch::whole, page);
        else if (query.after.undated)
            readStretch (database, query, Stretch::undatedAfterCursor, page);
        else if (readStretch (database, query, Stretch::afterCursor, page) && ! query.sortByTitle)
            readStretch (database, query, Stretch::undated, page);

        // A page that ends on its last row leaves its cursor for the next one;
        // a page with nothing after it has none to give.
        if (! page.hasMore)
            page.last = {};

        return page;
    }
}

//==============================================================================
void SampleCatalog::Closer::operator() (sqlite3* handle) const noexcept
{
    sqlite3_close (handle);
}

SampleCatalog::SampleCatalog (const juce::File& folder)
{
    // Another instance may create the folder at the same moment: what matters is that it is there.
    if (! folder.createDirectory().wasOk() && ! folder.isDirectory())
    {
        error = CatalogMessages::folderUnavailable;
        return;
    }

    const auto databasePath = folder.getChildFile (databaseFileName).getFullPathName();
    sqlite3* raw = nullptr;
    const auto opened = sqlite3_open_v2 (databasePath.toRawUTF8(), &raw, openFlags, nullptr);
    // SQLite hands out a handle even when opening fails; it must be closed all the same.
    database.reset (raw);

    if (opened != SQLITE_OK)
    {
        error = CatalogMessages::catalogUnavailable;
        return;
    }

    sqlite3_busy_handler (raw, waitWhileBusy, this);

    if (! executeSchema (raw) || ! execute (raw, syncSql) || ! execute (raw, mappedReadsSql))
    {
        error = lastDatabaseMessage();
        return;
    }

    // Without its text index the catalog still works: searches walk the sort
    // order, and whichever connection next finds the write lock free adds it,
    // with every row written meanwhile still to be entered. So a busy catalog
    // fails no operation for it.
    if (! hasTextIndex (raw))
        CatalogTextIndex::create (raw);
    else
        CatalogTextIndex::scheduleMerges (raw);

    IdleConnections::keepOpen (databasePath);
}

SampleCatalog::~SampleCatalog() = default;

// SQLite's own busy timeout sleeps ever longer between its tries, up to 100 ms
// at a time: with several processes writing, a waiting writer kept waking just
// after the lock had been taken again and ran out of its 250 ms while the lock
// had been free many times. Looking every millisecond finds the first gap.
int SampleCatalog::waitWhileBusy (void* catalog, int attempt)
{
    auto& self = *static_cast<SampleCatalog*> (catalog);
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (attempt == 0)
        self.busySinceMs = now;

    if (now - self.busySinceMs >= busyTimeoutMs)
        return 0;

    sqlite3_sleep (1);
    return 1;
}

juce::String SampleCatalog::lastDatabaseMessage() const
{
    return messageOf (database.get());
}

//==============================================================================
namespace
{
    /** The folders whose sort indexes this process is widening: a writer that
        finds such a catalog locked knows the lock is that build's, held for
        seconds, and waits for it rather than giving up.
    */
    class WideningFolders
    {
    public:
        static WideningFolders& get()
        {
            static WideningFolders instance;
            return instance;
        }

        bool contains (const juce::File& folder) const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return std::find (folders.begin(), folders.end(), folder) != folders.end();
        }

        /** Counts the folder as widened while it lives. */
        struct Scope
        {
            explicit Scope (const juce::File& folderToWiden) : folder (folderToWiden)
            {
                const std::lock_guard<std::mutex> guard (get().lock);
                get().folders.push_back (folder);
            }

            ~Scope()
            {
                auto& all = get();
                const std::lock_guard<std::mutex> guard (all.lock);
                all.folders.erase (std::find (all.folders.begin(), all.folders.end(), folder));
            }

            Scope (const Scope&) = delete;
            Scope& operator= (const Scope&) = delete;

            const juce::File folder;
        };

    private:
        mutable std::mutex lock;
        std::vector<juce::File> folders;
    };

    /** Begins a write transaction, waiting past the busy timeout while this
        process widens the folder's sort indexes, unless cancelled.
    */
    bool beginWhileWidening (const SampleCatalog& catalog, const juce::File& folder, const std::function<bool()>& shouldCancel)
    {
        for (;;)
        {
            if (execute (catalog.getHandle(), "BEGIN IMMEDIATE"))
                return true;

            if (! wasLocked (catalog) || ! WideningFolders::get().contains (folder)
                || (shouldCancel != nullptr && shouldCancel()))
                return false;

            juce::Thread::sleep (sortIndexRetryMs);
        }
    }
}

CatalogWrite writeSampleRow (const juce::File& folder, const SampleMetadata& metadata)
{
    SampleCatalog catalog (folder);

    // Read before a rollback, which would clear the code.
    const auto failure = [&catalog] { return CatalogWrite { catalog.lastDatabaseMessage(), wasLocked (catalog) }; };

    if (catalog.getError().isNotEmpty())
        return { catalog.getError(), wasLocked (catalog) };

    const auto statement = prepare (catalog.getHandle(), upsertSql);

    if (statement == nullptr)
        return failure();

    bindSample (statement.get(), metadata);
    auto* database = catalog.getHandle();

    // The text index's merge step goes in the row's own transaction: a second
    // transaction would make every write take the lock twice, and under several
    // writers each taking of it is a chance to be kept waiting.
    if (! execute (database, "BEGIN IMMEDIATE"))
        return failure();

    if (sqlite3_step (statement.get()) != SQLITE_DONE)
    {
        const auto result = failure();
        execute (database, "ROLLBACK");
        return result;
    }

    CatalogTextIndex (database).mergeSteps (mergeStepsPerRow, mergePagesPerRow);

    if (! execute (database, "COMMIT"))
    {
        const auto result = failure();
        execute (database, "ROLLBACK");
        return result;
    }

    return {};
}

juce::String upsertSample (const juce::File& folder, const SampleMetadata& metadata)
{
    return writeSampleRow (folder, metadata).error;
}

CatalogPage searchCatalog (const juce::File& folder, const juce::String& searchText,
                           const juce::String& kind, int page, bool sortByTitle)
{
    SampleCatalog catalog (folder);
    return searchCatalog (catalog, searchText, kind, page, sortByTitle);
}

CatalogPage searchCatalog (SampleCatalog& catalog, const juce::String& searchText,
                           const juce::String& kind, int page, bool sortByTitle)
{
    if (catalog.getError().isNotEmpty())
        return { {}, false, catalog.getError(), {} };

    SearchQuery query;
    query.text = searchText;
    query.kind = kind;
    query.sortByTitle = sortByTitle;
    query.offset = static_cast<sqlite3_int64> (juce::jmax (0, page)) * CatalogLimits::entriesPerPage;
    return runSearch (catalog, std::move (query));
}

CatalogPage searchCatalogAfter (SampleCatalog& catalog, const juce::String& searchText,
                                const juce::String& kind, bool sortByTitle, const CatalogCursor& after)
{
    if (catalog.getError().isNotEmpty())
        return { {}, false, catalog.getError(), {} };

    SearchQuery query;
    query.text = searchText;
    query.kind = kind;
    query.sortByTitle = sortByTitle;
    query.after = after;
    return runSearch (catalog, std::move (query));
}

juce::String indexExistingWavs (const juce::File& folder, const std::function<bool()>& shouldCancel)
{
    SampleCatalog catalog (folder);

    if (catalog.getError().isNotEmpty())
        return wasLocked (catalog) ? juce::String (CatalogMessages::indexingBusy) : catalog.getError();

    auto* database = catalog.getHandle();
    const auto insert = prepare (database, upsertSql);

    if (insert == nullptr)
        return indexingFailure (catalog);

    // Each batch is read from the files first and only then written, so the
    // write lock, which other instances wait for, is held for the inserts alone
    // and never while the disk is read.
    std::vector<SampleMetadata> batch;
    batch.reserve (static_cast<size_t> (CatalogLimits::rowsPerTransaction));

    const auto writeBatch = [&]() -> juce::String
    {
        if (batch.empty())
            return {};

        if (! beginWhileWidening (catalog, folder, shouldCancel))
            return indexingFailure (catalog);

        for (const auto& metadata : batch)
        {
            sqlite3_reset (insert.get());
            sqlite3_clear_bindings (insert.get());
            bindSample (insert.get(), metadata);

            if (sqlite3_step (insert.get()) != SQLITE_DONE)
            {
                // Only this batch is lost; earlier batches are already committed.
                const auto message = indexingFailure (catalog);
                execute (database, "ROLLBACK");
                return message;
            }
        }

        batch.clear();

        if (! execute (database, "COMMIT"))
            return indexingFailure (catalog);

        CatalogTextIndex (database).mergeSteps (mergeStepsPerBatch, mergePagesPerBatch);
        return {};
    };

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        // Recorders and other systems name their files TAKE.WAV as often as take.wav.
        if (! entry.getFile().hasFileExtension ("wav"))
            continue;

        if (shouldCancel != nullptr && shouldCancel())
        {
            // What was read so far is kept; cancelling is not a failure to report twice.
            writeBatch();
            return CatalogMessages::indexingCancelled;
        }

        batch.push_back (readSampleMetadata (entry.getFile()));

        if (static_cast<int> (batch.size()) == CatalogLimits::rowsPerTransaction)
            if (const auto error = writeBatch(); error.isNotEmpty())
                return error;
    }

    return writeBatch();
}

juce::String completeTextIndex (const juce::File& folder, const std::function<bool()>& shouldStop)
{
    SampleCatalog catalog (folder);

    if (catalog.getError().isNotEmpty())
        return catalog.getError();

    const CatalogTextIndex textIndex (catalog.getHandle());

    // Each batch holds the write lock for a few milliseconds only, and the
    // build then rests several times as long: a writer waiting for the lock
    // looks again only now and then, and must find it free within its busy
    // timeout however long the build runs.
    while (! textIndex.isComplete())
    {
        if (shouldStop != nullptr && shouldStop())
            return CatalogMessages::indexingCancelled;

        const auto started = juce::Time::getMillisecondCounterHiRes();

        // A batch that found the catalog busy for longer than the busy timeout
        // is tried again after the rest: others' writes come first.
        if (const auto error = textIndex.buildBatch (textIndexBatchRows);
            error.isNotEmpty() && (sqlite3_errcode (catalog.getHandle()) & 0xff) != SQLITE_BUSY)
            return error;

        textIndex.mergeSteps (mergeStepsPerBatch, mergePagesPerBatch);
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
        juce::Thread::sleep (juce::jlimit (2, 200, static_cast<int> (tookMs * textIndexRestPerBusy)));
    }

    // Writers that run no merge steps of their own (an older korvid) leave
    // segments unmerged; they are merged here, a step at a time, with the same rests.
    while (shouldStop == nullptr || ! shouldStop())
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();

        if (textIndex.mergeSteps (1, mergePagesPerBatch) == 0)
            break;

        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
        juce::Thread::sleep (juce::jlimit (2, 200, static_cast<int> (tookMs * textIndexRestPerBusy)));
    }

    return {};
}

namespace
{
    bool isNarrow (sqlite3* database, const SortIndex& index)
    {
        const auto count = prepare (database, "SELECT count(*) FROM pragma_index_info(?1)");

        if (count == nullptr)
            return false;

        bindText (count.get(), 1, index.name);
        return sqlite3_step (count.get()) == SQLITE_ROW && sqlite3_column_int (count.get(), 0) < index.columnCount;
    }

    /** Lets a stop request end a statement that runs for seconds, such as an index build. */
    class StopWatch
    {
    public:
        StopWatch (sqlite3* databaseToWatch, const std::function<bool()>& shouldStopToAsk)
            : database (databaseToWatch), shouldStop (shouldStopToAsk)
        {
            if (shouldStop != nullptr)
                sqlite3_progress_handler (database, 1000, ask, this);
        }

        ~StopWatch()    { sqlite3_progress_handler (database, 0, nullptr, nullptr); }

        bool stopped() const    { return shouldStop != nullptr && shouldStop(); }

    private:
        static int ask (void* self)    { return static_cast<StopWatch*> (self)->stopped() ? 1 : 0; }

        sqlite3* const database;
        const std::function<bool()>& shouldStop;
    };
}

juce::String completeSortIndexes (const juce::File& folder, const std::function<bool()>& shouldStop)
{
    SampleCatalog catalog (folder);

    if (catalog.getError().isNotEmpty())
        return catalog.getError();

    auto* database = catalog.getHandle();
    const StopWatch watch (database, shouldStop);
    const WideningFolders::Scope widening (folder);

    for (const auto& index : sortIndexes)
    {
        if (! isNarrow (database, index))
            continue;

        // The lock is taken like any writer's, and given up again to writers
        // that came first; a narrow index holds nothing a search needs.
        for (;;)
        {
            if (watch.stopped())
                return CatalogMessages::indexingCancelled;

            if (execute (database, "BEGIN IMMEDIATE"))
                break;

            if (! wasLocked (catalog))
                return catalog.lastDatabaseMessage();

            juce::Thread::sleep (sortIndexRetryMs);
        }

        // Widened in one transaction under the same name, so that every version
        // finds the index it expects and a stop or a crash leaves the narrow one.
        // Writers wait meanwhile: takes are filed again when the lock goes.
        if (isNarrow (database, index))
        {
            const auto widen = juce::String ("DROP INDEX IF EXISTS ") + index.name + "; " + createSortIndexSql (index, false);

            if (! execute (database, widen.toRawUTF8()) || ! execute (database, "COMMIT"))
            {
                // An interrupted statement has rolled its transaction back already.
                const auto message = (sqlite3_errcode (database) & 0xff) == SQLITE_INTERRUPT
                                         ? juce::String (CatalogMessages::indexingCancelled)
                                         : catalog.lastDatabaseMessage();
                execute (database, "ROLLBACK");
                return message;
            }
        }
        else
        {
            execute (database, "ROLLBACK");
        }
    }

    return {};
}

bool isTextIndexComplete (SampleCatalog& catalog)
{
    return catalog.getError().isEmpty() && CatalogTextIndex (catalog.getHandle()).isComplete();
}
