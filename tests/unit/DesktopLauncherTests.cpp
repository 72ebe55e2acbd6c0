/*
 * Tests that the desktop launcher hands a path to the system opener as exactly one argument, with
 * no shell interpreting it, and that it reports failure when the target or the opener is missing.
 * A RecordingOpener puts a script with the opener's name first on PATH. The script writes its
 * arguments to a file, which the test reads back after each launch.
 */
#include "core/DesktopLauncher.h"
#include "support/Eventually.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

using testing_support::TempFolder;
using testing_support::eventually;

namespace
{
    /** PATH leads to a stand-in opener that records the arguments it gets,
        one a line, for as long as the object lives.
    */
    class RecordingOpener
    {
    public:
        RecordingOpener()
        {
            const auto program = bin.file (DesktopLauncher::openerProgram);
            // Writes to a .partial file and then renames it, so arguments() never reads a
            // half-written record.
            program.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                                     + record.getFullPathName() + ".partial\"\nmv \"" + record.getFullPathName()
                                     + ".partial\" \"" + record.getFullPathName() + "\"\n", false, false, "\n");
            program.setExecutePermission (true);

            // An unset PATH is saved as empty.
            if (const char* path = std::getenv ("PATH"))
                savedPath = path;

            ::setenv ("PATH", (bin.get().getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
        }

        ~RecordingOpener()
        {
            ::setenv ("PATH", savedPath.toRawUTF8(), 1);
        }

        /** The arguments of the one run, once it has finished. */
        juce::StringArray arguments() const
        {
            // Polls for the record file; if it never appears, the returned line makes the
            // comparison fail with a readable reason.
            if (! eventually ([this] { return record.existsAsFile(); }, 30, 20))
                return { "(the opener never ran)" };

            return juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
        }

    private:
        TempFolder bin;
        juce::File record { bin.file ("arguments.txt") };
        juce::String savedPath;
    };
}

TEST (DesktopLauncher, APathReachesTheOpenerAsOneArgumentThatNoShellReads)
{
    // A shell reading the path would make the marker in the working folder.
    TempFolder temp;
    const auto marker = juce::File::getCurrentWorkingDirectory().getChildFile ("korvid-opener-ran");
    // Quotes, command substitution, backticks, ; and & would each run touch if any shell parsed
    // the path.
    const juce::String hostile = "it's \"$(touch korvid-opener-ran)\" `touch korvid-opener-ran` ; "
                                 "touch korvid-opener-ran & a\\b";
    ASSERT_FALSE (marker.exists());

    struct Case { const char* what; juce::File target; juce::File opened; bool reveal; };
    const auto folder = temp.file (hostile);
    const auto file = folder.getChildFile ("take " + hostile + ".wav");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText ("x"));
    ASSERT_TRUE (file.setExecutePermission (true));   // would be run, not shown, by a command line

    for (const auto& c : { Case { "folder", folder, folder, false },
                           Case { "file", file, file, false },
                           Case { "revealed file", file, folder, true } })
    {
        SCOPED_TRACE (c.what);
        // A fresh opener per case, so each record holds only that case's launch.
        RecordingOpener opener;
        // Revealing a file opens its containing folder, as the third case expects.
        const auto result = c.reveal ? DesktopLauncher::reveal (c.target) : DesktopLauncher::open (c.target);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (opener.arguments(), juce::StringArray { c.opened.getFullPathName() });
        EXPECT_FALSE (marker.exists());
    }
}

TEST (DesktopLauncher, AMissingPathOrOpenerFails)
{
    TempFolder temp;
    // A missing target must fail.
    EXPECT_TRUE (DesktopLauncher::open (temp.file ("missing")).failed());

    const char* path = std::getenv ("PATH");
    // Saved so PATH can be restored straight after the call, before any check runs.
    const juce::String savedPath (path != nullptr ? path : "");
    ::setenv ("PATH", temp.get().getFullPathName().toRawUTF8(), 1);
    // PATH now names only the temp folder, which holds no opener, so the launch itself must fail.
    const auto result = DesktopLauncher::open (temp.get());
    ::setenv ("PATH", savedPath.toRawUTF8(), 1);

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().startsWith ("Could not start xdg-open")) << result.getErrorMessage();
}
