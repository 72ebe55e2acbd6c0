#pragma once

#include "capture/CaptureClient.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CaptureEvent;
class WavStreamWriter;

/** The smallest and largest sample of each channel over a run of frames
    (256 in the live feed), each sample taken as its 16-bit value / 32768.
*/
struct PeakBlock
{
    float minL = 0.0f, minR = 0.0f, maxL = 0.0f, maxR = 0.0f;
};

/** How a capture run ended: the finished file, or the text of its failure. */
struct CaptureResult
{
    juce::File file;        // empty when the run failed
    juce::String error;     // empty on success
    bool silent = false;    // succeeded, but no packet ever rose above 0.0001
    juce::String note;      // why a take that succeeded ended before it was asked to
};

/** Records what the browser's process tree plays, and nothing else, into a
    16-bit stereo 48 kHz WAV file, one run at a time on a thread of its own.

    The message thread starts a run, asks it to stop and polls the atomics, the
    status text, the live peak feed and, once the run has ended, its result.
    The capture thread shares only those with it: the atomics, the status lock
    (status text and result slot) and the peaks lock (the live peak blocks),
    never both locks at once. Its packet loop allocates nothing.
*/
class BrowserCapture
{
public:
    /** Captures through the platform's own audio service. */
    BrowserCapture();

    /** Captures through the clients that the factory makes, one per run. */
    explicit BrowserCapture (CaptureClientFactory clientFactory);

    /** Asks a run to stop and waits for its thread. */
    ~BrowserCapture();

    BrowserCapture (const BrowserCapture&) = delete;
    BrowserCapture& operator= (const BrowserCapture&) = delete;

    /** Starts a run that captures the process tree of processId into destination,
        writing at most maxFrames frames (taken as 1 to 5,760,000). Returns false,
        changing nothing, when processId is 0 or a run is active; also false when
        no thread could be started.
    */
    bool start (std::uint32_t processId, const juce::File& destination, juce::int64 maxFrames);

    /** The sink that the browser's processes play into, recorded whole by the
        runs that start from now on; empty (the default) when the browser has
        no output of its own, and each of its streams is recorded wherever it plays.
    */
    void setBrowserSink (const juce::String& sinkName)  { browserSink = sinkName.toStdString(); }

    /** Asks the active run to end; never blocks. */
    void requestStop() noexcept                 { stopRequested = true; }

    bool isRunning() const noexcept             { return running.load(); }
    bool isRecording() const noexcept           { return recording.load(); }
    std::uint64_t framesWritten() const noexcept { return framesWrittenCount.load(); }
    float level() const noexcept                { return levelValue.load(); }

    juce::String statusText() const;

    /** The complete peak blocks of the current run, then the one in progress. */
    std::vector<PeakBlock> copyLivePeaks() const;

    /** The result of the last run, once; nothing while it runs or once taken. */
    std::optional<CaptureResult> takeResult();

    static constexpr int framesPerPeakBlock = 256;
    static constexpr juce::int64 frameLimit = 5760000;

private:
    /** What one run records, and where to. */
    struct RunTarget
    {
        std::uint32_t processId = 0;
        std::string browserSink;
        juce::File destination;
        std::uint64_t limit = 1;
    };

    void run (const RunTarget& target);
    CaptureResult capture (CaptureClient& client, CaptureEvent& event, const RunTarget& target);
    /** How the capture loop ended. */
    struct LoopEnd
    {
        bool heard = false;          // a packet rose above 0.0001
        bool serviceEnded = false;   // the audio service went away
    };

    LoopEnd captureLoop (CaptureClient& client, CaptureEvent& event, WavStreamWriter& writer, std::uint64_t limit);
    void feedPeaks (const std::int16_t* samples, std::uint32_t frames, bool silent);
    void setStatus (const juce::String& text);

    CaptureClientFactory clientFactory;
    std::string browserSink;   // message thread only; each run takes a copy

    mutable std::mutex peaksLock;
    std::vector<PeakBlock> livePeaks;
    PeakBlock blockInProgress;
    std::int32_t blockFrames = 0;

    std::thread thread;

    std::atomic<bool> running { false };
    std::atomic<bool> recording { false };
    std::atomic<bool> stopRequested { false };
    std::atomic<std::uint64_t> framesWrittenCount { 0 };
    std::atomic<float> levelValue { 0.0f };

    mutable std::mutex statusLock;
    juce::String status { "Ready to capture browser audio" };
    std::optional<CaptureResult> resultSlot;
};
