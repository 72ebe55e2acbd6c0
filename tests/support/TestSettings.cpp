#include "support/TestSettings.h"

namespace testing_support
{
    AppSettings scratchSettings()
    {
        return AppSettings (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("korvid-unused-settings-" + juce::Uuid().toString())
                                .getChildFile ("settings.json"));
    }
}
