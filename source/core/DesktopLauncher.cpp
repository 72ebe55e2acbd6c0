#include "core/DesktopLauncher.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    /** A pipe whose ends close on exec, both released on every path. */
    struct ExecReport
    {
        ExecReport()    { opened = ::pipe2 (ends, O_CLOEXEC) == 0; }
        ~ExecReport()   { closeEnd (0); closeEnd (1); }

        void closeEnd (int which)
        {
            if (ends[which] >= 0)
                ::close (ends[which]);

            ends[which] = -1;
        }

        bool opened = false;
        int ends[2] { -1, -1 };
    };

    /** What the grandchild reports before its exec: 0 when the exec succeeded
        (the pipe closes without a word), else its errno.
    */
    int readExecError (int fd)
    {
        int error = 0;

        for (;;)
        {
            const auto count = ::read (fd, &error, sizeof (error));

            if (count < 0 && errno == EINTR)
                continue;

            return count == static_cast<ssize_t> (sizeof (error)) ? error : 0;
        }
    }

    void reapChild (pid_t child)
    {
        while (::waitpid (child, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }

    /** Runs the opener in a grandchild of a short-lived child, so that it is
        never this process's child to reap however long it runs (some openers
        stay until the file manager closes). Between fork and exec only
        async-signal-safe calls are made: the arguments are ready before.
    */
    juce::Result spawnDetached (const juce::String& path)
    {
        const auto pathText = path.toStdString();
        char* const argv[] = { const_cast<char*> (DesktopLauncher::openerProgram), const_cast<char*> (pathText.c_str()), nullptr };

        ExecReport report;

        if (! report.opened)
            return juce::Result::fail ("Could not start the desktop's file opener.");

        const auto child = ::fork();

        if (child < 0)
            return juce::Result::fail ("Could not start the desktop's file opener.");

        if (child == 0)
        {
            ::setsid();

            if (::fork() == 0)
            {
                ::execvp (argv[0], argv);
                const auto error = errno;
                [[maybe_unused]] const auto written = ::write (report.ends[1], &error, sizeof (error));
                ::_exit (127);
            }

            ::_exit (0);
        }

        report.closeEnd (1);
        reapChild (child);

        if (const auto error = readExecError (report.ends[0]); error != 0)
            return juce::Result::fail ("Could not start " + juce::String (DesktopLauncher::openerProgram) + ": "
                                       + juce::String (std::strerror (error)));

        return juce::Result::ok();
    }
}

namespace DesktopLauncher
{
    juce::Result open (const juce::File& fileOrFolder)
    {
        if (! fileOrFolder.exists())
            return juce::Result::fail ("Nothing to open at " + fileOrFolder.getFullPathName());

        return spawnDetached (fileOrFolder.getFullPathName());
    }

    juce::Result reveal (const juce::File& fileOrFolder)
    {
        return open (fileOrFolder.isDirectory() ? fileOrFolder : fileOrFolder.getParentDirectory());
    }
}
