/*
 * Drives LibraryQueries against a catalog in a temporary folder that holds the planted sounds and
 * one sound with no analysis. It checks sorting by each column, sound filters combined with text
 * and kind, rows with and without analyses, tempo and key corrections that survive a new analysis,
 * likeness lists, and paging. The fixture files every sample a minute after the one before, so
 * creation order follows the planted list, and stores each analysis through AnalysisStore before
 * any query runs. Helpers turn a query into its titles in row order, or pick out the row with one
 * exact title.
 */
#include "library/AnalysisStore.h"
#include "library/LibraryQueries.h"
#include "support/PlantedSounds.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using testing_support::TempFolder;

namespace
{
    using Column = LibraryQuery::Column;

    using Planted = testing_support::PlantedSound;

    // The planted sounds, and "fresh", which has no analysis yet; oldest first.
    const std::vector<Planted> planted = []
    {
        auto sounds = testing_support::plantedSounds();
        // Appended last, so it gets the newest creation time; SetUp files it but stores no
        // analysis for it.
        sounds.push_back ({ "fresh", std::nullopt, -1, 0.0, false, 3.0, 0.0f });
        return sounds;
    }();

    class LibraryQueriesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Incremented before each use, so the first sample is stamped minute 01 and each later
            // one a minute newer; the created-order cases depend on this.
            int minute = 0;

            for (const auto& p : planted)
            {
                const auto created = juce::String::formatted ("2026-01-01T00:%02d:00.000+00:00", ++minute);
                // An empty string from upsertSample means success. One-shots are filed as Edit and
                // other sounds as Recording, which the with-kind filter case relies on.
                ASSERT_EQ (upsertSample (folder.get(), { pathOf (p.title), p.title, p.oneShot ? "Edit" : "Recording", {},
                                                         created, p.seconds, juce::Array<juce::var>() }), "");

                if (juce::String (p.title) != "fresh")
                    store (p);
            }
        }

        /** Writes the sample's analysis as the analyser does, over any earlier one. */
        void store (const Planted& p)
        {
            // Prepared before every store, including the repeated stores made after corrections.
            ASSERT_EQ (AnalysisStore::prepare (catalog), "");
            ASSERT_EQ (AnalysisStore::store (catalog, pathOf (p.title), p.analysis()), "");
        }

        juce::String pathOf (const juce::String& title) const    { return folder.file (title + ".wav").getFullPathName(); }

        juce::StringArray titles (const LibraryQuery& query)
        {
            // A search error fails the expectation, but the titles gathered so far are still
            // returned.
            const auto page = queries.search (query);
            EXPECT_EQ (page.error, "");
            juce::StringArray found;

            for (const auto& row : page.rows)
                found.add (row.metadata.title);

            return found;
        }

        LibraryRow rowOf (const juce::String& title)
        {
            // A text search can return several rows, such as loop 124 and loop 126 for a shared
            // prefix, so the loop keeps only the exact title; after a recorded failure an empty
            // row comes back.
            LibraryQuery query;
            query.text = title;

            for (auto& row : queries.search (query).rows)
                if (row.metadata.title == title)
                    return row;

            ADD_FAILURE() << "no row " << title;
            return {};
        }

        // Members are built in declaration order, and this order is needed: the catalog needs the
        // folder, and the queries need the catalog.
        TempFolder folder;
        SampleCatalog catalog { folder.get() };
        LibraryQueries queries { catalog };
    };
}

