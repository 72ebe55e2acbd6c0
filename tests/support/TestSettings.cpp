/*
 * scratchSettings points a store at settings.json inside a uniquely named temp folder that is not
 * created here. bytesOf reads a whole file into a std::string; an empty or unreadable file gives
 * an empty string.
 */
#include "support/TestSettings.h"

namespace testing_support
{
    AppSettings scratchSettings()
    {
        return AppSettings (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("korvid-unused-settings-" + juce::Uuid().toString())
                                .getChildFile ("settings.json"));
    }

    std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block.isEmpty() ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
    }
}
