#include "library/CatalogTextIndex.h"

#include "core/Utf8Text.h"

#include <sqlite3.h>

#include <memory>
#include <set>
#include <string>

namespace
{
    // A row is in the index when the triggers keep it there: it was entered by a
    // finished batch (rowid up to built), or it came after the rows the index had
    // to catch up with (rowid above last). Rows in between are entered by a batch
    // later, with the values they hold then.
    #define KV_TRACKED(row) "(" row "<=(SELECT built FROM samples_text_state) OR " row ">(SELECT last FROM samples_text_state))"

    // Each value is padded with two characters so that every character of it
    // starts a trigram: a text of one or two characters is then found through
    // the trigrams it starts.
    #define KV_VALUES(row) "lower(" row ".title)||char(1,1),lower(" row ".path)||char(1,1),lower(" row ".sources)||char(1,1)"

    constexpr const char* createSql =
        "CREATE VIRTUAL TABLE IF NOT EXISTS samples_text USING fts5(title,path,sources,content='',columnsize=0,"
            "detail=none,tokenize='trigram case_sensitive 1');"
        "CREATE VIRTUAL TABLE IF NOT EXISTS samples_text_terms USING fts5vocab(samples_text,'row');"
        "CREATE TABLE IF NOT EXISTS samples_text_state(id INTEGER PRIMARY KEY CHECK(id=1),built INTEGER NOT NULL,"
            "last INTEGER NOT NULL);"
        "INSERT OR IGNORE INTO samples_text_state VALUES(1,coalesce((SELECT min(rowid) FROM samples),1)-1,"
            "coalesce((SELECT max(rowid) FROM samples),0));"
        "CREATE TRIGGER IF NOT EXISTS samples_text_insert AFTER INSERT ON samples WHEN " KV_TRACKED ("new.rowid") " BEGIN "
            "INSERT INTO samples_text(rowid,title,path,sources) VALUES(new.rowid," KV_VALUES ("new") "); END;"
        "CREATE TRIGGER IF NOT EXISTS samples_text_delete AFTER DELETE ON samples WHEN " KV_TRACKED ("old.rowid") " BEGIN "
            "INSERT INTO samples_text(samples_text,rowid,title,path,sources) VALUES('delete',old.rowid," KV_VALUES ("old") "); END;"
        "CREATE TRIGGER IF NOT EXISTS samples_text_update AFTER UPDATE OF title,path,sources ON samples WHEN "
            KV_TRACKED ("old.rowid") " BEGIN "
            "INSERT INTO samples_text(samples_text,rowid,title,path,sources) VALUES('delete',old.rowid," KV_VALUES ("old") ");"
            "INSERT INTO samples_text(rowid,title,path,sources) VALUES(new.rowid," KV_VALUES ("new") "); END;";

    constexpr const char* batchSql =
        "INSERT INTO samples_text(rowid,title,path,sources) SELECT rowid," KV_VALUES ("samples")
        " FROM samples WHERE rowid>?1 AND rowid<=?2";

    // Left to itself, FTS5 merges the index's segments inside whichever write
    // adds one, and once a merge reaches the large segments it holds the write
    // lock for a tenth of a second or more: under several writers another
    // process's 250 ms busy timeout ran out. So writes merge nothing by
    // themselves, and korvid follows each of its writes with merge steps of a
    // few pages each (mergeSteps). crisismerge, which merges a whole level inside
    // a write, is kept for writers that run no steps (an older korvid), and set
    // high enough that a level of small segments is all it ever meets.
    constexpr const char* mergeScheduleSql =
        "INSERT INTO samples_text(samples_text,rank) VALUES('automerge',0);"
        "INSERT INTO samples_text(samples_text,rank) VALUES('usermerge',4);"
        "INSERT INTO samples_text(samples_text,rank) VALUES('crisismerge',64);";

    #undef KV_TRACKED
    #undef KV_VALUES

    struct Finalizer
    {
        void operator() (sqlite3_stmt* statement) const noexcept    { sqlite3_finalize (statement); }
    };

    using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

