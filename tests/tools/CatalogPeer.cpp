// The second process of the shared-catalog test: it waits for the start file,
// then writes and searches the same catalog as the test process.
//
// korvid_catalog_peer <folder> <own prefix> <other prefix> <row count> <start file>

#include "support/CatalogTraffic.h"

#include <iostream>
#include <thread>

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        std::cerr << "usage: korvid_catalog_peer folder ownPrefix otherPrefix count startFile\n";
        return 2;
    }

    const juce::File folder (juce::String::fromUTF8 (argv[1]));
    const juce::File startFile (juce::String::fromUTF8 (argv[5]));

    // The test process has started its own writing once the file is there.
    for (int waited = 0; ! startFile.exists(); ++waited)
    {
        if (waited > 30000)
        {
            std::cerr << "no start file\n";
            return 3;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    const auto traffic = testing_support::runCatalogTraffic (folder, argv[2], argv[3], std::atoi (argv[4]));

    if (traffic.error.isNotEmpty())
    {
        std::cerr << traffic.error << "\n";
        return 1;
    }

    std::cout << (traffic.sawOtherRows ? "saw other rows" : "saw no other rows") << std::endl;
    return 0;
}
