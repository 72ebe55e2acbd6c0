#pragma once

#include <juce_core/juce_core.h>

/** Carries the settings files of the legacy folder "KV Tools/korvid" under
    baseFolder into "vorquist/korvid" under it, filling gaps only: legacy files
    are only read, and a file that already exists in the new folder is never
    replaced. Relative picture paths of a migrated appearance.json are made
    absolute against the legacy folder, so the pictures need not move.

    Returns ok when everything that could be carried over was (or nothing was to
    be done); on failure the files handled before the failing one stay migrated.
*/
juce::Result migrateLegacySettings (const juce::File& baseFolder);
