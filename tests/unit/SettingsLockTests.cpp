// Other processes that hold the settings lock or change the same file: each is
// a forked copy of this test process, steered through two pipes.

#include "settings/AppSettings.h"
#include "settings/SettingsMigration.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS

#include <sys/wait.h>
#include <unistd.h>

using testing_support::TempFolder;
using testing_support::bytesOf;
using testing_support::TempSettings;

namespace
{
    // Runs a job in a forked copy of this process and gives both sides one-byte signals through
    // two pipes: toChild carries bytes from parent to child, and toParent carries bytes back.
    // After the fork, each side closes the pipe ends it does not use. A read then returns
    // end-of-file when the other side exits or closes its end, so neither side can hang waiting on
    // the other.
    class ForkedProcess
    {
    public:
        /** Runs job in a child process; its return value is the exit code. */
        explicit ForkedProcess (const std::function<int (ForkedProcess&)>& job)
        {
            // Both pipes are made before the fork so the child inherits all four descriptors; a
            // failure is only recorded, and the fork still happens.
            const auto piped = ::pipe (toChild) == 0 && ::pipe (toParent) == 0;
            EXPECT_TRUE (piped);

            // fork returns 0 in the child, the child's pid in the parent, and -1 on failure; with
            // -1 the destructor skips waitpid.
            pid = ::fork();

            // Only the child takes this branch. The job's return value becomes the exit status, of
            // which WEXITSTATUS keeps only the low 8 bits.
            if (pid == 0)
            {
                ::close (toChild[1]);
                ::close (toParent[0]);
                // No destructors or test teardown in the copy.
                ::_exit (job (*this));
            }

            ::close (toChild[0]);
            ::close (toParent[1]);
        }

        // Closing toChild[1] gives a child blocked in waitForParent end-of-file, so waitpid cannot
        // hang even when a failed ASSERT left the test before join.
        ~ForkedProcess()
        {
            ::close (toChild[1]);
            ::close (toParent[0]);

            if (pid > 0 && ! joined)
                ::waitpid (pid, nullptr, 0);   // the child's next read sees the closed pipe
        }

        // Child side
        void tellParent (char c)    { [[maybe_unused]] auto n = ::write (toParent[1], &c, 1); }
        // Returns 0 on end-of-file and on error alike, so a parent that went away reads as a zero
        // byte.
        char waitForParent()        { char c = 0; return ::read (toChild[0], &c, 1) == 1 ? c : 0; }

        // Parent side
        void tellChild (char c)     { [[maybe_unused]] auto n = ::write (toChild[1], &c, 1); }
        // The parent closed its own copy of toParent[1], so a child that exits without writing
        // yields 0 here instead of blocking forever.
        char waitForChild()         { char c = 0; return ::read (toParent[0], &c, 1) == 1 ? c : 0; }

        /** The child's exit code, or -1 when it did not exit normally. */
        int join()
        {
            int status = 0;
            // joined becomes true only when this pid was reaped, so the destructor never waits on
            // it a second time.
            joined = ::waitpid (pid, &status, 0) == pid;
            // A child killed by a signal, or a failed waitpid, gives -1.
            return joined && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }

    private:
        // Per pipe(), index 0 is the read end and index 1 the write end.
        int toChild[2] {}, toParent[2] {};
        pid_t pid = -1;
        bool joined = false;

        // A copy would close the same descriptors and wait on the same child twice.
        JUCE_DECLARE_NON_COPYABLE (ForkedProcess)
    };

    /** Another process that holds the named lock until it is told to let go. */
    std::unique_ptr<ForkedProcess> holdLockElsewhere (const juce::String& lockName)
    {
        // The child tries the lock once with timeout 0, reports 'y' or 'n', then keeps the lock
        // alive until the parent sends a byte or closes the pipe. The lock is released when the
        // lambda returns.
        auto holder = std::make_unique<ForkedProcess> ([lockName] (ForkedProcess& self)
        {
            juce::InterProcessLock lock (lockName);
            self.tellParent (lock.enter (0) ? 'y' : 'n');
            self.waitForParent();
            return 0;
        });

        // The parent blocks here until the child reports, so every later call runs while the lock
        // is held.
        EXPECT_EQ (holder->waitForChild(), 'y');
        return holder;
    }

}

// While another process holds the lock for this settings file, a write must fail with the busy
// message and leave both the settings file and its backup byte-for-byte unchanged. Reads still
// work, and the same write succeeds once the lock is released.
TEST (SettingsLock, ChangeWhileAnotherProcessHoldsTheLockFailsAsBusy)
{
    TempSettings settings;
    ASSERT_TRUE (settings.store.addShortcut ("First", "first.example").wasOk());
    const auto before = bytesOf (settings.file);
    const auto backupBefore = bytesOf (settings.file.getSiblingFile ("settings.backup.json"));

    auto holder = holdLockElsewhere (AppSettings::settingsLockName (settings.file));
    EXPECT_EQ (settings.store.addShortcut ("Second", "second.example").getErrorMessage(),
               "Settings are busy in another instance. Please try again.");
    EXPECT_EQ (bytesOf (settings.file), before);
    EXPECT_EQ (bytesOf (settings.file.getSiblingFile ("settings.backup.json")), backupBefore);
    // The single bookmark from before shows that snapshot succeeded despite the held lock.
    EXPECT_EQ (settings.store.snapshot().bookmarks.size(), 1u) << "reading takes no lock";

    holder->tellChild ('x');
    // Joining first ensures the child has exited and released the lock before the retry.
    EXPECT_EQ (holder->join(), 0);
    EXPECT_TRUE (settings.store.addShortcut ("Second", "second.example").wasOk());
}

