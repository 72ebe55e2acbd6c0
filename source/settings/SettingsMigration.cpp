/*
 * Copies four settings files from the legacy folder into the new folder under a base folder, one
 * at a time and only where the new folder lacks them. migrateLegacySettings takes a lock named for
 * the target folder, then calls migrateFile for each name in order. migrateFile takes the same
 * per-file lock a settings change takes and rechecks under it that the target is absent. It then
 * fills a TemporaryFile beside the target through fillTemporary and moves it into place. Only
 * appearance.json is rewritten, with picture paths made absolute; other files are copied as they
 * stand.
 */
#include "settings/SettingsMigration.h"

#include "core/FilePaths.h"
#include "core/JsonReader.h"
#include "core/TextFiles.h"

#include "settings/AppSettings.h"
#include "settings/ScopedSettingsLock.h"

namespace
{
    // Size limit in bytes for parsing and rewriting appearance.json; a larger file is copied
    // unchanged.
    constexpr juce::int64 maxRewrittenAppearanceBytes = 262144;

    constexpr const char* busyMessage = "Settings migration is busy; reopen the plugin to retry.";

    // Empty and already absolute paths are left alone. A relative one, such as "pics/bg.png", is
    // replaced by the full path of that name under legacyFolder, so the picture is found without
    // moving it.
    void makeAbsoluteAgainst (const juce::File& legacyFolder, juce::DynamicObject& holder, const juce::Identifier& key)
    {
        const auto path = holder.getProperty (key).toString();

        if (path.isNotEmpty() && ! FilePaths::isAbsolute (path))
            holder.setProperty (key, FilePaths::child (legacyFolder, path).getFullPathName());
    }

    // The document with its relative picture paths made absolute, or a void
    // var when it has no "images" object (or does not parse) and so is copied
    // as it stands.
    juce::var withAbsolutePictures (const juce::File& source, const juce::File& legacyFolder)
    {
        juce::var document;

        if (JsonReader::parse (source.loadFileAsString(), document).failed())
            return {};

        auto* images = document["images"].getDynamicObject();

        if (images == nullptr)
            return {};

        makeAbsoluteAgainst (legacyFolder, *images, "background");
        makeAbsoluteAgainst (legacyFolder, *images, "logo");

        // The loop walks a copy of the button entries, so setProperty on buttons never alters the
        // set being iterated.
        if (auto* buttons = images->getProperty ("buttons").getDynamicObject())
            for (const auto& entry : juce::NamedValueSet (buttons->getProperties()))
                makeAbsoluteAgainst (legacyFolder, *buttons, entry.name);

        return document;
    }

    juce::Result fillTemporary (const juce::String& name, const juce::File& source,
                                const juce::File& legacyFolder, const juce::File& temporary)
    {
        // Every other file, and an appearance file that is too large, fails to parse or has no
        // "images" object, takes the plain copy.
        if (name == "appearance.json" && source.getSize() <= maxRewrittenAppearanceBytes)
        {
            const auto rewritten = withAbsolutePictures (source, legacyFolder);

            if (! rewritten.isVoid())
                return writeUtf8File (temporary, toMultiLineJson (rewritten))
                           ? juce::Result::ok()
                           : juce::Result::fail ("Could not migrate appearance settings; previous files are unchanged.");

            return source.copyFileTo (temporary)
                       ? juce::Result::ok()
                       : juce::Result::fail ("Could not copy legacy appearance settings.");
        }

        return source.copyFileTo (temporary)
                   ? juce::Result::ok()
                   : juce::Result::fail ("Could not copy legacy settings; previous files are unchanged.");
    }

    juce::Result migrateFile (const juce::String& name, const juce::File& legacyFolder, const juce::File& targetFolder)
    {
        const auto source = legacyFolder.getChildFile (name);
        const auto target = targetFolder.getChildFile (name);

        if (! source.existsAsFile())
            return juce::Result::ok();

        // The same lock that a settings change of this file takes.
        const ScopedSettingsLock lock (AppSettings::settingsLockName (target), AppSettings::lockTimeoutMs);

        // Failing at once leaves this and every later file untouched; reopening the plugin
        // retries.
        if (! lock.isEntered())
            return juce::Result::fail (busyMessage);

        // Checked only once the lock is held: another instance may have written this file
        // meanwhile, and an existing file is never replaced.
        if (target.existsAsFile())
            return juce::Result::ok();

        if (targetFolder.createDirectory().failed())
            return juce::Result::fail ("Cannot create vorquist settings folder; previous files are unchanged.");

        // The temporary is created beside the target, so a half-written file never appears under
        // the target's name.
        juce::TemporaryFile temporary (target);

        if (auto filled = fillTemporary (name, source, legacyFolder, temporary.getFile()); filled.failed())
            return filled;

        if (! temporary.overwriteTargetFileWithTemporary())
            return juce::Result::fail ("Could not finish settings migration; previous files are unchanged.");

        return juce::Result::ok();
    }
}

juce::Result migrateLegacySettings (const juce::File& baseFolder)
{
    const auto legacyFolder = baseFolder.getChildFile ("KV Tools/korvid");
    const auto targetFolder = baseFolder.getChildFile ("vorquist/korvid");

    if (! legacyFolder.isDirectory())
        return juce::Result::ok();

    // Held across all four files, so two instances starting together do not both walk the list;
    // each file's own lock is taken inside migrateFile.
    const ScopedSettingsLock folderLock (AppSettings::settingsLockName (targetFolder), AppSettings::lockTimeoutMs);

    if (! folderLock.isEntered())
        return juce::Result::fail (busyMessage);

    // Stops at the first failure. Files finished before it stay in the new folder, and on the next
    // run the exists check skips them.
    for (auto* name : { "settings.json", "settings.backup.json", "appearance.json", "appearance.schema.json" })
        if (auto migrated = migrateFile (name, legacyFolder, targetFolder); migrated.failed())
            return migrated;

    return juce::Result::ok();
}
