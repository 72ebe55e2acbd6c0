#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Which processes belong to the tree that a capture records: the root and
    every process descended from it, found by walking parent links in /proc.
*/
class ProcessTree
{
public:
    /** True when process is root or one of its descendants. A process that has
        ended, or cannot be read, belongs to no tree.
    */
    static bool contains (int root, int process);

    /** The parent process id in the text of /proc/<pid>/stat; nothing when the text is malformed. */
    static std::optional<int> parentFromStat (const juce::String& statText);

    /** When the process started, in clock ticks since boot; nothing when it has
        ended (a zombie has) or cannot be read. With its id it names one process
        for good: ids are reused, but not together with a start time.
    */
    static std::optional<juce::uint64> startTime (int process);

    /** The start time in the text of /proc/<pid>/stat; nothing when the text is
        malformed or tells of a process that has ended.
    */
    static std::optional<juce::uint64> startTimeFromStat (const juce::String& statText);

private:
    /** The fields after the process name, from the state on. */
    static juce::StringArray fieldsOfStat (const juce::String& statText);
};
