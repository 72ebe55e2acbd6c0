#include "catalogtool/CatalogCommand.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{
    std::atomic<bool> interrupted { false };

    /** The first Ctrl+C asks the command to stop after the sample it is on, keeping
        every committed row; a second one ends the program at once.
    */
    extern "C" void onInterrupt (int)
    {
        interrupted.store (true);
        std::signal (SIGINT, SIG_DFL);
    }

    void writeLine (std::FILE* stream, const juce::String& text)
    {
        // A progress bar redraws its line in place: no line break after it.
        const auto inPlace = text.startsWithChar ('\r');
        std::fputs (text.toRawUTF8(), stream);

        if (! inPlace)
            std::fputc ('\n', stream);

        std::fflush (stream);
    }
}

int main (int argc, char* argv[])
{
    std::signal (SIGINT, onInterrupt);

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    CatalogCommand::Io io;
    io.out = [] (const juce::String& text) { writeLine (stdout, text); };
    io.err = [] (const juce::String& text) { writeLine (stderr, text); };
    io.progressIsTerminal = isatty (STDERR_FILENO) != 0;
    io.cancelled = &interrupted;
    return CatalogCommand::run (arguments, io);
}
