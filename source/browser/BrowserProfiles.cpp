#include "browser/BrowserProfiles.h"

#include "core/UserFolders.h"
#include "settings/AppSettings.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{
    constexpr const char* trashPrefix = ".trash-";

    /** An open file descriptor, closed with the object unless released. */
    struct Descriptor
    {
        explicit Descriptor (int descriptor) : fd (descriptor) {}
        ~Descriptor()                       { if (fd >= 0) ::close (fd); }
        int release() noexcept              { return std::exchange (fd, -1); }

        int fd;

        JUCE_DECLARE_NON_COPYABLE (Descriptor)
    };

    bool sameFile (int fd, const juce::File& file)
    {
        struct stat open {}, named {};
        return ::fstat (fd, &open) == 0 && ::lstat (file.getFullPathName().toRawUTF8(), &named) == 0
            && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    }

    /** Moves the folder aside in one step, under a name that every clean-up
        removes; the empty file when there is nothing to move or it fails.
    */
    juce::File moveToTrash (const juce::File& folder)
    {
        if (! folder.isDirectory() || folder.isSymbolicLink())
            return {};

        const auto trash = folder.getSiblingFile (trashPrefix + juce::Uuid().toString());
        return ::rename (folder.getFullPathName().toRawUTF8(), trash.getFullPathName().toRawUTF8()) == 0 ? trash
                                                                                                          : juce::File();
    }

    /** Deletes a folder entry by entry, never following a link out of it. What
        cannot be deleted stays for the next clean-up.
    */
    void deleteTree (const juce::File& folder)
    {
        if (folder == juce::File() || ! folder.isDirectory())
            return;

        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        {
            if (entry.isDirectory() && ! entry.isSymbolicLink())
                deleteTree (entry);
            else
                entry.deleteFile();
        }

        folder.deleteFile();
    }

    std::vector<juce::File> subfolders (const juce::File& parent)
    {
        std::vector<juce::File> found;

        for (const auto& entry : parent.findChildFiles (juce::File::findDirectories, false))
            if (! entry.isSymbolicLink())
                found.push_back (entry);

        return found;
    }

    /** Whether any running program names the path as one of its arguments: a
        browser helper of a korvid version that held no lock names its profile so.
    */
    bool namedOnACommandLine (const juce::String& path)
    {
        const auto wanted = path.toStdString();

        for (const auto& process : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            if (! process.getFileName().containsOnly ("0123456789"))
                continue;

            std::ifstream commandLine (process.getChildFile ("cmdline").getFullPathName().toStdString(), std::ios::binary);

            for (std::string argument; std::getline (commandLine, argument, '\0');)
                if (argument == wanted)
                    return true;
        }

        return false;
    }

    bool unchangedFor (const juce::File& folder, int seconds)
    {
        return folder.getLastModificationTime() < juce::Time::getCurrentTime() - juce::RelativeTime::seconds (seconds);
    }

    /** One thread per process that deletes profiles, so that no caller waits
        for the disk. It finishes what it was given before the program ends.
    */
    class CleanUpThread
    {
    public:
        static CleanUpThread& instance()
        {
            static CleanUpThread thread;
            return thread;
        }

        ~CleanUpThread()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                ending = true;
            }

            wake.notify_all();
            worker.join();
        }

        void post (std::function<void()> job)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                jobs.push_back (std::move (job));
            }

            wake.notify_all();
        }

        void waitUntilIdle()
        {
            std::unique_lock<std::mutex> lock (mutex);
            idle.wait (lock, [this] { return jobs.empty() && ! working; });
        }

    private:
        CleanUpThread() : worker ([this] { run(); }) {}

        void run()
        {
            std::unique_lock<std::mutex> lock (mutex);

            for (;;)
            {
                wake.wait (lock, [this] { return ending || ! jobs.empty(); });

                if (jobs.empty())
                    return;

                auto job = std::move (jobs.front());
                jobs.pop_front();
                working = true;
                lock.unlock();
                job();
                lock.lock();
                working = false;

                if (jobs.empty())
                    idle.notify_all();
            }
        }

        std::mutex mutex;
        std::condition_variable wake, idle;
        std::deque<std::function<void()>> jobs;
        bool working = false, ending = false;
        std::thread worker;
    };
}

//==============================================================================
BrowserProfiles::BrowserProfiles (juce::File data, juce::File cache)
    : dataRoot (std::move (data)), cacheRoot (std::move (cache))
{
}

BrowserProfiles BrowserProfiles::besideSettings (const juce::File& settingsFile)
{
    const auto cache = settingsFile == AppSettings::defaultSettingsFile() ? UserFolders::korvidFolderIn (UserFolders::cacheHome())
                                                                          : juce::File();
    return { settingsFile.getParentDirectory(), cache };
}

