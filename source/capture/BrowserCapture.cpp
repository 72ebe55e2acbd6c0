/*
 * Runs one browser-audio capture at a time on a thread of its own. start resets the shared
 * counters, the peak feed and the result slot, then launches run, which makes a client and hands
 * it to capture. capture takes the client through its fixed set-up order and streams packets
 * through captureLoop into a partial WAV, which is renamed onto the destination only once
 * finalized. Each packet feeds both the writer and feedPeaks, whose blocks the message thread
 * copies under peaksLock; status text and the final result pass under statusLock.
 */
#include "capture/BrowserCapture.h"

#include "capture/CaptureEvent.h"
#include "capture/WavStreamWriter.h"
#include "core/PlatformTexts.h"

#include <chrono>
#include <pthread.h>
#include <stdexcept>
#include <system_error>

namespace
{
    // Used for failures that carry no status code; run catches the exception and its text becomes
    // the run's error and status.
    [[noreturn]] void fail (const char* text)
    {
        throw std::runtime_error (text);
    }

    // A failed status becomes an exception naming the step and the code in hex, e.g. step "Open
    // capture stream" with code 31 gives "Open capture stream (0x1f)".
    void check (CaptureStatus status, const char* step)
    {
        if (! status.ok)
            throw std::runtime_error ((juce::String (step) + " (0x" + juce::String::toHexString (static_cast<juce::int64> (status.code)) + ")").toStdString());
    }

    /** The largest magnitude of the packet's samples / 32768, in one pass, four samples at a time. */
    float packetPeak (const std::int16_t* samples, std::uint32_t frames) noexcept
    {
        // Two interleaved samples per stereo frame, so 480 frames give 960 samples.
        const auto count = static_cast<std::size_t> (frames) * 2;
        // Four separate maxima let each pass compare four samples; they are merged at the end.
        int m0 = 0, m1 = 0, m2 = 0, m3 = 0;
        std::size_t i = 0;

        for (; i + 4 <= count; i += 4)
        {
            // Widening to int before abs lets -32768 become 32768 without overflow, so a
            // full-scale packet peaks at exactly 1.0.
            m0 = std::max (m0, std::abs (static_cast<int> (samples[i])));
            m1 = std::max (m1, std::abs (static_cast<int> (samples[i + 1])));
            m2 = std::max (m2, std::abs (static_cast<int> (samples[i + 2])));
            m3 = std::max (m3, std::abs (static_cast<int> (samples[i + 3])));
        }

        // count is always even, so this picks up the last two samples when frames is odd.
        for (; i < count; ++i)
            m0 = std::max (m0, std::abs (static_cast<int> (samples[i])));

        return static_cast<float> (std::max (std::max (m0, m1), std::max (m2, m3))) / 32768.0f;
    }

    // 1,800,000,000,000 ns is 1800 s, so a run ends after half an hour even if the frame limit is
    // not reached.
    constexpr auto runTimeLimit = std::chrono::nanoseconds (1'800'000'000'000);
    constexpr auto headerUpdateInterval = std::chrono::seconds (1);
    // Activation is awaited in 101 slices of 100 ms, about 10.1 s in all, so a stop request is
    // noticed within one slice.
    constexpr int activationSliceMs = 100;
    constexpr int activationSlices = 101;
    // Bounds each wait for a packet, so the loop rechecks stop and the time limit at least every
    // 50 ms even when no audio arrives.
    constexpr int packetWaitMs = 50;
}

BrowserCapture::BrowserCapture()
    : BrowserCapture (createPlatformCaptureClient)
{
}

BrowserCapture::BrowserCapture (CaptureClientFactory factory)
    : clientFactory (std::move (factory))
{
}

// Stop is set before joining, so a running loop leaves at its next check instead of running on to
// its limit.
BrowserCapture::~BrowserCapture()
{
    stopRequested = true;

    if (thread.joinable())
        thread.join();
}

bool BrowserCapture::start (std::uint32_t processId, const juce::File& destination, juce::int64 maxFrames)
{
    if (processId == 0)
        return false;

    // exchange both tests and claims the run in one step; a caller that sees true leaves
    // everything as it was.
    if (running.exchange (true))
        return false;

    // A run that has ended still leaves a joinable thread, which must be joined before the
    // std::thread is assigned again, since assigning over a joinable thread terminates the
    // program.
    if (thread.joinable())
        thread.join();

    stopRequested = false;
    recording = false;
    framesWrittenCount = 0;
    levelValue = 0.0f;

    // maxFrames 0 becomes 1, and 10,000,000 becomes 5,760,000, which reserves 5,760,000 / 256 + 1
    // = 22,501 blocks below.
    const auto limit = juce::jlimit<juce::int64> (1, frameLimit, maxFrames);

    {
        const std::lock_guard<std::mutex> lock (peaksLock);
        livePeaks.clear();
        // Room for every block the run can make, so the capture loop never grows the vector.
        livePeaks.reserve (static_cast<std::size_t> (limit / framesPerPeakBlock + 1));
        // The new run's first block holds only its own frames.
        blockInProgress = {};
        blockFrames = 0;
    }

    {
        const std::lock_guard<std::mutex> lock (statusLock);
        // takeResult returns nothing until this run stores its own result.
        resultSlot.reset();
        status = "Preparing browser capture...";
    }

    try
    {
        // The target is captured by value, so the run keeps its own sink name and destination
        // while the message thread may change browserSink.
        thread = std::thread ([this, target = RunTarget { processId, browserSink, destination, static_cast<std::uint64_t> (limit) }]
                              { run (target); });
    }
    catch (const std::system_error&)
    {
        // Gives back the claim taken by exchange, so a later start can try again.
        running = false;
        setStatus ("Could not start capture thread");
        return false;
    }

    return true;
}

