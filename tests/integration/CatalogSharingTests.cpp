#include "support/CatalogTraffic.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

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