TEST_F (LibraryQueriesTest, EveryColumnSortsBothWaysAndSoundOrdersListTheSamplesThatHaveTheValue)
{
    struct Case { Column column; bool descending; juce::StringArray expected; };

    // Titles sort by character, so loop 124 comes before loop 62. Tempo and key lists leave out
    // kick and fresh, which have no such value. Loudness leaves out only fresh, and length
    // includes all seven.
    for (const auto& c : { Case { Column::created,  true,  { "fresh", "pad", "loop 62", "loop 126", "loop 124", "loop 90", "kick" } },
                           Case { Column::created,  false, { "kick", "loop 90", "loop 124", "loop 126", "loop 62", "pad", "fresh" } },
                           Case { Column::title,    false, { "fresh", "kick", "loop 124", "loop 126", "loop 62", "loop 90", "pad" } },
                           Case { Column::title,    true,  { "pad", "loop 90", "loop 62", "loop 126", "loop 124", "kick", "fresh" } },
                           Case { Column::tempo,    false, { "loop 62", "pad", "loop 90", "loop 124", "loop 126" } },
                           Case { Column::tempo,    true,  { "loop 126", "loop 124", "loop 90", "pad", "loop 62" } },
                           Case { Column::key,      false, { "loop 90", "loop 124", "loop 62", "pad", "loop 126" } },
                           Case { Column::key,      true,  { "loop 126", "pad", "loop 62", "loop 124", "loop 90" } },
                           Case { Column::loudness, false, { "pad", "loop 126", "loop 62", "loop 90", "loop 124", "kick" } },
                           Case { Column::loudness, true,  { "kick", "loop 124", "loop 90", "loop 62", "loop 126", "pad" } },
                           Case { Column::length,   false, { "kick", "fresh", "loop 126", "loop 124", "loop 90", "pad", "loop 62" } },
                           Case { Column::length,   true,  { "loop 62", "pad", "loop 90", "loop 124", "loop 126", "fresh", "kick" } } })
    {
        LibraryQuery query;
        query.sortBy = c.column;
        query.descending = c.descending;
        // The column number and direction are printed so that a failing case can be told apart
        // from the others.
        EXPECT_EQ (titles (query), c.expected) << (int) c.column << " " << c.descending;
    }
}

TEST_F (LibraryQueriesTest, RowsCarryTheirAnalysisOrNoneWhileWaiting)
{
    EXPECT_FALSE (rowOf ("fresh").analysis.has_value());
    const auto loop = rowOf ("loop 126");
    ASSERT_TRUE (loop.analysis.has_value());
    EXPECT_EQ (loop.analysis->bpm, 126.0);
    EXPECT_EQ (loop.analysis->keyName(), "Am");
    EXPECT_EQ (loop.analysis->integratedLufs, -20.0);

    // A file that cannot be read is done, with no figures, and waits no longer.
    ASSERT_EQ (AnalysisStore::storeUnreadable (catalog, pathOf ("fresh")), "");
    // After storeUnreadable the row has an analysis, so it no longer waits, yet every figure in it
    // is empty.
    const auto unreadable = rowOf ("fresh");
    ASSERT_TRUE (unreadable.analysis.has_value());
    EXPECT_FALSE (unreadable.analysis->bpm.has_value());
    EXPECT_FALSE (unreadable.analysis->integratedLufs.has_value());
}