// Migration must report busy when either the target folder's lock or the target settings file's
// lock is held, create no target file, and succeed after release.
TEST (SettingsLock, MigrationWaitsForTheFolderLockAndTheFileLock)
{
    for (auto* lockedPath : { "vorquist/korvid", "vorquist/korvid/settings.json" })
    {
        SCOPED_TRACE (lockedPath);
        TempFolder base;
        // A legacy settings file must exist so that migration has something to copy.
        ASSERT_TRUE (base.file ("KV Tools/korvid/settings.json").create().wasOk());

        auto holder = holdLockElsewhere (AppSettings::settingsLockName (base.file (lockedPath)));
        EXPECT_EQ (migrateLegacySettings (base.get()).getErrorMessage(),
                   "Settings migration is busy; reopen the plugin to retry.");
        EXPECT_FALSE (base.file ("vorquist/korvid/settings.json").exists());

        holder->tellChild ('x');
        EXPECT_EQ (holder->join(), 0);
        EXPECT_TRUE (migrateLegacySettings (base.get()).wasOk());
        EXPECT_TRUE (base.file ("vorquist/korvid/settings.json").existsAsFile());
    }
}

// The default store's lock name must stay the same however XDG_CONFIG_HOME is spelled: as a plain
// path, through a symbolic link, or with a doubled and a trailing slash.
TEST (SettingsLock, ProcessesStartedWithTheSameEnvironmentShareTheLockOfTheDefaultStore)
{
    // The child takes the lock as an instance started with XDG_CONFIG_HOME
    // spelled as given does; the test's own store then finds it busy.
    TempFolder temp;
    ASSERT_TRUE (temp.file ("home").createDirectory().wasOk());
    ASSERT_TRUE (temp.file ("config").createDirectory().wasOk());
    // The "link" entry is a symbolic link to the config folder.
    ASSERT_TRUE (temp.file ("config").createSymbolicLink (temp.file ("link"), true));
    // Both values are saved for restoring at the end; an empty saved XDG_CONFIG_HOME is treated as
    // unset.
    const auto savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    const auto savedConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    ::setenv ("HOME", temp.file ("home").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", temp.file ("config").getFullPathName().toRawUTF8(), 1);

    // The store is built after the environment change, so its file lies inside the temporary
    // config folder.
    const AppSettings store (AppSettings::defaultSettingsFile());
    EXPECT_TRUE (store.getFile().isAChildOf (temp.file ("config")));

    for (const auto& spelling : { temp.file ("config").getFullPathName(),
                                  temp.file ("link").getFullPathName(),
                                  temp.get().getFullPathName() + "//config/" })
    {
        SCOPED_TRACE (spelling);
        // setenv in the child changes only the child's environment; the parent's store keeps its
        // own path.
        ForkedProcess holder ([spelling] (ForkedProcess& self)
        {
            ::setenv ("XDG_CONFIG_HOME", spelling.toRawUTF8(), 1);
            juce::InterProcessLock lock (AppSettings::settingsLockName (AppSettings::defaultSettingsFile()));
            self.tellParent (lock.enter (0) ? 'y' : 'n');
            self.waitForParent();
            return 0;
        });

        ASSERT_EQ (holder.waitForChild(), 'y');
        EXPECT_EQ (store.addShortcut ("Busy", "busy.example").getErrorMessage(),
                   "Settings are busy in another instance. Please try again.");
        holder.tellChild ('x');
        EXPECT_EQ (holder.join(), 0);
    }

    EXPECT_TRUE (store.addShortcut ("Free", "free.example").wasOk());
    ::setenv ("HOME", savedHome.toRawUTF8(), 1);

    if (savedConfig.isEmpty())
        ::unsetenv ("XDG_CONFIG_HOME");
    else
        ::setenv ("XDG_CONFIG_HOME", savedConfig.toRawUTF8(), 1);
}

// Two forked writers each add 25 shortcuts to the same file at once. Each child works on its own
// copy of settings.store, so the two meet only through the file and its lock.
TEST (SettingsLock, TwoProcessesAddingShortcutsAtOnceLoseNoChange)
{
    TempSettings settings;
    constexpr int perProcess = 25;
    const auto addressOf = [] (int process, int i) { return "https://p" + juce::String (process) + ".example/" + juce::String (i); };

    std::vector<std::unique_ptr<ForkedProcess>> writers;

    for (int process = 0; process < 2; ++process)
    {
        // Capturing by reference is safe here because the child's references point into its own
        // forked copy of settings and addressOf.
        writers.push_back (std::make_unique<ForkedProcess> ([&, process] (ForkedProcess& self)
        {
            // Both children wait for 'g' so that their writes overlap, rather than the first
            // finishing before the second is forked.
            self.waitForParent();
            int failures = 0;

            for (int i = 0; i < perProcess; ++i)
                failures += settings.store.addShortcut ("Item " + juce::String (i), addressOf (process, i)).failed() ? 1 : 0;

            // The failure count, from 0 to 25, fits within an exit status.
            return failures;
        }));
    }

    for (auto& writer : writers)
        writer->tellChild ('g');

    for (auto& writer : writers)
        EXPECT_EQ (writer->join(), 0);

    const auto snapshot = settings.store.snapshot();
    EXPECT_TRUE (snapshot.message.isEmpty()) << snapshot.message;

    juce::StringArray stored;
    for (const auto& shortcut : snapshot.bookmarks)
        stored.add (shortcut.url);

    // 2 × 25 = 50 entries, so neither process's additions overwrote the other's.
    EXPECT_EQ (stored.size(), 2 * perProcess);

    for (int process = 0; process < 2; ++process)
        for (int i = 0; i < perProcess; ++i)
            EXPECT_TRUE (stored.contains (addressOf (process, i))) << addressOf (process, i);
}

#endif