    Statement prepare (sqlite3* database, const char* sql)
    {
        sqlite3_stmt* raw = nullptr;

        if (sqlite3_prepare_v2 (database, sql, -1, &raw, nullptr) != SQLITE_OK)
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

    juce::String messageOf (sqlite3* database)
    {
        return juce::String::fromUTF8 (sqlite3_errmsg (database));
    }

    /** One term of an FTS5 query, taken literally whatever characters it holds. */
    juce::String quotedTerm (const juce::String& term)
    {
        return "\"" + term.replace ("\"", "\"\"") + "\"";
    }

    /** Binds bytes that need not be valid UTF-8 as text, compared byte by byte. */
    void bindBytes (sqlite3_stmt* statement, int index, const std::string& bytes)
    {
        sqlite3_bind_text (statement, index, bytes.data(), static_cast<int> (bytes.size()), SQLITE_TRANSIENT);
    }

    /** Runs the steps inside one write transaction, undone when a step fails. */
    template <typename Steps>
    juce::String inWriteTransaction (sqlite3* database, Steps&& steps)
    {
        if (! execute (database, "BEGIN IMMEDIATE"))
            return messageOf (database);

        if (steps() && execute (database, "COMMIT"))
            return {};

        // The message goes first: the rollback replaces it.
        const auto message = messageOf (database);
        execute (database, "ROLLBACK");
        return message;
    }

    // More distinct trigrams than this narrow no further in practice and only
    // make the query slower.
    constexpr int maxTrigrams = 32;
}

//==============================================================================
bool CatalogTextIndex::create (sqlite3* database)
{
    return inWriteTransaction (database, [database]
    {
        return execute (database, createSql) && execute (database, mergeScheduleSql);
    }).isEmpty();
}

bool CatalogTextIndex::scheduleMerges (sqlite3* database)
{
    const auto automerge = prepare (database, "SELECT v FROM samples_text_config WHERE k='automerge'");

    if (automerge != nullptr && sqlite3_step (automerge.get()) == SQLITE_ROW && sqlite3_column_int (automerge.get(), 0) == 0)
        return true;

    return inWriteTransaction (database, [database] { return execute (database, mergeScheduleSql); }).isEmpty();
}

int CatalogTextIndex::mergeSteps (int maxSteps, int pagesPerStep) const
{
    const auto merge = prepare (database, "INSERT INTO samples_text(samples_text,rank) VALUES('merge',?1)");

    if (merge == nullptr)
        return 0;

    sqlite3_bind_int (merge.get(), 1, pagesPerStep);
    int worked = 0;

    for (; worked < maxSteps; ++worked)
    {
        // FTS5 counts two changes or more for a step that merged something.
        const auto before = sqlite3_total_changes64 (database);
        const auto stepped = sqlite3_step (merge.get());
        sqlite3_reset (merge.get());

        if (stepped != SQLITE_DONE || sqlite3_total_changes64 (database) - before < 2)
            break;
    }

    return worked;
}

bool CatalogTextIndex::isComplete() const
{
    // A catalog without the index (written by an older korvid and opened by
    // nothing newer since) cannot compile this.
    const auto statement = prepare (database, "SELECT built>=last FROM samples_text_state");
    return statement != nullptr && sqlite3_step (statement.get()) == SQLITE_ROW
           && sqlite3_column_int (statement.get(), 0) != 0;
}

juce::String CatalogTextIndex::buildBatch (int maxRows) const
{
    return inWriteTransaction (database, [this, maxRows]
    {
        const auto progress = prepare (database, "SELECT built,last FROM samples_text_state");

        if (progress == nullptr || sqlite3_step (progress.get()) != SQLITE_ROW)
            return false;

        const auto built = sqlite3_column_int64 (progress.get(), 0);
        const auto last = sqlite3_column_int64 (progress.get(), 1);

        if (built >= last)
            return true;

        const auto range = prepare (database, "SELECT count(*),max(rowid) FROM (SELECT rowid FROM samples "
                                              "WHERE rowid>?1 AND rowid<=?2 ORDER BY rowid LIMIT ?3)");

        if (range == nullptr)
            return false;

        sqlite3_bind_int64 (range.get(), 1, built);
        sqlite3_bind_int64 (range.get(), 2, last);
        sqlite3_bind_int (range.get(), 3, maxRows);

        if (sqlite3_step (range.get()) != SQLITE_ROW)
            return false;

        // A short batch is the last one: the rest of the range holds no rows.
        const auto upTo = sqlite3_column_int (range.get(), 0) < maxRows ? last : sqlite3_column_int64 (range.get(), 1);
        const auto insert = prepare (database, batchSql);
        const auto advance = prepare (database, "UPDATE samples_text_state SET built=?1");

        if (insert == nullptr || advance == nullptr)
            return false;

        sqlite3_bind_int64 (insert.get(), 1, built);
        sqlite3_bind_int64 (insert.get(), 2, upTo);
        sqlite3_bind_int64 (advance.get(), 1, upTo);
        return sqlite3_step (insert.get()) == SQLITE_DONE && sqlite3_step (advance.get()) == SQLITE_DONE;
    });
}

juce::String CatalogTextIndex::candidateQueryFor (const juce::String& text, int maxOccurrences, int maxTerms, bool& noRows) const
{
    noRows = false;
    const auto lowered = lowerAsSqlite (text);
    const auto length = lowered.length();

    if (length == 0)
        return {};

    juce::StringArray terms;

    if (length >= 3)
    {
        std::set<juce::String> seen;

        for (int i = 0; i + 3 <= length && static_cast<int> (seen.size()) < maxTrigrams; ++i)
            if (const auto trigram = lowered.substring (i, i + 3); seen.insert (trigram).second)
                terms.add (quotedTerm (trigram));

        return terms.joinIntoString (" AND ");
    }

    // Shorter texts make no trigram of their own: they are found through the
    // trigrams that start with them, which lie between the text and the text
    // with its last byte raised by one (UTF-8 never uses the byte 0xff, and no
    // trigram is the start of another).
    const auto from = lowered.toStdString();
    auto upTo = from;
    upTo.back() = static_cast<char> (static_cast<unsigned char> (upTo.back()) + 1);

    // Each place the text occurs starts one trigram, so counting the index's
    // entries for them counts the places. The vocabulary's rows would count every
    // entry of each trigram first: for a common letter, most of the index.
    const auto occurrences = countEntries (from, upTo, maxOccurrences);

    if (occurrences < 0 || occurrences >= maxOccurrences)
        return {};

    if (occurrences == 0)
    {
        noRows = true;
        return {};
    }

    const auto statement = prepare (database, "SELECT term FROM samples_text_terms WHERE term>=?1 AND term<?2");

    if (statement == nullptr)
        return {};

    bindBytes (statement.get(), 1, from);
    bindBytes (statement.get(), 2, upTo);

    while (sqlite3_step (statement.get()) == SQLITE_ROW)
    {
        if (terms.size() == maxTerms)
            return {};

        const auto* bytes = reinterpret_cast<const char*> (sqlite3_column_text (statement.get(), 0));
        terms.add (quotedTerm (Utf8Text::fromBytes (bytes, static_cast<size_t> (sqlite3_column_bytes (statement.get(), 0)))));
    }

    noRows = terms.isEmpty();
    return terms.joinIntoString (" OR ");
}

int CatalogTextIndex::countEntries (const std::string& from, const std::string& upTo, int limit) const
{
    // The vocabulary of single entries reads the index one entry at a time, so
    // the count stops at the limit. It lives in this connection's temporary
    // schema: a catalog made before it was needed works the same.
    if (! execute (database, "CREATE VIRTUAL TABLE IF NOT EXISTS temp.samples_text_entries "
                             "USING fts5vocab(main,samples_text,instance)"))
        return -1;

    const auto statement = prepare (database, "SELECT count(*) FROM (SELECT 1 FROM temp.samples_text_entries "
                                              "WHERE term>=?1 AND term<?2 LIMIT ?3)");

    if (statement == nullptr)
        return -1;

    bindBytes (statement.get(), 1, from);
    bindBytes (statement.get(), 2, upTo);
    sqlite3_bind_int (statement.get(), 3, limit);
    return sqlite3_step (statement.get()) == SQLITE_ROW ? sqlite3_column_int (statement.get(), 0) : -1;
}

int CatalogTextIndex::countCandidates (const juce::String& query, int limit) const
{
    const auto statement = prepare (database, "SELECT count(*) FROM (SELECT 1 FROM samples_text "
                                              "WHERE samples_text MATCH ?1 LIMIT ?2)");

    if (statement == nullptr)
        return -1;

    sqlite3_bind_text (statement.get(), 1, query.toRawUTF8(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int (statement.get(), 2, limit);
    return sqlite3_step (statement.get()) == SQLITE_ROW ? sqlite3_column_int (statement.get(), 0) : -1;
}

juce::String CatalogTextIndex::lowerAsSqlite (const juce::String& text)
{
    juce::String lowered;
    lowered.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto c : text)
        lowered += (c >= 'A' && c <= 'Z') ? static_cast<juce::juce_wchar> (c + ('a' - 'A')) : c;

    return lowered;
}
