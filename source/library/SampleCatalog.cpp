#include "library/SampleCatalog.h"

#include "core/JsonReader.h"
#include "core/Utf8Text.h"

#include <sqlite3.h>

#include <map>
#include <mutex>

namespace
{
    // Read-write, create, full mutex: the connection may be handed between threads.
    constexpr int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    static_assert (openFlags == 0x10006);

    constexpr const char* schemaSql =
        "PRAGMA journal_mode=WAL; "
        "CREATE TABLE IF NOT EXISTS samples(path TEXT PRIMARY KEY,title TEXT NOT NULL,kind TEXT,"
        "parent TEXT,created TEXT,seconds REAL,sources TEXT); "
        "CREATE INDEX IF NOT EXISTS samples_date ON samples(created DESC,path); "
        "CREATE INDEX IF NOT EXISTS samples_title ON samples(title COLLATE NOCASE,path);";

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

    constexpr const char* upsertSql =
        "INSERT OR REPLACE INTO samples(path,title,kind,parent,created,seconds,sources) VALUES(?,?,?,?,?,?,?)";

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

    juce::String messageOf (sqlite3* database)
    {
        return juce::String::fromUTF8 (sqlite3_errmsg (database));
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
            const auto result = sqlite3_exec (database, schemaSql, nullptr, nullptr, nullptr);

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

    juce::String searchSqlFor (bool hasText, bool hasKind, bool sortByTitle)
    {
        juce::String sql ("SELECT path,title,kind,parent,created,seconds,sources FROM samples WHERE 1=1 ");

        if (hasText)
            sql << "AND (title LIKE ? ESCAPE '\\' OR path LIKE ? ESCAPE '\\' OR sources LIKE ? ESCAPE '\\') ";

        if (hasKind)
            sql << "AND (kind = ? OR (? = 'Export' AND kind = 'Selection export')) ";

        sql << (sortByTitle ? "ORDER BY title COLLATE NOCASE,path " : "ORDER BY created DESC,path ");
        sql << "LIMIT " << (CatalogLimits::entriesPerPage + 1) << " OFFSET ?";
        return sql;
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
        error = "Cannot open sample folder.";
        return;
    }

    const auto databasePath = folder.getChildFile (databaseFileName).getFullPathName();
    sqlite3* raw = nullptr;
    const auto opened = sqlite3_open_v2 (databasePath.toRawUTF8(), &raw, openFlags, nullptr);
    // SQLite hands out a handle even when opening fails; it must be closed all the same.
    database.reset (raw);

    if (opened != SQLITE_OK)
    {
        error = "Cannot open sample catalog.";
        return;
    }

    sqlite3_busy_timeout (raw, busyTimeoutMs);

    if (! executeSchema (raw) || ! execute (raw, syncSql) || ! execute (raw, mappedReadsSql))
    {
        error = lastDatabaseMessage();
        return;
    }

    IdleConnections::keepOpen (databasePath);
}

SampleCatalog::~SampleCatalog() = default;

juce::String SampleCatalog::lastDatabaseMessage() const
{
    return messageOf (database.get());
}

//==============================================================================
juce::String upsertSample (const juce::File& folder, const SampleMetadata& metadata)
{
    SampleCatalog catalog (folder);

    if (catalog.getError().isNotEmpty())
        return catalog.getError();

    const auto statement = prepare (catalog.getHandle(), upsertSql);

    if (statement == nullptr)
        return catalog.lastDatabaseMessage();

    bindSample (statement.get(), metadata);

    if (sqlite3_step (statement.get()) != SQLITE_DONE)
        return catalog.lastDatabaseMessage();

    return {};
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
    CatalogPage result;

    if (catalog.getError().isNotEmpty())
    {
        result.error = catalog.getError();
        return result;
    }

    const auto hasText = searchText.isNotEmpty();
    const auto hasKind = kind.isNotEmpty();
    const auto statement = prepare (catalog.getHandle(), searchSqlFor (hasText, hasKind, sortByTitle));

    if (statement == nullptr)
    {
        result.error = catalog.lastDatabaseMessage();
        return result;
    }

    int parameter = 1;

    if (hasText)
    {
        const auto pattern = likePatternFor (searchText);

        for (int i = 0; i < 3; ++i)
            bindText (statement.get(), parameter++, pattern);
    }

    if (hasKind)
    {
        bindText (statement.get(), parameter++, kind);
        bindText (statement.get(), parameter++, kind);
    }

    const auto offset = static_cast<sqlite3_int64> (juce::jmax (0, page)) * CatalogLimits::entriesPerPage;
    sqlite3_bind_int64 (statement.get(), parameter, offset);

    int stepped = SQLITE_DONE;

    while ((stepped = sqlite3_step (statement.get())) == SQLITE_ROW)
    {
        if (static_cast<int> (result.entries.size()) == CatalogLimits::entriesPerPage)
        {
            result.hasMore = true;
            break;
        }

        result.entries.push_back (sampleFromRow (statement.get()));
    }

    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE)
        result.error = catalog.lastDatabaseMessage();

    return result;
}

juce::String indexExistingWavs (const juce::File& folder, const std::function<bool()>& shouldCancel)
{
    SampleCatalog catalog (folder);

    if (catalog.getError().isNotEmpty())
        return catalog.getError();

    auto* database = catalog.getHandle();
    const auto insert = prepare (database, upsertSql);

    if (insert == nullptr)
        return catalog.lastDatabaseMessage();

    // Each batch is read from the files first and only then written, so the
    // write lock, which other instances wait for, is held for the inserts alone
    // and never while the disk is read.
    std::vector<SampleMetadata> batch;
    batch.reserve (static_cast<size_t> (CatalogLimits::rowsPerTransaction));

    const auto writeBatch = [&]() -> juce::String
    {
        if (batch.empty())
            return {};

        if (! execute (database, "BEGIN IMMEDIATE"))
            return catalog.lastDatabaseMessage();

        for (const auto& metadata : batch)
        {
            sqlite3_reset (insert.get());
            sqlite3_clear_bindings (insert.get());
            bindSample (insert.get(), metadata);

            if (sqlite3_step (insert.get()) != SQLITE_DONE)
            {
                // Only this batch is lost; earlier batches are already committed.
                const auto message = catalog.lastDatabaseMessage();
                execute (database, "ROLLBACK");
                return message;
            }
        }

        batch.clear();
        return execute (database, "COMMIT") ? juce::String() : catalog.lastDatabaseMessage();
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
            return "Indexing cancelled.";
        }

        batch.push_back (readSampleMetadata (entry.getFile()));

        if (static_cast<int> (batch.size()) == CatalogLimits::rowsPerTransaction)
            if (const auto error = writeBatch(); error.isNotEmpty())
                return error;
    }

    return writeBatch();
}
