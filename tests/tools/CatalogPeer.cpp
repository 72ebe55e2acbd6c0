// The other processes of the shared-catalog tests. Each waits for the start
// file, then either writes and searches the same catalog as the test process,
// or (with --open) writes one row, opening the catalog as it does so, after
// leaving "<start file>.<row name>.ready" to say that it waits.
//
// korvid_catalog_peer <folder> <own prefix> <other prefix> <row count> <start file>
// korvid_catalog_peer --open <folder> <row name> <start file>
// korvid_catalog_peer --write <folder> <row prefix> <row count> <start file>
//   (writes its rows one upsert after another, 20 ms apart, filing a row again
//   when the catalog stayed locked, and names its longest write and how many it filed again)

#include "support/CatalogTraffic.h"

#include <algorithm>
#include <iostream>
#include <thread>

namespace
{
    bool waitForStart (const juce::File& startFile)
    {
        // The test process has started its own work once the file is there.
        for (int waited = 0; ! startFile.exists(); ++waited)
        {
            if (waited > 30000)
            {
                std::cerr << "no start file\n";
                return false;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    int openAndWriteOneRow (const juce::File& folder, const juce::String& name, const juce::File& startFile)
    {
        startFile.getSiblingFile (startFile.getFileName() + "." + name + ".ready").create();

        if (! waitForStart (startFile))
            return 3;

        SampleMetadata row;
        row.path = folder.getChildFile (name + ".wav").getFullPathName();
        row.title = name;
        row.kind = "Recording";
        row.sources = juce::Array<juce::var>();

        if (const auto error = upsertSample (folder, row); error.isNotEmpty())
        {
            std::cerr << error << "\n";
            return 1;
        }

        return 0;
    }

    int writeRows (const juce::File& folder, const juce::String& prefix, int count, const juce::File& startFile)
    {
        if (! waitForStart (startFile))
            return 3;

        constexpr int maxAttempts = 20;
        const juce::String busyMessage ("database is locked");
        double longestMs = 0.0;
        int triedAgain = 0;

        for (int i = 0; i < count; ++i)
        {
            SampleMetadata row;
            row.path = folder.getChildFile (prefix + juce::String (i) + ".wav").getFullPathName();
            row.title = prefix + juce::String (i) + " " + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
            row.kind = "Recording";
            row.created = juce::Time::getCurrentTime().toISO8601 (true);
            row.sources = juce::Array<juce::var>();

            const auto started = juce::Time::getMillisecondCounterHiRes();
            auto error = upsertSample (folder, row);

            // On a starved machine the writer holding the lock can be kept off
            // the processor for longer than the busy timeout, however short its
            // write: the take is then filed again, as the user would.
            for (int attempt = 0; attempt < maxAttempts && error == busyMessage; ++attempt)
            {
                ++triedAgain;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
                error = upsertSample (folder, row);
            }

            if (error.isNotEmpty())
            {
                std::cerr << "upsert " << i << ": " << error << "\n";
                return 1;
            }

            longestMs = std::max (longestMs, juce::Time::getMillisecondCounterHiRes() - started);

            // Far more often than anyone files takes, but leaving the others a turn.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        std::cout << prefix << ": longest write " << juce::roundToInt (longestMs) << " ms, " << triedAgain
                  << " writes tried again" << std::endl;
        return 0;
    }
}

int main (int argc, char** argv)
{
    if (argc == 5 && juce::String (argv[1]) == "--open")
        return openAndWriteOneRow (juce::File (juce::String::fromUTF8 (argv[2])), juce::String::fromUTF8 (argv[3]),
                                   juce::File (juce::String::fromUTF8 (argv[4])));

    if (argc == 6 && juce::String (argv[1]) == "--write")
        return writeRows (juce::File (juce::String::fromUTF8 (argv[2])), juce::String::fromUTF8 (argv[3]), std::atoi (argv[4]),
                          juce::File (juce::String::fromUTF8 (argv[5])));

    if (argc != 6)
    {
        std::cerr << "usage: korvid_catalog_peer folder ownPrefix otherPrefix count startFile\n"
                     "       korvid_catalog_peer --open folder rowName startFile\n"
                     "       korvid_catalog_peer --write folder rowPrefix count startFile\n";
        return 2;
    }

    const juce::File folder (juce::String::fromUTF8 (argv[1]));

    if (! waitForStart (juce::File (juce::String::fromUTF8 (argv[5]))))
        return 3;

    const auto traffic = testing_support::runCatalogTraffic (folder, argv[2], argv[3], std::atoi (argv[4]));

    if (traffic.error.isNotEmpty())
    {
        std::cerr << traffic.error << "\n";
        return 1;
    }

    std::cout << (traffic.sawOtherRows ? "saw other rows" : "saw no other rows") << std::endl;
    return 0;
}
