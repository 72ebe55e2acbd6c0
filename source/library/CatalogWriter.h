#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

/** Runs a low-priority thread's catalog writes on a thread of ordinary priority,
    one at a time, while the caller waits for each.

    A write holds the catalog's write lock for a few milliseconds of work; but a
    thread the scheduler keeps waiting (as it does a background thread on a busy
    machine) holds it for as long as it waits, and every take filed meanwhile
    waits with it, past the busy timeout. Written from here, the lock is held for
    the work alone.
*/
class CatalogWriter : private juce::Thread
{
public:
    /** Starts the writing thread at the priority of the calling thread. */
    CatalogWriter();
    ~CatalogWriter() override;

    /** Runs the write on the writing thread and returns its error text. */
    juce::String write (std::function<juce::String()> job);

    CatalogWriter (const CatalogWriter&) = delete;
    CatalogWriter& operator= (const CatalogWriter&) = delete;

private:
    void run() override;

    std::mutex lock;
    std::condition_variable changed;
    std::function<juce::String()> pending;
    std::optional<juce::String> result;
    bool stopping = false;
};
