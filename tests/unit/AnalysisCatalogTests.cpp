#include "analysis/LikenessFeatures.h"
#include "library/AnalysisStore.h"
#include "library/BackgroundAnalysis.h"
#include "library/SoundSearch.h"
#include "support/Eventually.h"
#include "support/RawCatalog.h"
#include "support/SyntheticSounds.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using testing_support::RawCatalog;
using testing_support::TempFolder;

namespace
{
    void writeSound (const juce::File& file, const juce::AudioBuffer<float>& audio)
    {
        testing_support::writeWav (file, synthetic::rate, 2, audio.getNumSamples(),
                                   [&audio] (int channel, juce::int64 frame) { return audio.getSample (channel, static_cast<int> (frame)); });
    }

    SoundAnalysis analysisWith (std::optional<double> bpm, int keyCode, double lufs)
    {
        SoundAnalysis analysis;
        analysis.seconds = 4.0;
        analysis.bpm = bpm;
        analysis.isOneShot = ! bpm.has_value();

        if (keyCode >= 0)
        {
            analysis.keyTonic = keyCode % 12;
            analysis.keyMinor = keyCode >= 12;
        }

        analysis.integratedLufs = lufs;
        analysis.likeness.assign (LikenessFeatures::size, static_cast<float> (lufs));
        return analysis;
    }

    /** A catalog of samples whose analyses are written directly: name, tempo, key, loudness. */
    void fillCatalog (const juce::File& folder, const std::vector<std::tuple<const char*, std::optional<double>, int, double>>& rows)
    {
        SampleCatalog catalog (folder);
        ASSERT_EQ (AnalysisStore::prepare (catalog), "");

        for (const auto& [name, bpm, key, lufs] : rows)
        {
            const auto path = folder.getChildFile (name).getFullPathName();
            ASSERT_EQ (upsertSample (folder, { path, name, "Recording", {}, "2026-01-01T00:00:00.000Z", 4.0, juce::Array<juce::var>() }), "");
            ASSERT_EQ (AnalysisStore::store (catalog, path, analysisWith (bpm, key, lufs)), "");
        }
    }

    std::vector<juce::String> titlesOf (const SoundSearchPage& page)
    {
        std::vector<juce::String> titles;

        for (const auto& entry : page.entries)
            titles.push_back (entry.metadata.title);

        return titles;
    }

    int pendingIn (const juce::File& folder)
    {
        SampleCatalog catalog (folder);
        juce::String error;
        AnalysisStore::prepare (catalog);
        return AnalysisStore::countPending (catalog, error);
    }
}

TEST (AnalysisStore, KeepsAnAnalysisAsItWasStored)
{
    TempFolder folder;
    SampleCatalog catalog (folder.get());
    ASSERT_EQ (AnalysisStore::prepare (catalog), "");

    auto analysis = analysisWith (128.25, 21, -9.5);
    analysis.bpmConfidence = 0.75;
    analysis.keyConfidence = 0.5;
    analysis.tuningCents = -12.0;
    analysis.loudnessRangeLu = 3.5;
    analysis.truePeakDbtp = -0.3;
    ASSERT_EQ (AnalysisStore::store (catalog, "/x/loop.wav", analysis), "");

    const auto loaded = AnalysisStore::load (catalog, "/x/loop.wav");
    ASSERT_TRUE (loaded.has_value());
    EXPECT_EQ (loaded->bpm, analysis.bpm);
    EXPECT_EQ (loaded->keyName(), "Am");
    EXPECT_EQ (loaded->bpmConfidence, 0.75);
    EXPECT_EQ (loaded->tuningCents, -12.0);
    EXPECT_EQ (loaded->integratedLufs, -9.5);
    EXPECT_EQ (loaded->loudnessRangeLu, 3.5);
    EXPECT_EQ (loaded->truePeakDbtp, -0.3);
    EXPECT_EQ (loaded->likeness, analysis.likeness);

    // A one-shot has no tempo, silence no key or loudness: they come back absent, not as zero.
    ASSERT_EQ (AnalysisStore::store (catalog, "/x/hit.wav", analysisWith ({}, -1, -20.0)), "");
    const auto hit = AnalysisStore::load (catalog, "/x/hit.wav");
    ASSERT_TRUE (hit.has_value());
    EXPECT_FALSE (hit->bpm.has_value());
    EXPECT_FALSE (hit->keyTonic.has_value());
    EXPECT_TRUE (hit->isOneShot);
}

