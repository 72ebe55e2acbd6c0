#pragma once

#include <juce_core/juce_core.h>

/** The per-user base folders of the XDG base directory rules.

    JUCE 7 puts application data in ~/.config whatever XDG_CONFIG_HOME says;
    korvid asks here instead. A variable that is unset, empty or not an
    absolute path is ignored, as the rules require.
*/
namespace UserFolders
{
    /** $XDG_CONFIG_HOME, else ~/.config. */
    juce::File configHome();

    /** $XDG_CACHE_HOME, else ~/.cache. */
    juce::File cacheHome();

    /** ~/.config: where korvid kept its folder before it honoured XDG_CONFIG_HOME. */
    juce::File defaultConfigHome();

    /** korvid's own folder inside a base folder: "vorquist/korvid". */
    juce::File korvidFolderIn (const juce::File& baseFolder);
}
