#pragma once

#include "library/SampleMetadata.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

/** Rows that found their folder's catalog locked, filed again in the background
    until the catalog takes them.

    Another window or program may hold a catalog's write lock for longer than
    the busy timeout, most of all a writer that a busy machine keeps off the
    processor while it holds it. The sample's sidecar is written already, so
    the row is not lost, only late: it is tried again from a thread of ordinary
    priority, never from the message or audio thread. Each waiting row is also
    named in a small list beside the catalog, so that one left waiting by a quit
    or a crash is filed on the folder's next use (resumeFolder).

    Shared through juce::SharedResourcePointer; the thread starts with the first
    row and rows keep waiting only while some owner holds the object.
*/
class PendingCatalogRows : private juce::Thread
{
public:
    /** Told, on the writing thread, the message for a row that met an error
        other than the lock when it was tried again.
    */
    using FailureReport = std::function<void (const juce::String& message)>;

    PendingCatalogRows();
    ~PendingCatalogRows() override;

    /** Files the row in the background, behind any row of the same path still waiting. */
    void file (const SampleMetadata& row, FailureReport reportFailure = {});

    /** When a row of the same path is waiting or being written, puts this one in
        its place (so rows of one path land in the order they were written) and
        returns true; else does nothing.
    */
    bool replaceIfWaiting (const SampleMetadata& row, FailureReport reportFailure = {});

    /** Files again, from their sidecars, the rows that the folder's list says an
        earlier run left waiting. Reads nothing on the caller's thread.
    */
    void resumeFolder (const juce::File& folder);

    /** True when no row waits and none is being written. */
    bool isIdle() const;

    /** The list, beside the catalog, of the folder's rows still waiting. */
    static constexpr const char* listFileName = "korvid-library.pending";

    PendingCatalogRows (const PendingCatalogRows&) = delete;
    PendingCatalogRows& operator= (const PendingCatalogRows&) = delete;

private:
    struct Waiting
    {
        SampleMetadata row;
        FailureReport reportFailure;
        int attempts = 0;
        double dueMs = 0.0;
    };

    void run() override;
    void queue (const SampleMetadata& row, FailureReport reportFailure);
    void resumeFrom (const juce::File& folder, std::unique_lock<std::mutex>& guard);
    void writeOne (std::unique_lock<std::mutex>& guard);
    void note (const juce::File& wavFile, bool waiting);

    mutable std::mutex lock;
    std::condition_variable changed;
    std::map<juce::String, Waiting> waiting;   // by the WAV file's path
    std::deque<juce::File> foldersToResume;
    juce::String writing;
    bool stopping = false;
};
