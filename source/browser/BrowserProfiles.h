#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class ProfileLease;

/** Where the browser views keep their profiles: a view's data (cookies, site
    storage) in dataRoot/WebView/NAME and its cache in cacheRoot/WebView/NAME,
    or in the data folder's "Cache" when no cache root is given.

    Every processor instance makes a profile of its own, named after the
    instance, so profiles would pile up without end. A live instance holds a
    lock on a file in its data folder (a ProfileLease) for as long as it lives;
    it removes its folders when it ends, and a profile whose lock nobody holds
    belongs to an instance that ended without doing so (a crash, a killed host)
    and is removed by the clean-up that every new lease starts in the
    background. A live instance's folders are never touched.
*/
class BrowserProfiles
{
public:
    /** Not explicit: a folder alone is a place whose caches stay in the profiles. */
    BrowserProfiles (juce::File dataRoot, juce::File cacheRoot = {});

    /** The profiles of the instances that use this settings file: beside it,
        with their caches in the user's cache folder for the shared settings
        (a settings file elsewhere, a test's, keeps everything beside it).
    */
    static BrowserProfiles besideSettings (const juce::File& settingsFile);

    juce::File dataFolder (const juce::String& name) const;
    juce::File cacheFolder (const juce::String& name) const;

    /** Takes the profile of that name for this instance: makes its folders and
        locks it. Null when the folders cannot be made or locked.
    */
    std::unique_ptr<ProfileLease> lease (const juce::String& name) const;

    /** Removes every profile (data and cache) whose lock no live instance
        holds, and what interrupted removals left. Blocks while it deletes:
        call it off the message thread, or use removeAbandonedLater.
    */
    void removeAbandoned (const std::function<bool()>& shouldStop = {}) const;

    /** removeAbandoned on the process's clean-up thread; returns at once. */
    void removeAbandonedLater() const;

    /** Waits until the clean-up thread has nothing left to do (for tests and
        for programs about to end).
    */
    static void waitForCleanUp();

    /** The file in a data folder whose lock marks the profile as in use. */
    static constexpr const char* lockFileName = ".korvid-instance.lock";

    /** Profiles without a lock file come from korvid versions before the
        lock; one is removed only when it has not changed for this long and
        no running program names it on its command line (the browser helper
        of such a version does).
    */
    static constexpr int unlockedGraceSeconds = 600;

private:
    juce::File dataParent() const;
    juce::File cacheParent() const;

    juce::File dataRoot, cacheRoot;
};

/** This instance's hold on its profile: the lock on the profile's lock file,
    kept until destruction, which moves the profile's folders out of the way
    at once and leaves their deletion to the clean-up thread.
*/
class ProfileLease
{
public:
    ~ProfileLease();

    const juce::File& getDataFolder() const noexcept     { return dataFolder; }
    const juce::File& getCacheFolder() const noexcept    { return cacheFolder; }

private:
    friend class BrowserProfiles;
    ProfileLease (juce::File data, juce::File cache, int lockedFile);

    juce::File dataFolder, cacheFolder;
    int lockFile = -1;

    JUCE_DECLARE_NON_COPYABLE (ProfileLease)
};
