#include "capture/ProcessTree.h"

bool ProcessTree::contains (int root, int process)
{
    if (root <= 0 || process <= 0)
        return false;

    // Parent links end at process 1 (or 0 above it); the bound guards against
    // a cycle seen through processes that end and have their ids reused mid-walk.
    for (int steps = 0; steps < 4096 && process > 0; ++steps)
    {
        if (process == root)
            return true;

        const auto stat = juce::File ("/proc/" + juce::String (process) + "/stat").loadFileAsString();
        const auto parent = parentFromStat (stat);

        if (! parent.has_value() || *parent == process)
            return false;

        process = *parent;
    }

    return false;
}

juce::StringArray ProcessTree::fieldsOfStat (const juce::String& statText)
{
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so
    // the fields are counted from the last closing parenthesis.
    const auto close = statText.lastIndexOfChar (')');

    if (close < 0)
        return {};

    return juce::StringArray::fromTokens (statText.substring (close + 1).trim(), " ", {});
}

std::optional<int> ProcessTree::parentFromStat (const juce::String& statText)
{
    const auto fields = fieldsOfStat (statText);

    if (fields.size() < 2 || ! fields[1].containsOnly ("0123456789"))
        return std::nullopt;

    return fields[1].getIntValue();
}

std::optional<juce::uint64> ProcessTree::startTime (int process)
{
    if (process <= 0)
        return std::nullopt;

    return startTimeFromStat (juce::File ("/proc/" + juce::String (process) + "/stat").loadFileAsString());
}

std::optional<juce::uint64> ProcessTree::startTimeFromStat (const juce::String& statText)
{
    // The state is the first field after the name, the start time the twentieth.
    constexpr int startTimeField = 19;
    const auto fields = fieldsOfStat (statText);

    if (fields.size() <= startTimeField || fields[0] == "Z" || fields[0] == "X"
        || ! fields[startTimeField].containsOnly ("0123456789") || fields[startTimeField].isEmpty())
        return std::nullopt;

    return static_cast<juce::uint64> (fields[startTimeField].getLargeIntValue());
}
