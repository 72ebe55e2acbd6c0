#include "support/CatalogTraffic.h"
#include "support/Eventually.h"
#include "support/PlainCatalogSearch.h"
#include "support/RawCatalog.h"
#include "support/TestFiles.h"

#include "core/TextFiles.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>

// Two processes, each with its own connections, write and search one catalog at
// the same time, as two plugin instances or the standalone build and a plugin do.
TEST (CatalogSharing, TwoProcessesWriteAndSearchWithoutErrorsOrLostRows)
{
    constexpr int rowsEach = 200;
    testing_support::TempFolder temp;
    const auto folder = temp.file ("samples");
    const auto startFile = temp.file ("start");
    ASSERT_TRUE (SampleCatalog (folder).getError().isEmpty());

    juce::ChildProcess peer;
    ASSERT_TRUE (peer.start (juce::StringArray { KORVID_CATALOG_PEER, folder.getFullPathName(), "peer-row-",
                                                 "test-row-", juce::String (rowsEach), startFile.getFullPathName() }));
    ASSERT_TRUE (startFile.create().wasOk());

    const auto traffic = testing_support::runCatalogTraffic (folder, "test-row-", "peer-row-", rowsEach);

    ASSERT_TRUE (peer.waitForProcessToFinish (120000));
    const auto peerOutput = peer.readAllProcessOutput();
    EXPECT_EQ (peer.getExitCode(), 0u) << peerOutput;
    EXPECT_TRUE (traffic.error.isEmpty()) << traffic.error;

    // Without overlap the test would prove nothing.
    EXPECT_TRUE (traffic.sawOtherRows || peerOutput.contains ("saw other rows")) << peerOutput;

    for (const juce::String prefix : { "test-row-", "peer-row-" })
    {
        std::set<juce::String> paths;

        for (int page = 0; page < 4; ++page)
            for (const auto& entry : searchCatalog (folder, prefix, {}, page, false).entries)
                paths.insert (entry.path);

        EXPECT_EQ (paths.size(), static_cast<size_t> (rowsEach)) << prefix;
    }
}

// Tracks of one project, each with the plugin, open a folder whose catalog does
// not exist yet, all at the same moment.
TEST (CatalogSharing, SeveralProcessesCreateANewCatalogAtOnce)
{
    constexpr int rounds = 6, processes = 4;
    testing_support::TempFolder temp;

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        const auto folder = temp.file ("samples " + juce::String (round));
        const auto startFile = temp.file ("start " + juce::String (round));
        std::vector<std::unique_ptr<juce::ChildProcess>> peers;

        for (int p = 0; p < processes; ++p)
        {
            peers.push_back (std::make_unique<juce::ChildProcess>());
            ASSERT_TRUE (peers.back()->start (juce::StringArray { KORVID_CATALOG_PEER, "--open", folder.getFullPathName(),
                                                                  "row" + juce::String (p), startFile.getFullPathName() }));
        }

        // All of them wait at the start line before any goes.
        ASSERT_TRUE (testing_support::eventually ([&]
        {
            for (int p = 0; p < processes; ++p)
                if (! startFile.getSiblingFile (startFile.getFileName() + ".row" + juce::String (p) + ".ready").exists())
                    return false;

            return true;
        }));
        ASSERT_TRUE (startFile.create().wasOk());

        for (auto& peer : peers)
        {
            ASSERT_TRUE (peer->waitForProcessToFinish (60000));
            const auto output = peer->readAllProcessOutput();
            EXPECT_EQ (peer->getExitCode(), 0u) << output;
        }

        EXPECT_EQ (searchCatalog (folder, "row", {}, 0, false).entries.size(), static_cast<size_t> (processes));
    }
}

