#pragma once

#include "capture/CaptureClient.h"
#include "capture/CaptureMixer.h"
#include "capture/CaptureRing.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/** Captures a process tree through a PulseAudio-protocol sound server
    (PulseAudio itself, or PipeWire's pulse server).

    Every playback stream (sink input) whose application.process.id belongs to
    the tree is recorded through a monitor stream bound to that one sink input,
    so no other program's sound is heard and nothing is rerouted; streams that
    appear during the run are picked up, streams that end drop out. The server
    converts each to 48 kHz 16-bit stereo; the streams are summed and handed to
    the capture thread through a ring.

    The sound server's callbacks run on libpulse's threaded mainloop; the packet
    calls of the capture thread only read the ring.
*/
class PulseCaptureClient : public CaptureClient
{
public:
    PulseCaptureClient();
    ~PulseCaptureClient() override;

    CaptureStatus initializeThread() override;
    CaptureStatus activate (std::uint32_t processId) override;
    bool waitForActivation (int milliseconds) override;
    CaptureStatus activationResult() override;
    CaptureStatus initializeFormat() override;
    CaptureStatus setEvent (CaptureEvent& event) override;
    CaptureStatus openStream() override;
    CaptureStatus start() override;
    CaptureStatus nextPacketSize (std::uint32_t& frames) override;
    CaptureStatus getPacket (const std::int16_t*& data, std::uint32_t& frames, bool& silent) override;
    CaptureStatus releasePacket (std::uint32_t frames) override;
    CaptureStatus stop() override;

private:
    struct MainloopRelease { void operator() (pa_threaded_mainloop*) const; };
    struct ContextRelease  { void operator() (pa_context*) const; };
    struct StreamRelease   { void operator() (pa_stream*) const; };

    /** One monitor stream, bound to one sink input of the tree. */
    struct Monitor
    {
        PulseCaptureClient* owner = nullptr;
        std::uint32_t sinkInput = PA_INVALID_INDEX;
        std::unique_ptr<pa_stream, StreamRelease> stream;
    };

    class MainloopLock;

    CaptureStatus contextFailure() const;
    void openMonitor (std::uint32_t sinkInput);
    void holdSinkLatency (std::uint32_t sink, const char* monitorSource);
    void closeMonitors();
    void queryInput (std::uint32_t sinkInput);
    void querySink (std::uint32_t sink);

    static void contextStateChanged (pa_context*, void* self);
    static void subscriptionEvent (pa_context*, pa_subscription_event_type_t, std::uint32_t index, void* self);
    static void subscribed (pa_context*, int success, void* self);
    static void serverInfo (pa_context*, const pa_server_info*, void* self);
    static void inputInfo (pa_context*, const pa_sink_input_info*, int eol, void* self);
    static void sinkInfo (pa_context*, const pa_sink_info*, int eol, void* self);
    static void monitorReadable (pa_stream*, std::size_t, void* monitor);
    static void monitorStateChanged (pa_stream*, void* monitor);

    std::unique_ptr<pa_threaded_mainloop, MainloopRelease> mainloop;
    std::unique_ptr<pa_context, ContextRelease> context;

    std::mutex activationLock;
    std::condition_variable activationChanged;
    bool activationDone = false;
    std::atomic<bool> serverLost { false };
    std::atomic<std::uint32_t> serverError { 0 };

    // Owned by the mainloop thread, or by the capture thread under the mainloop lock
    int rootProcess = 0;
    bool subscribeDone = false, subscribeOk = false;
    std::uint32_t holdFragmentBytes = 2048 * 4;   // until the server says which it is
    bool started = false;
    CaptureEvent* event = nullptr;
    std::unique_ptr<CaptureRing> ring;
    std::unique_ptr<CaptureMixer> mixer;
    std::map<std::uint32_t, std::uint32_t> treeInputs;     // sink input -> its sink
    std::map<std::uint32_t, std::string> sinkMonitors;     // sink -> its monitor source
    std::map<std::uint32_t, std::unique_ptr<Monitor>> monitors;
    std::vector<std::unique_ptr<Monitor>> endedMonitors;   // freed outside their own callbacks
    std::map<std::uint32_t, std::unique_ptr<pa_stream, StreamRelease>> latencyHolds;   // sink -> corked stream
};
