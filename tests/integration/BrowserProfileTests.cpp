// Browser profiles of korvid instances that run in processes of their own
// (korvid_profile_peer): what a start and an end leave behind.

#include "browser/BrowserProfiles.h"
#include "support/Eventually.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>

using testing_support::TempFolder;
using testing_support::eventually;

namespace
{
    /** Where the instances keep their profiles, and the files that steer them. */
    struct Place
    {
        TempFolder temp;
        juce::File data { temp.file ("config") }, cache { temp.file ("cache") }, control { temp.file ("control") };
        BrowserProfiles profiles { data, cache };

        Place() { control.createDirectory(); }

        juce::StringArray entriesOf (const juce::File& folder) const
        {
            juce::StringArray names;

            for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
                names.add (entry.getFileName());

            names.sort (false);
            return names;
        }

        juce::StringArray dataEntries() const   { return entriesOf (data.getChildFile ("WebView")); }
        juce::StringArray cacheEntries() const  { return entriesOf (cache.getChildFile ("WebView")); }
    };

    bool commandLineNames (const juce::String& path)
    {
        for (const auto& process : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            std::ifstream commandLine (process.getChildFile ("cmdline").getFullPathName().toStdString(), std::ios::binary);

            for (std::string argument; std::getline (commandLine, argument, '\0');)
                if (argument == path.toStdString())
                    return true;
        }

        return false;
    }

    /** One instance: started, holding its profile until it is told to end. */
    class Instance
    {
    public:
        Instance (const Place& placeToUse, const juce::String& instanceName, bool crashAtEnd = false)
            : place (placeToUse), name (instanceName)
        {
            juce::StringArray command { KORVID_PROFILE_PEER, place.data.getFullPathName(), place.cache.getFullPathName(),
                                        name, place.control.getFullPathName() };

            if (crashAtEnd)
                command.add ("crash");

            started = process.start (command, 0);
        }

        ~Instance()
        {
            end();
        }

        /** Whether it holds its profile and has run its clean-up. */
        bool waitUntilReady()
        {
            return started && eventually ([this] { return place.control.getChildFile (name + ".ready").exists()
                                                          || ! process.isRunning(); }, 60, 10)
                   && place.control.getChildFile (name + ".ready").exists();
        }

        /** Tells it to end and waits until it has; its exit code. */
        juce::uint32 end()
        {
            place.control.getChildFile (name + ".end").create();
            return started && process.waitForProcessToFinish (60000) ? process.getExitCode() : 999u;
        }

    private:
        const Place& place;
        juce::String name;
        juce::ChildProcess process;
        bool started = false;
    };
}

TEST (BrowserProfiles, InstancesThatEndedLeaveNoProfileBehindTheNextStart)
{
    Place place;

    // The second ends as a killed host would, without removing its profile;
    // the third's start removes it, and the third removes its own at its end.
    struct Run { const char* name; bool crash; juce::StringArray profilesWhileRunning; };

    for (const auto& run : { Run { "first", false, { "first" } },
                             Run { "second", true, { "second" } },
                             Run { "third", false, { "third" } } })
    {
        SCOPED_TRACE (run.name);
        Instance instance (place, run.name, run.crash);
        ASSERT_TRUE (instance.waitUntilReady());
        EXPECT_EQ (place.dataEntries(), run.profilesWhileRunning);
        EXPECT_EQ (place.cacheEntries(), run.profilesWhileRunning);
        EXPECT_TRUE (place.profiles.dataFolder (run.name).getChildFile (BrowserProfiles::lockFileName).existsAsFile());
        EXPECT_EQ (instance.end(), 0u);
    }

    EXPECT_EQ (place.dataEntries(), juce::StringArray());
    EXPECT_EQ (place.cacheEntries(), juce::StringArray());
}

TEST (BrowserProfiles, ALiveInstancesProfileSurvivesAnotherInstancesCleanUp)
{
    Place place;
    Instance running (place, "running");
    ASSERT_TRUE (running.waitUntilReady());
    ASSERT_TRUE (place.profiles.dataFolder ("running").getChildFile ("cookies.sqlite").replaceWithText ("signed in"));
    ASSERT_TRUE (place.profiles.cacheFolder ("running").getChildFile ("page").replaceWithText ("cached"));

    // Profiles of a version before the lock: one in use a moment ago, one that a
    // running helper names, and one abandoned long ago; and a cache whose
    // profile is gone.
    const auto longAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (2);
    const auto fresh = place.profiles.dataFolder ("unlocked-fresh");
    const auto named = place.profiles.dataFolder ("unlocked-named");
    const auto abandoned = place.profiles.dataFolder ("unlocked-abandoned");

    for (const auto& folder : { fresh, named, abandoned })
        ASSERT_TRUE (folder.getChildFile ("Cache/page").create().wasOk());

    for (const auto& folder : { named, abandoned })
        ASSERT_TRUE (folder.setLastModificationTime (longAgo));

    ASSERT_TRUE (place.profiles.cacheFolder ("orphan").getChildFile ("page").create().wasOk());

    // Names the profile on its command line, as the old helper did (the shell
    // stays, with its arguments, while its sleep runs).
    juce::ChildProcess helper;
    ASSERT_TRUE (helper.start (juce::StringArray { "/bin/sh", "-c", "sleep 600; exit 0", named.getFullPathName() }, 0));
    ASSERT_TRUE (eventually ([&] { return commandLineNames (named.getFullPathName()); }, 30, 20));

    Instance starting (place, "starting");
    ASSERT_TRUE (starting.waitUntilReady());

    EXPECT_EQ (place.dataEntries(), (juce::StringArray { "running", "starting", "unlocked-fresh", "unlocked-named" }));
    EXPECT_EQ (place.cacheEntries(), (juce::StringArray { "running", "starting" }));
    EXPECT_EQ (place.profiles.dataFolder ("running").getChildFile ("cookies.sqlite").loadFileAsString(), "signed in");
    EXPECT_EQ (place.profiles.cacheFolder ("running").getChildFile ("page").loadFileAsString(), "cached");

    helper.kill();
    EXPECT_EQ (starting.end(), 0u);
    EXPECT_EQ (running.end(), 0u);
    EXPECT_EQ (place.dataEntries(), (juce::StringArray { "unlocked-fresh", "unlocked-named" }));
}
