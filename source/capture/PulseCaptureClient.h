#pragma once

#include "capture/CaptureClient.h"
#include "capture/CaptureMixer.h"
#include "capture/CaptureRing.h"

#include "capture/PulseHandles.h"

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

    When the tree plays into a sink of its own (the browser's output), one
    record stream on that sink's monitor hears every stream of the tree from
    its first frame; the take begins at its first frame that is not digital
    silence, as it would with a stream that starts then.

    A stream of the tree that plays anywhere else (moved there by the user, or
    a tree without a sink of its own) is recorded through a monitor stream
    bound to that one sink input, so no other program's sound is heard and
    nothing is rerouted; such streams are picked up when they appear and drop
    out when they end. A sink renders ahead of its monitors, so these lose the
    first moments of a stream that starts during the take.

    The server converts everything to 48 kHz 16-bit stereo; the streams are
    summed and handed to the capture thread through a ring.

    The sound server's callbacks run on libpulse's threaded mainloop; the packet
    calls of the capture thread only read the ring.
*/
class PulseCaptureClient : public CaptureClient
{
public:
    PulseCaptureClient();
    ~PulseCaptureClient() override;

    CaptureStatus initializeThread() override;
    CaptureStatus activate (std::uint32_t processId, const std::string& browserSink) override;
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
    struct StreamRelease   { void operator() (pa_stream*) const; };

    /** One monitor stream, bound to one sink input of the tree, or (keyed
        ownSinkKey) the record stream of the tree's own sink.
    */
    struct Monitor
    {
        PulseCaptureClient* owner = nullptr;
        std::uint32_t sinkInput = PA_INVALID_INDEX;
        std::unique_ptr<pa_stream, StreamRelease> stream;
    };

    using MainloopLock = PulseMainloopLock;

    CaptureStatus contextFailure() const;
    void openMonitor (std::uint32_t sinkInput);
    void openOwnSinkMonitor();
    std::unique_ptr<Monitor> makeMonitor (std::uint32_t key);
    void endMonitor (std::uint32_t key);
    void pushOwnSink (const std::int16_t* samples, std::uint32_t frames);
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

    std::unique_ptr<pa_threaded_mainloop, PulseMainloopRelease> mainloop;
    std::unique_ptr<pa_context, PulseContextRelease> context;

    std::mutex activationLock;
    std::condition_variable activationChanged;
    bool activationDone = false;
    std::atomic<bool> serverLost { false };
    std::atomic<std::uint32_t> serverError { 0 };

    // Owned by the mainloop thread, or by the capture thread under the mainloop lock
    int rootProcess = 0;
    std::string ownSinkName;
    std::uint32_t ownSink = PA_INVALID_INDEX;
    bool ownSinkSounded = false;   // its first frame that is not digital silence has been kept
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

    /** The mixer's key for the own sink's stream: no sink input has it. */
    static constexpr std::uint32_t ownSinkKey = PA_INVALID_INDEX;
};
