#pragma once

#include <juce_core/juce_core.h>

/** Holds a system-wide named lock for the life of the object, if it could be
    entered within the time-out; every exit path of the holder releases it.

    The lock is a file lock: it excludes other processes, not other holders in
    this process, which is enough because every settings change of a process
    runs on its message thread.
*/
class ScopedSettingsLock
{
public:
    ScopedSettingsLock (const juce::String& name, int timeoutMs)
        : lock (name), entered (lock.enter (timeoutMs))
    {
    }

    ~ScopedSettingsLock()
    {
        if (entered)
            lock.exit();
    }

    bool isEntered() const noexcept     { return entered; }

private:
    juce::InterProcessLock lock;
    const bool entered;

    JUCE_DECLARE_NON_COPYABLE (ScopedSettingsLock)
};
