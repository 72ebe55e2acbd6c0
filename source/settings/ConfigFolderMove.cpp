#include "settings/ConfigFolderMove.h"

#include "core/FilePaths.h"
#include "core/UserFolders.h"
#include "settings/AppSettings.h"
#include "settings/ScopedSettingsLock.h"

namespace
{
    /** A copy of the whole folder beside target, then renamed onto it: target
        appears complete or not at all.
    */
    bool copyInto (const juce::File& source, const juce::File& target)
    {
        const auto staging = target.getSiblingFile ("." + target.getFileName() + ".moving-" + juce::Uuid().toString());

        if (source.copyDirectoryTo (staging) && staging.moveFileTo (target))
            return true;

        staging.deleteRecursively();
        return false;
    }

    bool move (const juce::File& oldFolder, const juce::File& newFolder)
    {
        if (! newFolder.getParentDirectory().createDirectory().wasOk())
            return false;

        // A rename keeps everything as it is, open files included; it fails
        // across file systems, where a full copy takes its place.
        if (oldFolder.moveFileTo (newFolder))
            return true;

        if (! copyInto (oldFolder, newFolder))
            return false;

        // The new folder is complete and in use from now on; an old copy that
        // cannot be deleted only takes room.
        oldFolder.deleteRecursively();
        return true;
    }
}

juce::File settleConfigBase (const juce::File& configHome, const juce::File& oldConfigHome)
{
    const auto newFolder = UserFolders::korvidFolderIn (configHome);
    const auto oldFolder = UserFolders::korvidFolderIn (oldConfigHome);

    if (newFolder.isDirectory() || ! oldFolder.isDirectory()
        || FilePaths::canonical (newFolder) == FilePaths::canonical (oldFolder))
        return configHome;

    const ScopedSettingsLock oldLock (AppSettings::settingsLockName (AppSettings::settingsFileIn (oldConfigHome)),
                                      AppSettings::lockTimeoutMs);
    const ScopedSettingsLock newLock (AppSettings::settingsLockName (AppSettings::settingsFileIn (configHome)),
                                      AppSettings::lockTimeoutMs);

    if (! oldLock.isEntered() || ! newLock.isEntered())
        return oldConfigHome;

    // Another instance may have moved it while this one waited.
    if (newFolder.isDirectory() || ! oldFolder.isDirectory())
        return configHome;

    if (! move (oldFolder, newFolder))
        return oldConfigHome;

    // "vorquist" was only korvid's; an empty one is removed, anything else kept.
    oldFolder.getParentDirectory().deleteFile();
    return configHome;
}
