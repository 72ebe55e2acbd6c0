#pragma once

#include "capture/CaptureClient.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace testing_support
{
    /** The calls of a capture client that a script can make fail. */
    enum class CaptureStep
    {
        initializeThread, activate, activationResult, initializeFormat, setEvent, openStream, start,
        firstPacketSize,    // the query after a wait
        getPacket, releasePacket,
        nextPacketSize,     // the query after a packet
        stop
    };

    struct FakePacket
    {
        std::vector<std::int16_t> samples;  // interleaved; empty for a silent or null packet
        std::uint32_t frames = 0;
        bool silent = false;

        static FakePacket audio (std::vector<std::int16_t> samples);
        static FakePacket silence (std::uint32_t frames);
        static FakePacket nullData (std::uint32_t frames);
    };

    /** What a fake client does, shared between the test and the clients it makes.
        Set the fields before the run starts; packets may also be added during it.
    */
    class FakeCaptureScript
    {
    public:
        std::optional<CaptureStep> failingStep;
        std::uint32_t failureCode = 0x88890004u;

        bool activationCompletes = true;
        bool activationWaitsTakeTime = false;   // a slice that does not complete lasts its full time

        /** Once set, the audio service has gone (a restarted sound server):
            the packets already queued are still read, then no more come.
        */
        std::atomic<bool> serviceGone { false };

        /** While set, stopping the stream waits, as a slow sound server makes a run's end wait. */
        std::atomic<bool> holdStop { false };

        void pushPacket (FakePacket packet);
        void clearPackets();

        /** A factory for BrowserCapture whose clients follow this script. */
        CaptureClientFactory factory();

        // What the run did
        std::atomic<int> activationWaits { 0 };
        std::atomic<int> lastActivationWaitMs { 0 };
        std::atomic<std::uint64_t> releasedFrames { 0 };
        std::atomic<int> clientsDestroyed { 0 };

        /** The browser sink that the last run was activated with. */
        std::string activatedSink() const;

    private:
        friend class FakeCaptureClient;
        mutable std::mutex lock;
        std::deque<FakePacket> packets;
        CaptureEvent* event = nullptr;
        bool started = false;
        std::string lastSink;
    };

    class FakeCaptureClient : public CaptureClient
    {
    public:
        explicit FakeCaptureClient (FakeCaptureScript& script);
        ~FakeCaptureClient() override;

        CaptureStatus initializeThread() override              { return outcome (CaptureStep::initializeThread); }
        CaptureStatus activate (std::uint32_t, const std::string& browserSink) override;
        bool waitForActivation (int milliseconds) override;
        CaptureStatus activationResult() override              { return outcome (CaptureStep::activationResult); }
        CaptureStatus initializeFormat() override              { return outcome (CaptureStep::initializeFormat); }
        CaptureStatus setEvent (CaptureEvent& event) override;
        CaptureStatus openStream() override                    { return outcome (CaptureStep::openStream); }
        CaptureStatus start() override;
        CaptureStatus nextPacketSize (std::uint32_t& frames) override;
        CaptureStatus getPacket (const std::int16_t*& data, std::uint32_t& frames, bool& silent) override;
        CaptureStatus releasePacket (std::uint32_t frames) override;
        CaptureStatus stop() override;

    private:
        CaptureStatus outcome (CaptureStep step) const;

        FakeCaptureScript& script;
        std::optional<FakePacket> current;
        bool afterPacket = false;
    };
}
