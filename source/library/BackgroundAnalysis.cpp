#include "library/BackgroundAnalysis.h"

#include "analysis/SoundAnalyser.h"
#include "library/AnalysisStore.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    // A stage of one analysis is the longest the thread can take to notice a stop.
    constexpr int stopTimeoutMs = 20000;

    template <typename Container>
    void pushUnique (Container& queue, const juce::File& item)
    {
        if (std::find (queue.begin(), queue.end(), item) == queue.end())
            queue.push_back (item);
    }
}

BackgroundAnalysis::BackgroundAnalysis()
    : juce::Thread ("Sound analysis")
{
    startThread (juce::Thread::Priority::background);
}

BackgroundAnalysis::~BackgroundAnalysis()
{
    signalThreadShouldExit();
    wake.signal();
    stopThread (stopTimeoutMs);
}

void BackgroundAnalysis::analyseFolder (const juce::File& folder)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        pushUnique (folders, folder);
    }

    wake.signal();
}

void BackgroundAnalysis::analyseFile (const juce::File& wavFile)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        pushUnique (files, wavFile);
    }

    wake.signal();
}

bool BackgroundAnalysis::isIdle() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return ! busy && files.empty() && folders.empty();
}

bool BackgroundAnalysis::takeNext (juce::File& file, juce::File& folder)
{
    const std::lock_guard<std::mutex> guard (lock);
    busy = false;

    if (! files.empty())
    {
        file = files.front();
        files.pop_front();
    }
    else if (! folders.empty())
    {
        folder = folders.front();
        folders.pop_front();
    }
    else
    {
        return false;
    }

    busy = true;
    return true;
}

void BackgroundAnalysis::run()
{
    // Below every other thread of the host's process in the scheduler's eyes too:
    // a library being analysed must not cost the audio or the user's clicks.
    setpriority (PRIO_PROCESS, static_cast<id_t> (syscall (SYS_gettid)), 15);

    while (! threadShouldExit())
    {
        juce::File file;
        juce::File folder;

        if (! takeNext (file, folder))
        {
            wake.wait (-1);
            continue;
        }

        if (file != juce::File())
        {
            analyseOne (file);
        }
        else if (analysePendingOf (folder))
        {
            // More remains: back in line behind whatever else is queued.
            analyseFolder (folder);
        }
    }

    const std::lock_guard<std::mutex> guard (lock);
    busy = false;
}

bool BackgroundAnalysis::analyseOne (const juce::File& wavFile)
{
    juce::String error;
    const auto analysis = SoundAnalyser::analyseFile (wavFile, error, [this] { return threadShouldExit(); });

    if (threadShouldExit())
        return false;

    // Written at ordinary priority: this thread, kept waiting by the scheduler
    // while it held the write lock, held up takes filed meanwhile.
    return writer.write ([&wavFile, &analysis]
    {
        SampleCatalog catalog (wavFile.getParentDirectory());

        if (const auto problem = AnalysisStore::prepare (catalog); problem.isNotEmpty())
            return problem;

        if (analysis)
            return AnalysisStore::store (catalog, wavFile.getFullPathName(), *analysis);

        return AnalysisStore::storeUnreadable (catalog, wavFile.getFullPathName());
    }).isEmpty();
}

bool BackgroundAnalysis::analysePendingOf (const juce::File& folder)
{
    std::vector<juce::String> pending;

    // Opening a catalog makes one: a folder that has none has nothing to analyse.
    if (! folder.getChildFile (SampleCatalog::databaseFileName).existsAsFile())
        return false;

    {
        // The connection is closed again before any audio is read.
        SampleCatalog catalog (folder);
        juce::String error;

        if (AnalysisStore::prepare (catalog).isNotEmpty())
            return false;

        pending = AnalysisStore::pendingPaths (catalog, samplesPerVisit, error);

        if (error.isNotEmpty())
            return false;
    }

    int stored = 0;

    for (const auto& path : pending)
    {
        if (threadShouldExit())
            return false;

        if (analyseOne (juce::File (path)))
            ++stored;
    }

    // A visit that found a full batch may have left more behind; one that could
    // store nothing (a read-only folder) would only find the same batch again.
    return stored > 0 && static_cast<int> (pending.size()) == samplesPerVisit;
}