juce::String BrowserCapture::statusText() const
{
    const std::lock_guard<std::mutex> lock (statusLock);
    return status;
}

std::vector<PeakBlock> BrowserCapture::copyLivePeaks() const
{
    const std::lock_guard<std::mutex> lock (peaksLock);
    std::vector<PeakBlock> copy;
    copy.reserve (livePeaks.size() + 1);
    copy = livePeaks;

    // The block in progress is appended only when it holds frames, so just after a block completes
    // the copy ends at the last full block.
    if (blockFrames > 0)
        copy.push_back (blockInProgress);

    return copy;
}

std::optional<CaptureResult> BrowserCapture::takeResult()
{
    const std::lock_guard<std::mutex> lock (statusLock);
    // Moving out of an optional leaves it engaged with a moved-from value, so the reset is what
    // makes a second call return nothing.
    auto result = std::move (resultSlot);
    resultSlot.reset();
    return result;
}

void BrowserCapture::setStatus (const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (statusLock);
    status = text;
}

void BrowserCapture::run (const RunTarget& target)
{
    pthread_setname_np (pthread_self(), "korvid capture");

    CaptureResult result;

    try
    {
        // Declared before the client, so the event outlives everything that may signal it.
        CaptureEvent event;
        auto client = clientFactory();

        // A factory that makes no client fails the run the same way a failed activation would,
        // with the activation step as its text.
        if (client == nullptr)
            check (CaptureStatus::failure (0x80004005u), platformTexts.captureActivateStep);

        result = capture (*client, event, target);
    }
    catch (const std::exception& e)
    {
        // Drops any fields set before the failure, so a failed result carries only its error text
        // and an empty file.
        result = {};
        result.error = e.what();
        setStatus (result.error);
    }

    // Reset on every way out, so the meters stop showing a run that has ended.
    recording = false;
    levelValue = 0.0f;

    {
        const std::lock_guard<std::mutex> lock (statusLock);
        resultSlot = std::move (result);
    }

    // Last of all: whoever sees the run ended finds its result stored.
    running = false;
}

CaptureResult BrowserCapture::capture (CaptureClient& client, CaptureEvent& event, const RunTarget& target)
{
    const auto& destination = target.destination;

    check (client.initializeThread(), "Initialize capture thread");
    // Audio goes to the partial file first; the destination appears only once the WAV is finalized
    // and moved.
    const auto partial = WavStreamWriter::partialFileFor (destination);

    check (client.activate (target.processId, target.browserSink), platformTexts.captureActivateStep);

    // The condition waits one slice for the activation; the body runs only while it is still
    // pending.
    for (int slices = 0; ! client.waitForActivation (activationSliceMs);)
    {
        if (stopRequested)
            fail ("Capture cancelled");

        if (++slices >= activationSlices)
            fail (platformTexts.captureActivationTimedOut);
    }

    // waitForActivation only reports that the activation finished, either way; this reads whether
    // it succeeded.
    check (client.activationResult(), "Activate process audio");
    check (client.initializeFormat(), "Initialize stereo loopback");

    if (! event.create())
        fail (platformTexts.captureEventFailed);

    check (client.setEvent (event), "Set capture event");
    check (client.openStream(), "Open capture stream");

    WavStreamWriter writer;
    writer.open (partial);

    // A stop that arrived during set-up ends the run before the stream starts.
    if (stopRequested)
        fail ("Capture cancelled");

    check (client.start(), "Start browser capture");
    recording = true;
    setStatus ("Recording this browser | 48 kHz stereo");

    auto end = captureLoop (client, event, writer, target.limit);

    recording = false;
    setStatus ("Finalizing WAV...");

    // A service that has gone has nothing left to stop.
    if (! end.serviceEnded)
    {
        const auto stopped = client.stop();
        end.serviceEnded = stopped.serviceEnded;

        // A stop that reports the service ended is not an error; it is recorded instead, and the
        // take is still saved.
        if (! stopped.serviceEnded)
            check (stopped, "Stop capture");
    }

    writer.finalize();

    // Fewer than 4 bytes means not one 16-bit stereo frame was written, so the partial file is
    // never moved onto the destination.
    if (writer.dataBytes() < 4)
        fail (end.serviceEnded ? platformTexts.captureServiceEnded : "No browser audio arrived. Start media playback before recording.");

    if (! WavStreamWriter::moveOntoDestination (partial, destination))
        fail ("Could not finalize recording filename");

    // A take cut short by the audio service keeps what it recorded, and says why it is short.
    const juce::String note (end.serviceEnded ? platformTexts.captureServiceEnded : "");
    setStatus (note.isNotEmpty() ? note
                                 : juce::String (end.heard ? "Capture saved" : "Saved silence | check media playback and browser volume"));
    // silent is set when no packet rose above the threshold; the error field stays empty on
    // success.
    return { destination, {}, ! end.heard, note };
}

