#pragma once

#include <juce_core/juce_core.h>

#include <string>

struct sqlite3;

/** The catalog's trigram index over the lower-cased title, path and sources of
    every row: a small contentless FTS5 table that finds the few rows which can
    hold a search text without reading the rest.

    It only narrows the search: a row it names may still not match, and the
    search's own LIKE conditions stay the exact test. LIKE ignores the case of
    ASCII letters only, so the index holds SQLite's lower() of each value, which
    folds exactly those letters, and keeps every other character as it is.

    Triggers keep it in step with every write, also by a korvid that knows
    nothing of it. A catalog written before it existed gains it at once, empty,
    and fills it in small batches (buildBatch) from a background connection;
    rows written meanwhile enter it through the triggers. Searches do not use it
    until it is complete.
*/
class CatalogTextIndex
{
public:
    explicit CatalogTextIndex (sqlite3* databaseToUse) : database (databaseToUse) {}

    /** Creates the index, its triggers and its progress row where they are
        missing, in one transaction, and notes which of the existing rows still
        have to be entered. Returns false with the database's message set on failure.
    */
    static bool create (sqlite3* database);

    /** Makes the index merge its segments only when mergeSteps asks it to,
        where it is missing from a catalog whose index was made without it.
        False when the catalog was busy; a later opening tries again.
    */
    static bool scheduleMerges (sqlite3* database);

    /** Runs up to maxSteps short merges of the index's segments, each writing
        about pagesPerStep pages, each a write transaction of its own unless the
        caller holds one open, and stops early once there is nothing to merge.
        Returns how many did some work.
    */
    int mergeSteps (int maxSteps, int pagesPerStep) const;

    /** True once every row of the catalog is in the index. */
    bool isComplete() const;

    /** Enters up to maxRows of the rows not yet indexed, in one transaction.
        Returns an empty text when the batch was written, else the database's message.
    */
    juce::String buildBatch (int maxRows) const;

    /** The FTS5 query that every row holding text (compared as LIKE does) matches.
        Empty when the text has nothing to narrow by: it is empty, or it is one
        or two characters that occur maxOccurrences times or more, or start more
        than maxTerms different trigrams, so that it is common and an index walk
        finds it soonest. Finding that out reads no more than maxOccurrences
        entries of the index. noRows is set when no row can hold the text at all.
    */
    juce::String candidateQueryFor (const juce::String& text, int maxOccurrences, int maxTerms, bool& noRows) const;

    /** How many rows the candidate query names, counting no further than limit. */
    int countCandidates (const juce::String& query, int limit) const;

    /** The text as SQLite's lower() gives it: ASCII letters folded, nothing else. */
    static juce::String lowerAsSqlite (const juce::String& text);

    static constexpr const char* tableName = "samples_text";

private:
    /** How many index entries the trigrams from from up to (not including) upTo
        have together, counting no further than limit; -1 on failure.
    */
    int countEntries (const std::string& from, const std::string& upTo, int limit) const;

    sqlite3* database;
};