juce::File BrowserProfiles::dataParent() const      { return dataRoot.getChildFile ("WebView"); }
juce::File BrowserProfiles::cacheParent() const     { return cacheRoot.getChildFile ("WebView"); }

juce::File BrowserProfiles::dataFolder (const juce::String& name) const
{
    return dataParent().getChildFile (name);
}

juce::File BrowserProfiles::cacheFolder (const juce::String& name) const
{
    return cacheRoot == juce::File() ? dataFolder (name).getChildFile ("Cache") : cacheParent().getChildFile (name);
}

std::unique_ptr<ProfileLease> BrowserProfiles::lease (const juce::String& name) const
{
    const auto data = dataFolder (name);
    const auto lockPath = data.getChildFile (lockFileName);

    // A clean-up elsewhere may be moving an ended profile of this name aside
    // at this moment; then the folder is made again.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (! data.createDirectory().wasOk())
            return {};

        Descriptor lock (::open (lockPath.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));

        if (lock.fd < 0)
        {
            if (errno == ENOENT)
                continue;

            return {};
        }

        if (::flock (lock.fd, LOCK_EX | LOCK_NB) != 0 || ! sameFile (lock.fd, lockPath))
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            continue;
        }

        const auto cache = cacheFolder (name);

        if (! cache.createDirectory().wasOk())
            return {};

        return std::unique_ptr<ProfileLease> (new ProfileLease (data, cache, lock.release()));
    }

    return {};
}

void BrowserProfiles::removeAbandoned (const std::function<bool()>& shouldStop) const
{
    const auto stopped = [&] { return shouldStop != nullptr && shouldStop(); };

    for (const auto& folder : subfolders (dataParent()))
    {
        if (stopped())
            return;

        const auto name = folder.getFileName();

        if (name.startsWith (trashPrefix))
        {
            deleteTree (folder);
            continue;
        }

        if (name.startsWithChar ('.'))
            continue;

        Descriptor lock (::open (folder.getChildFile (lockFileName).getFullPathName().toRawUTF8(),
                                 O_RDWR | O_CLOEXEC | O_NOFOLLOW));

        if (lock.fd < 0)
        {
            // No lock file: a profile being made this moment, or one of a
            // version before the lock, which may still be running.
            if (errno != ENOENT || ! unchangedFor (folder, unlockedGraceSeconds)
                || namedOnACommandLine (folder.getFullPathName()))
                continue;
        }
        else if (::flock (lock.fd, LOCK_EX | LOCK_NB) != 0)
        {
            continue;   // a live instance's
        }

        // Moved aside while the lock is held, so its instance, were it to
        // start again, makes a fresh folder instead of using a half-deleted one.
        const auto dataTrash = moveToTrash (folder);
        const auto cacheTrash = cacheRoot == juce::File() ? juce::File() : moveToTrash (cacheFolder (name));
        deleteTree (dataTrash);
        deleteTree (cacheTrash);
    }

    if (cacheRoot == juce::File())
        return;

    for (const auto& folder : subfolders (cacheParent()))
    {
        if (stopped())
            return;

        const auto name = folder.getFileName();

        // A lease makes its data folder before its cache: a cache without one
        // is left from an instance whose data is gone.
        if (name.startsWith (trashPrefix))
            deleteTree (folder);
        else if (! name.startsWithChar ('.') && ! dataFolder (name).exists())
            deleteTree (moveToTrash (folder));
    }
}

void BrowserProfiles::removeAbandonedLater() const
{
    CleanUpThread::instance().post ([profiles = *this] { profiles.removeAbandoned(); });
}

void BrowserProfiles::waitForCleanUp()
{
    CleanUpThread::instance().waitUntilIdle();
}

//==============================================================================
ProfileLease::ProfileLease (juce::File data, juce::File cache, int lockedFile)
    : dataFolder (std::move (data)), cacheFolder (std::move (cache)), lockFile (lockedFile)
{
}

ProfileLease::~ProfileLease()
{
    // Still under the lock, so no clean-up elsewhere works on these folders now;
    // moving them aside is quick, deleting them is left to the clean-up thread.
    const auto cacheTrash = cacheFolder.isAChildOf (dataFolder) ? juce::File() : moveToTrash (cacheFolder);
    const auto dataTrash = moveToTrash (dataFolder);
    ::close (lockFile);

    if (dataTrash != juce::File() || cacheTrash != juce::File())
        CleanUpThread::instance().post ([dataTrash, cacheTrash] { deleteTree (dataTrash); deleteTree (cacheTrash); });
}