TEST_F (LibraryQueriesTest, FiltersNarrowByTempoKeyAndShapeWithTextAndKind)
{
    struct Case { const char* what; SoundFilters filters; juce::String text; juce::String kind; juce::StringArray expected; };
    // Builds filters from a tempo range, the octave switch, a key code with its compatible-keys
    // switch, and a shape. A key code of -1 leaves key out, as every case that passes it shows.
    const auto filters = [] (std::optional<double> low, std::optional<double> high, bool octaves, int key, bool compatible,
                             SoundFilters::Shape shape = SoundFilters::Shape::any)
    {
        SoundFilters f;
        f.minBpm = low;
        f.maxBpm = high;
        f.tempoOctaves = octaves;
        f.keyCode = key;
        f.compatibleKeys = compatible;
        f.shape = shape;
        return f;
    };

    // With no sort set, results come newest first, as in the created-descending case. Turning
    // octaves on admits loop 62 into the 120 to 130 range. An open top keeps every tempo of 100 or
    // more. The text case narrows a 60 to 130 range to the two titles starting with loop 12. The
    // kick one-shot was filed as Edit, so asking for Recording one-shots finds nothing.
    for (const auto& c : { Case { "range", filters (120.0, 130.0, false, -1, false), {}, {}, { "loop 126", "loop 124" } },
                           Case { "half too", filters (120.0, 130.0, true, -1, false), {}, {}, { "loop 62", "loop 126", "loop 124" } },
                           Case { "open top", filters (100.0, std::nullopt, false, -1, false), {}, {}, { "loop 126", "loop 124" } },
                           Case { "key", filters ({}, {}, false, 21, false), {}, {}, { "loop 126" } },
                           Case { "compatible", filters ({}, {}, false, 21, true), {}, {}, { "pad", "loop 126", "loop 90" } },
                           Case { "one-shots", filters ({}, {}, false, -1, false, SoundFilters::Shape::oneShot), {}, {}, { "kick" } },
                           Case { "loops", filters ({}, {}, false, -1, false, SoundFilters::Shape::loop), {}, {},
                                  { "pad", "loop 62", "loop 126", "loop 124", "loop 90" } },
                           Case { "with text", filters (60.0, 130.0, false, -1, false), "loop 12", {}, { "loop 126", "loop 124" } },
                           Case { "with kind", filters ({}, {}, false, -1, false, SoundFilters::Shape::oneShot), {}, "Recording", {} } })
    {
        LibraryQuery query;
        query.filters = c.filters;
        query.text = c.text;
        query.kind = c.kind;
        EXPECT_EQ (titles (query), c.expected) << c.what;
    }
}

TEST_F (LibraryQueriesTest, CorrectionsStayThroughReanalysis)
{
    // Halving loop 124's tempo should show 62 bpm and mark the row corrected, while loop 126, left
    // untouched, stays unmarked.
    ASSERT_EQ (queries.correctTempo (pathOf ("loop 124"), 0.5), "");
    ASSERT_EQ (queries.correctKey (pathOf ("loop 124"), 21), "");
    EXPECT_EQ (rowOf ("loop 124").analysis->bpm, 62.0);
    EXPECT_TRUE (rowOf ("loop 124").corrected);
    EXPECT_FALSE (rowOf ("loop 126").corrected);

    // The analyser writes its own figures again; the corrections still hold, in the rows and in the orders.
    store (planted[2]);
    // planted[2] is loop 124, the third sample filed; its re-stored tempo of 124 still shows as
    // 62.
    EXPECT_EQ (rowOf ("loop 124").analysis->bpm, 62.0);
    EXPECT_EQ (rowOf ("loop 124").analysis->keyName(), "Am");

    LibraryQuery byTempo;
    byTempo.sortBy = Column::tempo;
    byTempo.descending = false;
    // The corrected 62 bpm now puts loop 124 first in the ascending tempo order, ahead of loop 62.
    EXPECT_EQ (titles (byTempo), (juce::StringArray { "loop 124", "loop 62", "pad", "loop 90", "loop 126" }));

    // Halving twice and doubling once leaves half; a one-shot has no tempo to correct.
    ASSERT_EQ (queries.correctTempo (pathOf ("loop 124"), 0.5), "");
    // Factors multiply: 0.5 × 0.5 × 2 leaves 0.5, so after another analysis a tempo of 124 still
    // reads as 62.
    ASSERT_EQ (queries.correctTempo (pathOf ("loop 124"), 2.0), "");
    store (planted[2]);
    EXPECT_EQ (rowOf ("loop 124").analysis->bpm, 62.0);
    // Kick has no tempo, so the doubling returns no error but leaves no bpm and no corrected mark.
    ASSERT_EQ (queries.correctTempo (pathOf ("kick"), 2.0), "");
    EXPECT_FALSE (rowOf ("kick").analysis->bpm.has_value());
    EXPECT_FALSE (rowOf ("kick").corrected);

    // A key set before the first analysis is the key once the analysis arrives.
    ASSERT_EQ (queries.correctKey (pathOf ("fresh"), 4), "");
    // The analysis brings a tempo of 100, which shows through, while the key set earlier with code
    // 4 overrides the key the analysis carries and reads as E.
    store ({ "fresh", 100.0, 2, -10.0, false, 3.0, 3.0f });
    EXPECT_EQ (rowOf ("fresh").analysis->keyName(), "E");
    EXPECT_EQ (rowOf ("fresh").analysis->bpm, 100.0);
}

