#pragma once

#include "analysis/SoundAnalysis.h"
#include "library/SampleCatalog.h"
#include "library/SoundFilters.h"

#include <functional>
#include <optional>
#include <vector>

/** What the library window asks of a folder's catalog when it lists samples
    by their sound as well as their text: sorted by any column in either
    direction, narrowed by tempo, key and shape, or limited to the samples most
    like one of them.

    Every order walks an index: the catalog's own for date and title, the
    analysis table's for tempo, key and loudness, one of its own for length,
    and a temporary one on the connection for likeness.
*/
struct LibraryQuery
{
    enum class Column { created, title, tempo, key, loudness, length, likeness };

    juce::String text;           // matched as the plain search matches it
    juce::String kind;           // as the plain search; empty for every kind
    Column sortBy = Column::created;
    bool descending = true;
    SoundFilters filters;
    juce::String likePath;       // when set, only the samples most like this one
    int page = 0;
    CatalogCursor after;         // where the page starts, for the catalog's own orders

    /** Whether the query lists only analysed samples: those with the value it
        sorts or filters by.
    */
    bool needsAnalysis() const;

    /** Whether the catalog's own search answers it: newest first or by title,
        with no sound in the question.
    */
    bool isPlain() const;
};

struct LibraryRow
{
    SampleMetadata metadata;
    std::optional<SoundAnalysis> analysis;   // none while the sample waits for its analysis
    bool corrected = false;                  // the user corrected its tempo or key
};

struct LibraryPage
{
    std::vector<LibraryRow> rows;
    bool hasMore = false;
    juce::String error;
    CatalogCursor last;          // set for the catalog's own orders, for the next page
};

/** One catalog connection's view of the queries: it remembers which sample's
    likeness list it holds, so paging and sorting that list does not work it
    out again.
*/
class LibraryQueries
{
public:
    explicit LibraryQueries (SampleCatalog& catalog);

    /** Creates what the queries and corrections need beside the analysis table:
        the corrections table, the trigger that keeps a correction through
        re-analysis, and the length index. An empty text or the error.
    */
    juce::String prepare();

    LibraryPage search (const LibraryQuery& query);

    /** The analyses that exist now of the samples at these paths; rows without one are left out. */
    std::vector<LibraryRow> analysesOf (const std::vector<juce::String>& paths, juce::String& error);

    /** Multiplies the sample's tempo by the factor (0.5 halves, 2 doubles),
        now and after every later analysis of it. A sample without a tempo is left as it is.
    */
    juce::String correctTempo (const juce::String& path, double factor);

    /** Sets the sample's key (a key code) now and after every later analysis of it. */
    juce::String correctKey (const juce::String& path, int keyCode);

    /** How many of the nearest samples a likeness list holds. */
    static constexpr int likenessListSize = 500;

    /** The text of a likeness list whose sample has no analysis yet. */
    static constexpr const char* notAnalysedYet = "This sample has not been analysed yet.";

private:
    juce::String findSimilar (const juce::String& path);
    juce::String execute (const char* sql);
    juce::String inTransaction (const std::function<juce::String()>& change);

    /** Runs a statement whose parameter 1 is a path and 2 a number. */
    juce::String run (const char* sql, const juce::String& path, double value);

    SampleCatalog& catalog;
    juce::String likenessListOf;   // the sample whose likeness list the connection holds
};
