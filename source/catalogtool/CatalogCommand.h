#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/** The korvid-catalog program: indexing, analysing and searching a sample
    folder's catalog from a shell. Everything but the process's own set-up
    (signals, standard streams) is here, in the library the app is built from.
*/
class CatalogCommand
{
public:
    struct Io
    {
        std::function<void (const juce::String&)> out;    // results; each call one line or more
        std::function<void (const juce::String&)> err;    // usage, errors and progress
        bool progressIsTerminal = false;                  // progress as a bar redrawn in place
        const std::atomic<bool>* cancelled = nullptr;     // set by Ctrl+C
    };

    /** Runs the command line (without the program's name) and returns the exit status:
        0 on success, 1 on a failure, 2 on a usage error, 130 when cancelled.
    */
    static int run (const juce::StringArray& arguments, const Io& io);

    static juce::String usage();

    static constexpr const char* programName = "korvid-catalog";
    static constexpr int usageError = 2;
    static constexpr int cancelledStatus = 130;
};
