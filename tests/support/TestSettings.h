#pragma once

#include "settings/AppSettings.h"
#include "support/TestFiles.h"

namespace testing_support
{
    /** A store on a settings.json that does not exist, in a temporary folder
        that is never created unless a change is saved: for tests that need a
        processor but not its settings, without touching the user's own.
    */
    AppSettings scratchSettings();

    /** The file's bytes. (A std::string, because comparing empty juce::MemoryBlocks
        passes a null pointer to memcmp.)
    */
    std::string bytesOf (const juce::File& file);

    /** A settings store on settings.json in a folder of its own, deleted with the object. */
    struct TempSettings
    {
        TempFolder folder;
        juce::File file { folder.file ("settings.json") };
        AppSettings store { file };
    };
}
