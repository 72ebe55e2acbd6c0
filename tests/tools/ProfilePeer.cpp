// A korvid instance's browser profile in a process of its own, for the
// profile clean-up tests. It takes its profile, runs the clean-up of ended
// instances' profiles as a starting browser view does (here to its end, so
// that the test sees the result), leaves "<control>/<name>.ready" and holds
// the profile until "<control>/<name>.end" appears. Then it ends as a program
// does, removing its profile, or with "crash" at once, as a killed host would.
//
// korvid_profile_peer <data root> <cache root> <name> <control folder> [crash]

#include "browser/BrowserProfiles.h"

#include <iostream>
#include <thread>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc < 5 || argc > 6)
    {
        std::cerr << "usage: korvid_profile_peer DATA_ROOT CACHE_ROOT NAME CONTROL_FOLDER [crash]\n";
        return 2;
    }

    const BrowserProfiles profiles { juce::File (argv[1]), juce::File (argv[2]) };
    const juce::String name (argv[3]);
    const juce::File control (argv[4]);
    const auto crash = argc == 6 && juce::String (argv[5]) == "crash";

    auto lease = profiles.lease (name);

    if (lease == nullptr)
    {
        std::cerr << "no profile\n";
        return 3;
    }

    profiles.removeAbandoned();
    control.getChildFile (name + ".ready").create();

    for (int waited = 0; ! control.getChildFile (name + ".end").exists(); ++waited)
    {
        if (waited > 120000)
            return 4;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    if (crash)
        ::_exit (0);

    return 0;
}