// Samples without an analysis from this analyser, and only those, are pending:
// a row from an older analyser counts as none.
TEST (AnalysisStore, SamplesArePendingUntilTheCurrentAnalyserHasRun)
{
    TempFolder folder;
    fillCatalog (folder.get(), { { "a.wav", 120.0, 0, -10.0 }, { "b.wav", 90.0, 1, -12.0 } });
    ASSERT_EQ (upsertSample (folder.get(), { folder.file ("new.wav").getFullPathName(), "new", "Recording", {}, {}, 1.0, juce::Array<juce::var>() }), "");
    EXPECT_EQ (pendingIn (folder.get()), 1);

    RawCatalog raw (folder.get());
    ASSERT_TRUE (raw.execute ("UPDATE sample_analysis SET version=version-1 WHERE path LIKE '%a.wav'"));
    EXPECT_EQ (pendingIn (folder.get()), 2);

    SampleCatalog catalog (folder.get());
    juce::String error;
    auto paths = AnalysisStore::pendingPaths (catalog, 10, error);
    std::sort (paths.begin(), paths.end());
    EXPECT_EQ (error, "");
    EXPECT_EQ (paths, (std::vector<juce::String> { folder.file ("a.wav").getFullPathName(), folder.file ("new.wav").getFullPathName() }));
    EXPECT_FALSE (AnalysisStore::load (catalog, folder.file ("a.wav").getFullPathName()).has_value());
}

TEST (SoundSearch, FiltersAndSortsBySound)
{
    TempFolder folder;
    fillCatalog (folder.get(), {
        { "slow am.wav", 90.0, 21, -14.0 }, { "fast am.wav", 140.0, 21, -8.0 }, { "mid am.wav", 124.0, 21, -11.0 },
        { "mid c.wav", 124.5, 0, -6.0 }, { "kick.wav", {}, -1, -9.0 }, { "noise.wav", 110.0, -1, -30.0 },
    });
    SampleCatalog catalog (folder.get());

    struct Case
    {
        const char* name;
        SoundQuery query;
        std::vector<juce::String> titles;
    };

    const auto query = [] (SoundQuery::Order order, std::optional<double> low, std::optional<double> high, int key, juce::String text = {})
    {
        SoundQuery made;
        made.order = order;
        made.minBpm = low;
        made.maxBpm = high;
        made.keyCode = key;
        made.text = text;
        return made;
    };

    const Case cases[] = {
        { "by tempo, one-shots left out", query (SoundQuery::Order::tempo, {}, {}, -1),
          { "slow am.wav", "noise.wav", "mid am.wav", "mid c.wav", "fast am.wav" } },
        { "tempo range", query (SoundQuery::Order::tempo, 110.0, 124.5, -1), { "noise.wav", "mid am.wav", "mid c.wav" } },
        { "key with tempo range", query (SoundQuery::Order::tempo, 100.0, 150.0, 21), { "mid am.wav", "fast am.wav" } },
        { "by key", query (SoundQuery::Order::key, {}, {}, -1), { "mid c.wav", "slow am.wav", "mid am.wav", "fast am.wav" } },
        { "by loudness", query (SoundQuery::Order::loudness, {}, {}, -1),
          { "noise.wav", "slow am.wav", "mid am.wav", "kick.wav", "fast am.wav", "mid c.wav" } },
        { "key and text", query (SoundQuery::Order::title, {}, {}, 21, "mid"), { "mid am.wav" } },
    };

    for (const auto& searchCase : cases)
    {
        const auto page = SoundSearch::search (catalog, searchCase.query);
        EXPECT_EQ (page.error, "") << searchCase.name;
        EXPECT_EQ (titlesOf (page), searchCase.titles) << searchCase.name;
    }

    // The plain search still lists everything, with the analysis of each sample.
    const auto all = SoundSearch::search (catalog, query (SoundQuery::Order::title, {}, {}, -1));
    ASSERT_EQ (all.entries.size(), 6u);
    ASSERT_TRUE (all.entries.front().analysis.has_value());
    EXPECT_EQ (all.entries.front().metadata.title, "fast am.wav");
    EXPECT_EQ (all.entries.front().analysis->bpm, 140.0);
}

