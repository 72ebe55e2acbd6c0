/*
 * Stands in for a capture client whose behaviour a test scripts. The test sets fields on a
 * FakeCaptureScript and queues FakePackets; factory gives the capture code clients that all refer
 * to that same script. Each client call succeeds unless the script's failingStep names that step.
 * Packets move one at a time from the script's queue into the client's current packet in
 * nextPacketSize, are read by getPacket and are dropped by releasePacket. The queue, the event
 * pointer, the started flag and the last sink are shared across threads under the script's mutex,
 * while the counters are atomics.
 */
#include "support/FakeCaptureClient.h"

#include "capture/CaptureEvent.h"

#include <thread>

namespace testing_support
{
    FakePacket FakePacket::audio (std::vector<std::int16_t> samples)
    {
        FakePacket p;
        // Samples are interleaved stereo, so frames are half the count: four samples give two
        // frames.
        p.frames = static_cast<std::uint32_t> (samples.size() / 2);
        p.samples = std::move (samples);
        return p;
    }

    FakePacket FakePacket::silence (std::uint32_t frames)
    {
        FakePacket p;
        p.frames = frames;
        p.silent = true;
        // Unlike nullData, the samples are not empty, so getPacket hands out a real pointer and
        // only the silent flag tells the reader to ignore it.
        p.samples.assign (static_cast<size_t> (frames) * 2, 12345);  // flagged silent: must not be read
        return p;
    }

    FakePacket FakePacket::nullData (std::uint32_t frames)
    {
        // With no samples, getPacket reports null data together with a nonzero frame count.
        FakePacket p;
        p.frames = frames;
        return p;
    }

    void FakeCaptureScript::pushPacket (FakePacket packet)
    {
        const std::lock_guard<std::mutex> guard (lock);
        packets.push_back (std::move (packet));

        // Before start() nothing is signalled here; start() itself signals if packets are already
        // waiting.
        if (started && event != nullptr)
            event->signal();
    }

    void FakeCaptureScript::clearPackets()
    {
        const std::lock_guard<std::mutex> guard (lock);
        packets.clear();
    }

    CaptureClientFactory FakeCaptureScript::factory()
    {
        // The script outlives the capture object in every test.
        return [this] { return std::make_unique<FakeCaptureClient> (*this); };
    }

    FakeCaptureClient::FakeCaptureClient (FakeCaptureScript& s)
        : script (s)
    {
    }

    FakeCaptureClient::~FakeCaptureClient()
    {
        {
            // Once the client is gone, a later pushPacket no longer signals the event this client
            // was given.
            const std::lock_guard<std::mutex> guard (script.lock);
            script.event = nullptr;
            script.started = false;
        }

        ++script.clientsDestroyed;
    }

    CaptureStatus FakeCaptureClient::outcome (CaptureStep step) const
    {
        // An empty failingStep matches no step.
        if (script.failingStep == step)
            return CaptureStatus::failure (script.failureCode);

        return CaptureStatus::success();
    }

    std::string FakeCaptureScript::activatedSink() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return lastSink;
    }

    CaptureStatus FakeCaptureClient::activate (std::uint32_t, const std::string& browserSink)
    {
        {
            const std::lock_guard<std::mutex> guard (script.lock);
            script.lastSink = browserSink;
        }

        return outcome (CaptureStep::activate);
    }

    bool FakeCaptureClient::waitForActivation (int milliseconds)
    {
        ++script.activationWaits;
        script.lastActivationWaitMs = milliseconds;

        // A completing activation returns at once; a failing one returns false, after sleeping the
        // whole slice only if activationWaitsTakeTime is set.
        if (script.activationCompletes)
            return true;

        if (script.activationWaitsTakeTime)
            std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));

        return false;
    }

    CaptureStatus FakeCaptureClient::setEvent (CaptureEvent& e)
    {
        const std::lock_guard<std::mutex> guard (script.lock);
        script.event = &e;
        return outcome (CaptureStep::setEvent);
    }

    CaptureStatus FakeCaptureClient::start()
    {
        const std::lock_guard<std::mutex> guard (script.lock);
        script.started = true;

        // Packets pushed before the start wake the reader now.
        if (script.event != nullptr && ! script.packets.empty())
            script.event->signal();

        return outcome (CaptureStep::start);
    }

    CaptureStatus FakeCaptureClient::stop()
    {
        // Spins until the test clears holdStop.
        while (script.holdStop.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // Once the service is gone, stop reports ended with 0xb whatever failingStep says.
        return script.serviceGone ? CaptureStatus::ended (0xb) : outcome (CaptureStep::stop);
    }

    CaptureStatus FakeCaptureClient::nextPacketSize (std::uint32_t& frames)
    {
        // The first query after a wait and a query after a packet count as separate steps, so a
        // script can fail one without the other; releasePacket sets afterPacket.
        const auto step = afterPacket ? CaptureStep::nextPacketSize : CaptureStep::firstPacketSize;
        afterPacket = false;

        // A packet is taken only when none is pending, so repeated queries without a release
        // report the same packet.
        if (! current.has_value())
        {
            const std::lock_guard<std::mutex> guard (script.lock);

            if (! script.packets.empty())
            {
                current = std::move (script.packets.front());
                script.packets.pop_front();
            }
        }

        frames = current.has_value() ? current->frames : 0;

        // Ended is reported only once nothing is pending, so queued packets still drain: two
        // queued when serviceGone is set give two packets, then ended.
        if (frames == 0 && script.serviceGone)
            return CaptureStatus::ended (0xb);

        return outcome (step);
    }

    CaptureStatus FakeCaptureClient::getPacket (const std::int16_t*& data, std::uint32_t& frames, bool& silent)
    {
        // Data is null with no packet, or for a nullData packet.
        data = current.has_value() && ! current->samples.empty() ? current->samples.data() : nullptr;
        frames = current.has_value() ? current->frames : 0;
        silent = current.has_value() && current->silent;
        return outcome (CaptureStep::getPacket);
    }

    CaptureStatus FakeCaptureClient::releasePacket (std::uint32_t frames)
    {
        // Counts the frames the caller says it released, not the packet's own count.
        script.releasedFrames += frames;
        current.reset();
        afterPacket = true;
        return outcome (CaptureStep::releasePacket);
    }
}
