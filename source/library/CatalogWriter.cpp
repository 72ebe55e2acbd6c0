/*
 * Hands one job at a time from a calling thread to the writing thread through a shared slot:
 * write() fills pending and waits on changed until run() posts result. Once stopping is set,
 * write() runs its job on its own thread, either at once or after taking back a job the writing
 * thread never picked up.
 */
#include "library/CatalogWriter.h"

CatalogWriter::CatalogWriter()
    : juce::Thread ("Catalog writer")
{
    startThread (juce::Thread::Priority::normal);
}

CatalogWriter::~CatalogWriter()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    changed.notify_all();
    stopThread (-1);
}

juce::String CatalogWriter::write (std::function<juce::String()> job)
{
    std::unique_lock<std::mutex> guard (lock);

    if (stopping)
        return job();

    pending = std::move (job);
    result.reset();
    changed.notify_all();
    changed.wait (guard, [this] { return result.has_value() || (stopping && pending != nullptr); });

    // Stopped before the job was taken: it runs here instead, so no result is lost.
    if (! result.has_value())
    {
        auto job = std::move (pending);
        pending = nullptr;
        guard.unlock();
        return job();
    }

    return *result;
}

void CatalogWriter::run()
{
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        // With stopping set and nothing pending the thread ends; a job already taken still
        // finishes and posts its result first.
        changed.wait (guard, [this] { return pending != nullptr || stopping; });

        if (pending == nullptr)
            return;

        auto job = std::move (pending);
        pending = nullptr;
        guard.unlock();
        auto error = job();
        guard.lock();
        result = std::move (error);
        changed.notify_all();
    }
}