BrowserCapture::LoopEnd BrowserCapture::captureLoop (CaptureClient& client, CaptureEvent& event, WavStreamWriter& writer,
                                                     std::uint64_t limit)
{
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    auto headerUpdated = began;
    std::uint64_t written = 0;
    LoopEnd end;
    auto& heard = end.heard;

    // written counts frames, not bytes; limit has already been clamped to the range 1 to
    // 5,760,000.
    while (! stopRequested && written < limit)
    {
        const auto now = Clock::now();

        if (now - began >= runTimeLimit)
            break;

        // A process killed mid-run then leaves a file that covers all but its last second.
        if (now - headerUpdated >= headerUpdateInterval)
        {
            writer.updateHeader();
            headerUpdated = now;
        }

        // The result is not needed: after a timeout or a signal the loop asks for the next packet
        // size either way, and it is 0 when nothing waits.
        event.wait (packetWaitMs);

        std::uint32_t packetFrames = 0;
        const auto size = client.nextPacketSize (packetFrames);

        // The service has gone, so the loop ends without an error, and capture then skips stop and
        // saves what was written.
        if (size.serviceEnded)
        {
            end.serviceEnded = true;
            return end;
        }

        check (size, "Read capture packet");

        while (packetFrames != 0 && ! stopRequested)
        {
            const std::int16_t* data = nullptr;
            std::uint32_t frames = 0;
            auto silent = false;
            check (client.getPacket (data, frames, silent), "Read browser samples");
            // A null data pointer is taken as silence, so neither packetPeak nor feedPeaks reads
            // through it.
            silent = silent || data == nullptr;

            const auto peak = silent ? 0.0f : packetPeak (data, frames);
            // Frames past the limit are not kept: with 100 frames left and a 480-frame packet,
            // keep is 100, yet all 480 are released below.
            const auto keep = static_cast<std::uint32_t> (std::min<std::uint64_t> (limit - written, frames));

            if (keep > 0)
            {
                try
                {
                    writer.appendFrames (data, keep, silent);
                }
                catch (const std::exception&)
                {
                    // The packet is handed back before the exception is rethrown, so the client is
                    // not left holding it.
                    client.releasePacket (frames);
                    throw;
                }

                feedPeaks (data, keep, silent);
            }

            check (client.releasePacket (frames), "Release capture packet");

            // 0.0001 lies between 3/32768 and 4/32768, so a packet counts as heard once any sample
            // reaches magnitude 4.
            if (peak > 0.0001f)
                heard = true;

            // Taken from the writer's byte count at four bytes per frame, so the counter matches
            // what the file holds.
            written = writer.dataBytes() / 4u;
            levelValue = peak;
            framesWrittenCount = written;

            // Reaching the limit returns at once and leaves later packets unread; capture then
            // stops the client.
            if (written >= limit)
                return end;

            // The packets from before a service that has gone are all read: the next wait ends the loop.
            const auto next = client.nextPacketSize (packetFrames);

            if (! next.serviceEnded)
                check (next, "Read next capture packet");
        }
    }

    return end;
}

void BrowserCapture::feedPeaks (const std::int16_t* samples, std::uint32_t frames, bool silent)
{
    // The lock is held for the whole packet, so a copy never sees a block that is half updated.
    const std::lock_guard<std::mutex> lock (peaksLock);
    auto& block = blockInProgress;

    for (std::uint32_t i = 0; i < frames; ++i)
    {
        // Blocks start at zero, so a block's minima never rise above 0 and its maxima never fall
        // below 0; silent frames count towards the 256 but leave the extremes unchanged.
        const auto l = silent ? 0.0f : static_cast<float> (samples[2 * i]) / 32768.0f;
        const auto r = silent ? 0.0f : static_cast<float> (samples[2 * i + 1]) / 32768.0f;
        block.minL = std::min (block.minL, l);
        block.maxL = std::max (block.maxL, l);
        block.minR = std::min (block.minR, r);
        block.maxR = std::max (block.maxR, r);

        // A block is appended every 256 frames; the capacity reserved in start keeps this
        // push_back from reallocating while a run stays within its limit.
        if (++blockFrames == framesPerPeakBlock)
        {
            livePeaks.push_back (block);
            block = {};
            blockFrames = 0;
        }
    }
}