// Another instance files its takes while a large folder is indexed.
TEST (CatalogSharing, AnotherProcessWritesWhileAFolderIsIndexed)
{
    constexpr int files = 2000, peerRows = 100;
    testing_support::TempFolder temp;
    const auto folder = temp.file ("samples");
    const auto startFile = temp.file ("start");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    for (int i = 0; i < files; ++i)
    {
        const auto wav = folder.getChildFile ("take " + juce::String (i) + ".wav");
        testing_support::writeWav (wav, 48000.0, 2, 48, [] (int, juce::int64) { return 0.0f; }, 16);

        auto sidecar = std::make_unique<juce::DynamicObject>();
        sidecar->setProperty ("schema", 1);
        sidecar->setProperty ("path", wav.getFullPathName());
        sidecar->setProperty ("title", "Take " + juce::String (i));
        sidecar->setProperty ("kind", "Recording");
        sidecar->setProperty ("created", "2026-01-01T00:00:00.000Z");
        sidecar->setProperty ("seconds", 0.001);
        sidecar->setProperty ("sources", juce::Array<juce::var>());
        ASSERT_TRUE (replaceFileWithText (sidecarFileFor (wav), toMultiLineJson (juce::var (sidecar.release()))));
    }

    juce::ChildProcess peer;
    ASSERT_TRUE (peer.start (juce::StringArray { KORVID_CATALOG_PEER, folder.getFullPathName(), "peer-row-",
                                                 "Take ", juce::String (peerRows), startFile.getFullPathName() }));
    ASSERT_TRUE (startFile.create().wasOk());

    EXPECT_EQ (indexExistingWavs (folder), juce::String());

    ASSERT_TRUE (peer.waitForProcessToFinish (120000));
    const auto peerOutput = peer.readAllProcessOutput();
    EXPECT_EQ (peer.getExitCode(), 0u) << peerOutput;
    EXPECT_EQ (searchCatalog (folder, "peer-row-", {}, 0, false).entries.size(), static_cast<size_t> (peerRows));
    EXPECT_EQ (searchCatalog (folder, "Take 1999", {}, 0, false).entries.size(), 1u);
}

// Several instances file takes as fast as they can into a catalog that already
// holds many rows, so the text index has large segments to merge while each
// process merges in steps of its own: no take is lost, none fails but for the
// lock, and the index finds exactly what the plain statement finds. (On a
// starved machine a writer holding the lock can be kept off the processor for
// longer than the busy timeout, so the peers file such a take again; what the
// writes wait is measured in the benchmarks.)
TEST (CatalogSharing, SeveralProcessesFileTakesIntoALargeCatalog)
{
    constexpr int existingRows = 50000, processes = 3, rowsEach = 150;
    testing_support::TempFolder temp;
    const auto folder = temp.file ("samples");
    const auto startFile = temp.file ("start");
    ASSERT_TRUE (SampleCatalog (folder).getError().isEmpty());

    {
        const testing_support::RawCatalog raw (folder);
        const auto fill = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i+1<" + juce::String (existingRows) + ") "
                          "INSERT INTO samples(path,title,kind,parent,created,seconds,sources) SELECT "
                          "'" + folder.getFullPathName() + "/older '||i||'.wav','Take '||(abs(random())%1000000),'Recording','',"
                          "strftime('%Y-%m-%dT%H:%M:%S.000Z',1735689600+abs(random())%31536000,'unixepoch'),1.0,"
                          "'[{\"url\":\"https://media.example.org/watch?v='||printf('%016X',random())||'\"}]' FROM n";
        ASSERT_TRUE (raw.execute (fill.toRawUTF8()));
        // The fill is one transaction far larger than korvid ever writes: its
        // index is merged and its log copied back, as a catalog that has been
        // in use for a while has them.
        ASSERT_TRUE (raw.execute ("INSERT INTO samples_text(samples_text) VALUES('optimize')"));
        ASSERT_TRUE (raw.execute ("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    std::vector<std::unique_ptr<juce::ChildProcess>> peers;

    for (int p = 0; p < processes; ++p)
    {
        peers.push_back (std::make_unique<juce::ChildProcess>());
        ASSERT_TRUE (peers.back()->start (juce::StringArray { KORVID_CATALOG_PEER, "--write", folder.getFullPathName(),
                                                              "writer" + juce::String (p) + "-", juce::String (rowsEach),
                                                              startFile.getFullPathName() }));
    }

    ASSERT_TRUE (startFile.create().wasOk());

    for (auto& peer : peers)
    {
        ASSERT_TRUE (peer->waitForProcessToFinish (300000));
        const auto output = peer->readAllProcessOutput();
        EXPECT_EQ (peer->getExitCode(), 0u) << output;
        std::cout << output;
    }

    SampleCatalog catalog (folder);

    for (int p = 0; p < processes; ++p)
    {
        const auto text = "writer" + juce::String (p) + "-";
        std::set<juce::String> paths;

        for (int page = 0; page < 3; ++page)
        {
            const auto found = searchCatalog (catalog, text, {}, page, true);
            const auto plain = testing_support::plainCatalogSearch (folder, text, {}, page, true);
            EXPECT_EQ (testing_support::describeRows (found), testing_support::describeRows (plain)) << text << " page " << page;

            for (const auto& entry : found.entries)
                paths.insert (entry.path);
        }

        EXPECT_EQ (paths.size(), static_cast<size_t> (rowsEach)) << text;
    }
}
