#include "library/PendingCatalogRows.h"

#include "library/SampleCatalog.h"

#include "core/FilePaths.h"
#include "core/TextFiles.h"

#include <cmath>

namespace
{
    // A lock held past the busy timeout is held by a writer the machine keeps
    // waiting, or by a long job (an index build): the first tries come soon,
    // later ones less often, so a long job is not kept busy answering them.
    constexpr double firstRetryMs = 20.0, longestRetryMs = 1000.0;

    // Only the thread's current write can keep a quit waiting.
    constexpr int stopTimeoutMs = 10000;

    double nowMs()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    double retryDelayMs (int attempts)
    {
        return juce::jmin (longestRetryMs, firstRetryMs * std::pow (2.0, juce::jmin (attempts, 10)));
    }

    juce::File listOf (const juce::File& folder)
    {
        return FilePaths::child (folder, PendingCatalogRows::listFileName);
    }

    juce::StringArray namesIn (const juce::File& list)
    {
        juce::StringArray names;

        if (list.existsAsFile())
            list.readLines (names);

        names.removeEmptyStrings();
        return names;
    }

    /** Only a WAV file directly inside the folder: the list is a file anyone can write. */
    bool isWavName (const juce::String& name)
    {
        return name.isNotEmpty() && ! name.containsChar ('/') && name != "." && name != ".."
            && name.endsWithIgnoreCase (".wav");
    }
}

PendingCatalogRows::PendingCatalogRows()
    : juce::Thread ("Pending catalog rows")
{
}

PendingCatalogRows::~PendingCatalogRows()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    changed.notify_all();
    stopThread (stopTimeoutMs);
}

void PendingCatalogRows::file (const SampleMetadata& row, FailureReport reportFailure)
{
    queue (row, std::move (reportFailure));
}

bool PendingCatalogRows::replaceIfWaiting (const SampleMetadata& row, FailureReport reportFailure)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (writing != row.path && waiting.count (row.path) == 0)
            return false;
    }

    queue (row, std::move (reportFailure));
    return true;
}

void PendingCatalogRows::queue (const SampleMetadata& row, FailureReport reportFailure)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto& entry = waiting[row.path];
        entry.row = row;
        entry.reportFailure = std::move (reportFailure);
        entry.dueMs = nowMs() + retryDelayMs (entry.attempts);
        note (juce::File (row.path), true);
    }

    startThread (juce::Thread::Priority::normal);   // does nothing once it runs

    changed.notify_all();
}

void PendingCatalogRows::resumeFolder (const juce::File& folder)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (std::find (foldersToResume.begin(), foldersToResume.end(), folder) != foldersToResume.end())
            return;

        foldersToResume.push_back (folder);
    }

    startThread (juce::Thread::Priority::normal);   // does nothing once it runs

    changed.notify_all();
}

bool PendingCatalogRows::isIdle() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return waiting.empty() && writing.isEmpty() && foldersToResume.empty();
}

void PendingCatalogRows::run()
{
    std::unique_lock<std::mutex> guard (lock);

    while (! stopping)
    {
        if (! foldersToResume.empty())
        {
            // Left in line until its rows are queued, so that the rows never
            // look settled while its list is being read.
            const auto folder = foldersToResume.front();
            resumeFrom (folder, guard);
            foldersToResume.pop_front();
            continue;
        }

        if (waiting.empty())
        {
            changed.wait (guard, [this] { return stopping || ! waiting.empty() || ! foldersToResume.empty(); });
            continue;
        }

        writeOne (guard);
    }
}

void PendingCatalogRows::resumeFrom (const juce::File& folder, std::unique_lock<std::mutex>& guard)
{
    const auto list = listOf (folder);
    std::vector<SampleMetadata> rows;

    guard.unlock();

    for (const auto& name : namesIn (list))
    {
        const auto wavFile = FilePaths::child (folder, name);

        // A file gone since is no longer the catalog's business; its name is dropped below.
        if (isWavName (name) && wavFile.existsAsFile())
            rows.push_back (readSampleMetadata (wavFile));
    }

    guard.lock();

    juce::StringArray kept;

    for (auto& row : rows)
    {
        kept.add (juce::File (row.path).getFileName());

        // A row written in this run is newer than its sidecar's state when listed.
        if (waiting.count (row.path) == 0 && writing != row.path)
            waiting[row.path].row = std::move (row);
    }

    if (kept.isEmpty())
        list.deleteFile();
    else if (kept.size() != namesIn (list).size())
        replaceFileWithText (list, kept.joinIntoString ("\n") + "\n");
}

void PendingCatalogRows::writeOne (std::unique_lock<std::mutex>& guard)
{
    auto next = waiting.begin();

    for (auto candidate = waiting.begin(); candidate != waiting.end(); ++candidate)
        if (candidate->second.dueMs < next->second.dueMs)
            next = candidate;

    if (const auto untilDue = next->second.dueMs - nowMs(); untilDue > 0.0)
    {
        changed.wait_for (guard, std::chrono::microseconds (static_cast<juce::int64> (untilDue * 1000.0)));
        return;
    }

    auto entry = std::move (next->second);
    waiting.erase (next);
    writing = entry.row.path;
    guard.unlock();

    const auto wavFile = juce::File (entry.row.path);
    const auto result = writeSampleRow (wavFile.getParentDirectory(), entry.row);

    // Told before the row counts as done, so that whoever waits for the rows to
    // settle also finds the report made.
    if (! result.lockedOut && result.error.isNotEmpty() && entry.reportFailure != nullptr)
        entry.reportFailure (catalogUpdateFailure (result.error));

    guard.lock();
    writing.clear();

    if (result.lockedOut)
    {
        // A newer row of the same path, queued meanwhile, replaces this one.
        if (waiting.count (entry.row.path) == 0)
        {
            entry.dueMs = nowMs() + retryDelayMs (++entry.attempts);
            waiting.emplace (entry.row.path, std::move (entry));
        }

        return;
    }

    if (waiting.count (entry.row.path) == 0)
        note (wavFile, false);
}

// Called with the lock held, so that two rows of one folder never rewrite its
// list at once. Another process rewriting it at the same moment can drop a
// name; the row itself is still filed by that process while it runs.
void PendingCatalogRows::note (const juce::File& wavFile, bool isWaiting)
{
    const auto list = listOf (wavFile.getParentDirectory());
    const auto name = wavFile.getFileName();
    auto names = namesIn (list);

    if (names.contains (name) == isWaiting)
        return;

    if (isWaiting)
        names.add (name);
    else
        names.removeString (name);

    if (names.isEmpty())
        list.deleteFile();
    else
        replaceFileWithText (list, names.joinIntoString ("\n") + "\n");
}
