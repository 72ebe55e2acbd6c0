#pragma once

#include <juce_core/juce_core.h>

/** Opens files and folders with the desktop's own programs (xdg-open).

    juce::File::startAsProcess hands a shell a command line in which a path is
    only put in quotes: a folder name holding a quote, "$(...)" or a backtick
    would run as a command, and an executable file would be started rather than
    shown. Here the path is one argument of xdg-open, with no shell between.
*/
namespace DesktopLauncher
{
    /** Starts the desktop's opener on the file or folder and does not wait for
        it. Fails when the path does not exist or the opener cannot be started.
    */
    juce::Result open (const juce::File& fileOrFolder);

    /** Opens the folder that holds the file (the folder itself, for a folder). */
    juce::Result reveal (const juce::File& fileOrFolder);

    /** The program that opens things; found on the PATH. */
    inline constexpr const char* openerProgram = "xdg-open";
}
