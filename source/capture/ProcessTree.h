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
};