TEST (SoundSearch, OrdersBySoundFromAnIndex)
{
    TempFolder folder;
    fillCatalog (folder.get(), { { "a.wav", 120.0, 0, -10.0 } });
    RawCatalog raw (folder.get());

    // The plans of the three sound orders and of a key filter with a tempo range:
    // none sorts rows itself.
    for (const auto* sql : {
             "EXPLAIN QUERY PLAN SELECT a.path FROM sample_analysis a JOIN samples s ON s.path=a.path WHERE a.version=1 AND a.bpm BETWEEN 0 AND 1e9 ORDER BY a.bpm,a.path LIMIT 101",
             "EXPLAIN QUERY PLAN SELECT a.path FROM sample_analysis a JOIN samples s ON s.path=a.path WHERE a.version=1 AND a.key_code=9 AND a.bpm BETWEEN 120 AND 130 ORDER BY a.bpm,a.path LIMIT 101",
             "EXPLAIN QUERY PLAN SELECT a.path FROM sample_analysis a JOIN samples s ON s.path=a.path WHERE a.version=1 AND a.key_code IS NOT NULL ORDER BY a.key_code,a.bpm,a.path LIMIT 101",
             "EXPLAIN QUERY PLAN SELECT a.path FROM sample_analysis a JOIN samples s ON s.path=a.path WHERE a.version=1 AND a.loudness IS NOT NULL ORDER BY a.loudness,a.path LIMIT 101" })
    {
        juce::String plan;
        sqlite3* handle = nullptr;
        ASSERT_EQ (sqlite3_open (folder.file (SampleCatalog::databaseFileName).getFullPathName().toRawUTF8(), &handle), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ (sqlite3_prepare_v2 (handle, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg (handle);

        while (sqlite3_step (statement) == SQLITE_ROW)
            plan << reinterpret_cast<const char*> (sqlite3_column_text (statement, 3)) << "; ";

        sqlite3_finalize (statement);
        sqlite3_close (handle);
        EXPECT_FALSE (plan.contains ("TEMP B-TREE")) << sql << "\n" << plan;
        EXPECT_TRUE (plan.contains ("USING INDEX sample_analysis_")) << sql << "\n" << plan;
    }
}

TEST (SoundSearch, RanksSamplesByLikeness)
{
    TempFolder folder;
    fillCatalog (folder.get(), { { "a.wav", 120.0, 0, -10.0 }, { "b.wav", 120.0, 0, -12.0 }, { "c.wav", 120.0, 0, -20.0 },
                                 { "d.wav", 120.0, 0, -11.0 } });
    SampleCatalog catalog (folder.get());
    juce::String error;
    const auto found = SoundSearch::similar (catalog, analysisWith (120.0, 0, -10.0).likeness, 2,
                                             folder.file ("a.wav").getFullPathName(), error);
    EXPECT_EQ (error, "");
    ASSERT_EQ (found.size(), 2u);
    EXPECT_EQ (found[0].metadata.title, "d.wav");
    EXPECT_EQ (found[1].metadata.title, "b.wav");
    EXPECT_LT (found[0].distance, found[1].distance);
}

// The worker analyses what the catalog lists, survives being stopped half way
// (the sample it was on has no row) and goes on where it stopped.
TEST (BackgroundAnalysis, AnalysesAFolderAndResumesAfterAStop)
{
    TempFolder folder;

    for (int i = 0; i < 4; ++i)
        writeSound (folder.file ("loop " + juce::String (i) + ".wav"), synthetic::drumLoop (100.0 + 10 * i, synthetic::framesForBars (100.0 + 10 * i, 2)));

    writeSound (folder.file ("kick.wav"), synthetic::sound (synthetic::Kind::kick, 1));
    ASSERT_TRUE (folder.file ("broken.wav").replaceWithText ("RIFF, but not really"));
    ASSERT_EQ (indexExistingWavs (folder.get()), "");
    ASSERT_EQ (pendingIn (folder.get()), 6);

    {
        BackgroundAnalysis analysis;
        analysis.analyseFolder (folder.get());
        // Stopped as soon as anything is stored, or straight away.
        testing_support::eventually ([&] { return pendingIn (folder.get()) < 6; }, 60, 20);
    }

    const auto leftAfterStop = pendingIn (folder.get());
    EXPECT_GT (leftAfterStop, 0);

    BackgroundAnalysis analysis;
    analysis.analyseFolder (folder.get());
    ASSERT_TRUE (testing_support::eventually ([&] { return analysis.isIdle() && pendingIn (folder.get()) == 0; }, 120, 20));

    SampleCatalog catalog (folder.get());
    const auto loop = AnalysisStore::load (catalog, folder.file ("loop 2.wav").getFullPathName());
    ASSERT_TRUE (loop.has_value());
    ASSERT_TRUE (loop->bpm.has_value());
    EXPECT_NEAR (*loop->bpm, 120.0, 0.01);
    const auto kick = AnalysisStore::load (catalog, folder.file ("kick.wav").getFullPathName());
    ASSERT_TRUE (kick.has_value());
    EXPECT_TRUE (kick->isOneShot);
    // The unreadable file is done with, not tried again and again; it has no figures.
    EXPECT_FALSE (AnalysisStore::load (catalog, folder.file ("broken.wav").getFullPathName()).has_value());
}

TEST (BackgroundAnalysis, AnalysesAFileAgainWhenAskedTo)
{
    TempFolder folder;
    const auto file = folder.file ("take.wav");
    writeSound (file, synthetic::drumLoop (100.0, synthetic::framesForBars (100.0, 2)));
    ASSERT_EQ (indexExistingWavs (folder.get()), "");

    BackgroundAnalysis analysis;
    analysis.analyseFile (file);
    ASSERT_TRUE (testing_support::eventually ([&] { return analysis.isIdle() && pendingIn (folder.get()) == 0; }, 60, 20));

    // The same name written again with other audio: asking for the file analyses it again.
    writeSound (file, synthetic::drumLoop (150.0, synthetic::framesForBars (150.0, 2)));
    analysis.analyseFile (file);
    ASSERT_TRUE (testing_support::eventually ([&]
    {
        SampleCatalog catalog (folder.get());
        const auto loaded = AnalysisStore::load (catalog, file.getFullPathName());
        return loaded && loaded->bpm && std::abs (*loaded->bpm - 150.0) < 0.01;
    }, 60, 20));
}
