#pragma once

#include <juce_core/juce_core.h>

/** What the appearance code looks at to decide whether a file changed: its
    modification time in milliseconds and its size, both 0 when it is not a file.
*/
struct FileStamp
{
    juce::int64 modified = 0;
    juce::int64 size = 0;
    bool exists = false;

    /** One status read. On Linux, JUCE 7's modification time has whole-second
        resolution, which would hide a second save within the same second that
        keeps the size; this reads the full resolution instead.
    */
    static FileStamp of (const juce::File& file);
};