TEST_F (LibraryQueriesTest, MoreLikeThisListsNearestFirstAndSortsAndFiltersLikeAnyList)
{
    LibraryQuery query;
    // A likeness list leaves out the reference sample and fresh, which has no analysis, so it
    // gives five of the seven titles.
    query.likePath = pathOf ("loop 90");
    query.sortBy = Column::likeness;
    query.descending = false;
    EXPECT_EQ (titles (query), (juce::StringArray { "loop 62", "loop 126", "loop 124", "pad", "kick" }));

    query.filters.shape = SoundFilters::Shape::loop;
    // The loop shape drops kick and keeps the likeness order of the rest.
    EXPECT_EQ (titles (query), (juce::StringArray { "loop 62", "loop 126", "loop 124", "pad" }));

    query.sortBy = Column::tempo;
    // Sorting by tempo reorders the same four samples; the set chosen by likeness stays the same.
    EXPECT_EQ (titles (query), (juce::StringArray { "loop 62", "pad", "loop 124", "loop 126" }));

    // Another sample's list replaces it on the same connection.
    query = {};
    // Resetting the query clears the earlier filter before asking for pad's neighbours.
    query.likePath = pathOf ("pad");
    query.sortBy = Column::likeness;
    query.descending = false;
    EXPECT_EQ (titles (query).getReference (0), "loop 124");

    query.likePath = pathOf ("fresh");
    // A reference sample with no analysis yields the notAnalysedYet error instead of rows.
    EXPECT_EQ (queries.search (query).error, LibraryQueries::notAnalysedYet);
}

TEST_F (LibraryQueriesTest, PagesOfTheCatalogsOwnOrdersContinueFromTheLastRowWithTheirAnalyses)
{
    for (int i = 0; i < 150; ++i)
    {
        // Zero-padded so that title order matches number order.
        const auto title = "take " + juce::String (i).paddedLeft ('0', 3);
        ASSERT_EQ (upsertSample (folder.get(), { pathOf (title), title, "Recording", {}, "2025-01-01T00:00:00.000+00:00", 1.0,
                                                 juce::Array<juce::var>() }), "");
    }

    LibraryQuery query;
    query.sortBy = Column::title;
    query.descending = false;
    const auto first = queries.search (query);
    // Pages hold 100 rows. The seven planted titles sort before every take, so pad is at index 6
    // and take 000, which has no analysis, at index 7. The first page therefore ends at take 092.
    ASSERT_EQ (first.rows.size(), 100u);
    EXPECT_TRUE (first.hasMore);
    ASSERT_TRUE (first.last.isSet);
    ASSERT_EQ (first.rows[6].metadata.title, "pad");
    ASSERT_TRUE (first.rows[6].analysis.has_value());
    EXPECT_EQ (first.rows[6].analysis->keyName(), "Dm");
    EXPECT_FALSE (first.rows[7].analysis.has_value());

    // Continuing after the last row of the first page gives the remaining 157 minus 100, that is
    // 57 rows, take 093 to take 149, with no more to come.
    query.after = first.last;
    const auto second = queries.search (query);
    EXPECT_EQ (second.rows.size(), 57u);
    EXPECT_FALSE (second.hasMore);
    EXPECT_EQ (second.rows.front().metadata.title, "take 093");
    EXPECT_EQ (second.rows.back().metadata.title, "take 149");
}
