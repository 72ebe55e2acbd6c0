#pragma once

#include "library/CatalogWriter.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <mutex>

/** Analyses samples on one low-priority thread of the process, shared through
    juce::SharedResourcePointer by whoever files or indexes samples (every
    plugin instance, every library window): a folder of thousands of samples
    is worked through one sample at a time, each result written in one short
    statement, so searches and takes never wait for more than that write.

    What is pending comes from the catalog itself (samples without an analysis
    from the current analyser), so work cut short by a quit or a crash is
    found again the next time the folder is queued. Nothing here runs on, or
    waits for, the message thread; queuing only takes a lock.
*/
class BackgroundAnalysis : private juce::Thread
{
public:
    BackgroundAnalysis();
    ~BackgroundAnalysis() override;

    /** Analyses every sample of the folder's catalog that is still pending. */
    void analyseFolder (const juce::File& folder);

    /** Analyses one file now filed in its folder's catalog, even when it has an
        analysis already (a file written again under the same name). Files go
        before folders, so a new take is analysed first.
    */
    void analyseFile (const juce::File& wavFile);

    /** True when nothing is queued or running. */
    bool isIdle() const;

    BackgroundAnalysis (const BackgroundAnalysis&) = delete;
    BackgroundAnalysis& operator= (const BackgroundAnalysis&) = delete;

private:
    void run() override;
    bool takeNext (juce::File& file, juce::File& folder);
    bool analyseOne (const juce::File& wavFile);
    bool analysePendingOf (const juce::File& folder);

    CatalogWriter writer;
    mutable std::mutex lock;
    std::deque<juce::File> files;
    std::deque<juce::File> folders;
    bool busy = false;
    juce::WaitableEvent wake;

    static constexpr int samplesPerVisit = 8;   // then other folders and new files get their turn
};
