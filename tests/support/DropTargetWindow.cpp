/*
 * Runs a helper program that shows a drop-target window and reports on its standard output, one
 * line per event. A reader thread collects the lines under the lock, and the query methods scan
 * them. A "ready" line gives four numbers for the window's place, an "over" line means a drag is
 * over it, and "uri" lines report drops.
 */
#include "support/DropTargetWindow.h"

#include "support/BrowserTestSupport.h"

namespace testing_support
{
    DropTargetWindow::DropTargetWindow (const juce::String& program, juce::Point<int> position)
    {
        process.start (juce::StringArray { program, juce::String (position.x), juce::String (position.y) },
                       juce::ChildProcess::wantStdOut);

        reader = std::thread ([this]
        {
            // One byte at a time: the child's pipe is read with fread, which
            // would wait for a whole buffer.
            juce::MemoryOutputStream line;
            char byte = 0;

            // The loop ends when a read no longer returns a byte, as when the child exits. A last
            // line without a newline is never stored.
            while (process.readProcessOutput (&byte, 1) == 1)
            {
                if (byte != '\n')
                {
                    line.writeByte (byte);
                    continue;
                }

                const juce::ScopedLock sl (lock);
                lines.add (line.toUTF8());
                line.reset();
            }
        });
    }

    DropTargetWindow::~DropTargetWindow()
    {
        // Killing first ends the child's output, so the reader's blocking read returns. Joining
        // first could wait as long as the child runs.
        process.kill();

        if (reader.joinable())
            reader.join();
    }

    juce::Rectangle<int> DropTargetWindow::waitUntilShown (int timeoutMilliseconds)
    {
        juce::String ready;

        runUntil ([&]
        {
            const juce::ScopedLock sl (lock);

            for (const auto& line : lines)
                if (line.startsWith ("ready "))
                    ready = line;

            return ready.isNotEmpty();
        }, timeoutMilliseconds);

        // The last ready line wins. A timeout leaves ready empty, which gives no tokens and so an
        // empty rectangle. The numbers are taken as x, y, width, height.
        const auto numbers = juce::StringArray::fromTokens (ready.fromFirstOccurrenceOf ("ready ", false, false), " ", {});

        if (numbers.size() != 4)
            return {};

        return { numbers[0].getIntValue(), numbers[1].getIntValue(), numbers[2].getIntValue(), numbers[3].getIntValue() };
    }

    bool DropTargetWindow::dragIsOver() const
    {
        const juce::ScopedLock sl (lock);
        return lines.contains ("over");
    }

    juce::StringArray DropTargetWindow::droppedUris() const
    {
        const juce::ScopedLock sl (lock);
        juce::StringArray uris;

        for (const auto& line : lines)
            if (line.startsWith ("uri "))
                uris.add (line.fromFirstOccurrenceOf ("uri ", false, false));

        return uris;
    }
}
