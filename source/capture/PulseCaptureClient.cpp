#include "capture/PulseCaptureClient.h"

#include "capture/CaptureEvent.h"
#include "capture/ProcessTree.h"

#include <cstring>

namespace
{
    constexpr pa_sample_spec captureSpec { PA_SAMPLE_S16LE, 48000, 2 };
    constexpr std::uint32_t ringFrames = 4 * 48000;
    constexpr std::uint32_t pausedStreamLagFrames = 24000;   // 0.5 s
    // About 43 ms: a take goes to a file and needs no low latency, while the
    // live waveform and meter still grow several times per editor frame. On
    // PipeWire the whole graph runs in blocks as short as the shortest latency
    // any stream asks for; blocks this long ride out the stalls of a busy
    // machine that shorter ones lose whole, and spare the user's other
    // programs from running in short blocks during a take.
    constexpr std::uint32_t fragmentBytes = 2048 * 4;

    // PulseAudio renders a new stream's first block before any monitor can be
    // attached to it, and a sink renders in blocks of the shortest latency its
    // monitor's clients ask for: the corked stream that holds that latency asks
    // for 20 ms there, so that a stream which starts during a take loses at
    // most that much of its beginning. (PipeWire takes it as its graph's block.)
    constexpr std::uint32_t pulseAudioHoldBytes = 960 * 4;

    // Server defaults, except that data arrives in fragments of the given size.
    pa_buffer_attr recordBufferAttributes (std::uint32_t fragmentSize = fragmentBytes)
    {
        pa_buffer_attr attributes;
        attributes.maxlength = static_cast<std::uint32_t> (-1);
        attributes.tlength = static_cast<std::uint32_t> (-1);
        attributes.prebuf = static_cast<std::uint32_t> (-1);
        attributes.minreq = static_cast<std::uint32_t> (-1);
        attributes.fragsize = fragmentSize;
        return attributes;
    }

    CaptureStatus failure (int paError)
    {
        return CaptureStatus::failure (static_cast<std::uint32_t> (paError != 0 ? paError : PA_ERR_UNKNOWN));
    }
}

void PulseCaptureClient::StreamRelease::operator() (pa_stream* s) const
{
    pa_stream_set_read_callback (s, nullptr, nullptr);
    pa_stream_set_state_callback (s, nullptr, nullptr);

    if (PA_STREAM_IS_GOOD (pa_stream_get_state (s)))
        pa_stream_disconnect (s);

    pa_stream_unref (s);
}

//==============================================================================
std::unique_ptr<CaptureClient> createPlatformCaptureClient()
{
    return std::make_unique<PulseCaptureClient>();
}

PulseCaptureClient::PulseCaptureClient() = default;

PulseCaptureClient::~PulseCaptureClient()
{
    if (mainloop != nullptr)
    {
        {
            const MainloopLock lock (mainloop.get());
            closeMonitors();
        }

        // From here on no callback runs, so the members below go without a lock.
        pa_threaded_mainloop_stop (mainloop.get());
    }

    monitors.clear();
    endedMonitors.clear();
    latencyHolds.clear();
    context.reset();
    mainloop.reset();
}

CaptureStatus PulseCaptureClient::initializeThread()
{
    return CaptureStatus::success();
}

CaptureStatus PulseCaptureClient::activate (std::uint32_t processId, const std::string& browserSink)
{
    rootProcess = static_cast<int> (processId);
    ownSinkName = browserSink;
    mainloop.reset (pa_threaded_mainloop_new());

    if (mainloop == nullptr)
        return failure (PA_ERR_INTERNAL);

    context.reset (pa_context_new (pa_threaded_mainloop_get_api (mainloop.get()), "korvid"));

    if (context == nullptr)
        return failure (PA_ERR_INTERNAL);

    pa_context_set_state_callback (context.get(), contextStateChanged, this);

    // Never start a sound server of our own: capture listens to the one the user runs.
    if (pa_context_connect (context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return failure (pa_context_errno (context.get()));

    if (pa_threaded_mainloop_start (mainloop.get()) < 0)
        return failure (PA_ERR_INTERNAL);

    return CaptureStatus::success();
}

bool PulseCaptureClient::waitForActivation (int milliseconds)
{
    std::unique_lock<std::mutex> lock (activationLock);
    return activationChanged.wait_for (lock, std::chrono::milliseconds (milliseconds), [this] { return activationDone; });
}

CaptureStatus PulseCaptureClient::activationResult()
{
    const MainloopLock lock (mainloop.get());
    return contextFailure();
}

CaptureStatus PulseCaptureClient::contextFailure() const
{
    if (pa_context_get_state (context.get()) == PA_CONTEXT_READY)
        return CaptureStatus::success();

    const auto error = pa_context_errno (context.get());
    return failure (error != 0 ? error : PA_ERR_CONNECTIONTERMINATED);
}

CaptureStatus PulseCaptureClient::initializeFormat()
{
    if (! pa_sample_spec_valid (&captureSpec))
        return failure (PA_ERR_NOTSUPPORTED);

    const MainloopLock lock (mainloop.get());
    pa_context_set_subscribe_callback (context.get(), subscriptionEvent, this);

    // Answered before the subscription below, which is waited for.
    if (auto* server = pa_context_get_server_info (context.get(), serverInfo, this))
        pa_operation_unref (server);

    const auto mask = static_cast<pa_subscription_mask_t> (PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SINK);
    auto* operation = pa_context_subscribe (context.get(), mask, subscribed, this);

    if (operation == nullptr)
        return failure (pa_context_errno (context.get()));

    // A lost connection cancels the operation and wakes this wait through the state callback.
    while (! subscribeDone && pa_operation_get_state (operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait (mainloop.get());

    pa_operation_unref (operation);

    if (! subscribeOk)
        return contextFailure().ok ? failure (PA_ERR_NOTSUPPORTED) : contextFailure();

    // Streams that already play; those that start later arrive as events.
    if (auto* sinks = pa_context_get_sink_info_list (context.get(), sinkInfo, this))
        pa_operation_unref (sinks);

    if (auto* inputs = pa_context_get_sink_input_info_list (context.get(), inputInfo, this))
        pa_operation_unref (inputs);

    return CaptureStatus::success();
}

CaptureStatus PulseCaptureClient::setEvent (CaptureEvent& e)
{
    const MainloopLock lock (mainloop.get());
    event = &e;
    return CaptureStatus::success();
}

CaptureStatus PulseCaptureClient::openStream()
{
    const MainloopLock lock (mainloop.get());
    ring = std::make_unique<CaptureRing> (ringFrames);
    mixer = std::make_unique<CaptureMixer> (*ring, pausedStreamLagFrames);
    return contextFailure();
}

CaptureStatus PulseCaptureClient::start()
{
    const MainloopLock lock (mainloop.get());
    const auto status = contextFailure();

    if (! status.ok)
        return status;

    started = true;
    openOwnSinkMonitor();

    // Streams followed one by one need their sinks to render close to their
    // monitors, and so does a stream that leaves the tree's own sink mid-take:
    // a sink renders ahead by as much as nobody stops it from (about 1 s was
    // lost at such a move), so every other sink is held while the take runs.
    for (const auto& sink : sinkMonitors)
        if (sink.first != ownSink)
            holdSinkLatency (sink.first, sink.second.c_str());

    for (const auto& input : treeInputs)
        openMonitor (input.first);

    return status;
}

CaptureStatus PulseCaptureClient::nextPacketSize (std::uint32_t& frames)
{
    // What arrived before the server went is still the take's.
    frames = ring != nullptr ? ring->readableFrames() : 0;

    if (frames == 0 && serverLost)
        return CaptureStatus::ended (serverError.load());

    return CaptureStatus::success();
}

CaptureStatus PulseCaptureClient::getPacket (const std::int16_t*& data, std::uint32_t& frames, bool& silent)
{
    silent = false;
    frames = ring != nullptr ? ring->readableFrames() : 0;
    data = frames > 0 ? ring->readPointer() : nullptr;
    return CaptureStatus::success();
}

CaptureStatus PulseCaptureClient::releasePacket (std::uint32_t frames)
{
    if (ring != nullptr)
        ring->release (std::min (frames, ring->readableFrames()));

    return CaptureStatus::success();
}

CaptureStatus PulseCaptureClient::stop()
{
    const MainloopLock lock (mainloop.get());
    started = false;
    closeMonitors();
    return serverLost ? CaptureStatus::ended (serverError.load()) : CaptureStatus::success();
}

//==============================================================================
void PulseCaptureClient::openMonitor (std::uint32_t sinkInput)
{
    endedMonitors.clear();   // safe here: this is never one of their own callbacks
    const auto input = treeInputs.find (sinkInput);

    if (! started || mixer == nullptr || input == treeInputs.end())
        return;

    // A stream on the tree's own sink is heard through that sink's monitor.
    if (input->second == ownSink && monitors.count (ownSinkKey) != 0)
    {
        endMonitor (sinkInput);
        return;
    }

    if (monitors.count (sinkInput) != 0)
        return;

    const auto sink = sinkMonitors.find (input->second);

    if (sink == sinkMonitors.end())
    {
        querySink (input->second);   // opened when the sink's monitor is known
        return;
    }

    // Without the tree's own sink every sink is held from the start; with it,
    // only those where a stream of the tree ends up.
    holdSinkLatency (input->second, sink->second.c_str());

    auto monitor = makeMonitor (sinkInput);

    if (monitor == nullptr)
        return;

    auto* stream = monitor->stream.get();
    pa_stream_set_monitor_stream (stream, sinkInput);

    const auto attributes = recordBufferAttributes();

    // DONT_MOVE: the monitor follows its one sink input, never a policy's choice of source.
    const auto flags = static_cast<pa_stream_flags_t> (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);

    if (pa_stream_connect_record (stream, sink->second.c_str(), &attributes, flags) < 0)
        return;

    mixer->addStream (sinkInput);
    monitors[sinkInput] = std::move (monitor);
}

void PulseCaptureClient::openOwnSinkMonitor()
{
    if (! started || mixer == nullptr || ownSink == PA_INVALID_INDEX || monitors.count (ownSinkKey) != 0)
        return;

    const auto source = sinkMonitors.find (ownSink);

    if (source == sinkMonitors.end())
        return;

    auto monitor = makeMonitor (ownSinkKey);

    if (monitor == nullptr)
        return;

    const auto attributes = recordBufferAttributes();
    const auto flags = static_cast<pa_stream_flags_t> (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);

    if (pa_stream_connect_record (monitor->stream.get(), source->second.c_str(), &attributes, flags) < 0)
        return;

    // Joins the mix with its first sound (pushOwnSink).
    ownSinkSounded = false;
    monitors[ownSinkKey] = std::move (monitor);

    for (const auto& input : treeInputs)
        if (input.second == ownSink)
            endMonitor (input.first);
}

std::unique_ptr<PulseCaptureClient::Monitor> PulseCaptureClient::makeMonitor (std::uint32_t key)
{
    auto monitor = std::make_unique<Monitor>();
    monitor->owner = this;
    monitor->sinkInput = key;

    pa_channel_map stereo;
    pa_channel_map_init_stereo (&stereo);
    monitor->stream.reset (pa_stream_new (context.get(), "korvid browser capture", &captureSpec, &stereo));

    if (monitor->stream == nullptr)
        return {};

    pa_stream_set_read_callback (monitor->stream.get(), monitorReadable, monitor.get());
    pa_stream_set_state_callback (monitor->stream.get(), monitorStateChanged, monitor.get());
    return monitor;
}

void PulseCaptureClient::endMonitor (std::uint32_t key)
{
    // Never called from the monitor's own callbacks, so it can go at once.
    const auto found = monitors.find (key);

    if (found == monitors.end())
        return;

    mixer->removeStream (key);
    monitors.erase (found);
}

void PulseCaptureClient::pushOwnSink (const std::int16_t* samples, std::uint32_t frames)
{
    if (! ownSinkSounded)
    {
        // Before the browser's first sound the sink plays digital silence,
        // which a take does not begin with.
        std::uint32_t first = 0;

        while (samples != nullptr && first < frames && samples[2 * first] == 0 && samples[2 * first + 1] == 0)
            ++first;

        if (samples == nullptr || first == frames)
            return;

        ownSinkSounded = true;
        mixer->addStream (ownSinkKey);
        samples += 2 * first;
        frames -= first;
    }

    mixer->push (ownSinkKey, samples, frames);
}

void PulseCaptureClient::holdSinkLatency (std::uint32_t sink, const char* monitorSource)
{
    // A sink renders ahead by as much latency as its clients allow, and a monitor
    // only receives what is rendered after it attaches. A corked stream on the
    // sink's monitor that asks for a short latency keeps that lead short while
    // the take runs, so a stream that starts now loses little or nothing of its
    // beginning. Corked, it receives no audio.
    if (latencyHolds.count (sink) != 0)
        return;

    pa_channel_map stereo;
    pa_channel_map_init_stereo (&stereo);
    std::unique_ptr<pa_stream, StreamRelease> hold (pa_stream_new (context.get(), "korvid capture latency", &captureSpec, &stereo));

    if (hold == nullptr)
        return;

    const auto attributes = recordBufferAttributes (holdFragmentBytes);

    const auto flags = static_cast<pa_stream_flags_t> (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED);

    if (pa_stream_connect_record (hold.get(), monitorSource, &attributes, flags) == 0)
        latencyHolds[sink] = std::move (hold);
}

void PulseCaptureClient::closeMonitors()
{
    latencyHolds.clear();

    for (auto& m : monitors)
    {
        if (mixer != nullptr)
            mixer->removeStream (m.first);

        endedMonitors.push_back (std::move (m.second));
    }

    monitors.clear();
    endedMonitors.clear();
}

void PulseCaptureClient::queryInput (std::uint32_t sinkInput)
{
    if (auto* operation = pa_context_get_sink_input_info (context.get(), sinkInput, inputInfo, this))
        pa_operation_unref (operation);
}

void PulseCaptureClient::querySink (std::uint32_t sink)
{
    if (auto* operation = pa_context_get_sink_info_by_index (context.get(), sink, sinkInfo, this))
        pa_operation_unref (operation);
}

//==============================================================================
void PulseCaptureClient::contextStateChanged (pa_context* c, void* self)
{
    auto& client = *static_cast<PulseCaptureClient*> (self);
    const auto state = pa_context_get_state (c);

    if (state == PA_CONTEXT_READY || ! PA_CONTEXT_IS_GOOD (state))
    {
        {
            const std::lock_guard<std::mutex> lock (client.activationLock);
            client.activationDone = true;
        }

        client.activationChanged.notify_all();
    }

    if (! PA_CONTEXT_IS_GOOD (state))
    {
        const auto error = pa_context_errno (c);
        client.serverError = static_cast<std::uint32_t> (error != 0 ? error : PA_ERR_CONNECTIONTERMINATED);
        client.serverLost = true;

        if (client.event != nullptr)
            client.event->signal();
    }

    pa_threaded_mainloop_signal (client.mainloop.get(), 0);
}

void PulseCaptureClient::serverInfo (pa_context*, const pa_server_info* info, void* self)
{
    auto& client = *static_cast<PulseCaptureClient*> (self);
    const auto onPipeWire = info != nullptr && info->server_name != nullptr
                         && std::strstr (info->server_name, "PipeWire") != nullptr;
    client.holdFragmentBytes = onPipeWire ? fragmentBytes : pulseAudioHoldBytes;
}

void PulseCaptureClient::subscribed (pa_context*, int success, void* self)
{
    auto& client = *static_cast<PulseCaptureClient*> (self);
    client.subscribeDone = true;
    client.subscribeOk = success != 0;
    pa_threaded_mainloop_signal (client.mainloop.get(), 0);
}

void PulseCaptureClient::subscriptionEvent (pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self)
{
    auto& client = *static_cast<PulseCaptureClient*> (self);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;

    if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT)
    {
        // A removed input's monitor ends by itself, after its last frames.
        if (removed)
            client.treeInputs.erase (index);
        else
            client.queryInput (index);
    }
    else if (facility == PA_SUBSCRIPTION_EVENT_SINK)
    {
        if (removed)
        {
            client.sinkMonitors.erase (index);
            client.latencyHolds.erase (index);

            if (index == client.ownSink)
                client.ownSink = PA_INVALID_INDEX;
        }
        else
            client.querySink (index);
    }
}

void PulseCaptureClient::inputInfo (pa_context*, const pa_sink_input_info* info, int eol, void* self)
{
    if (eol != 0 || info == nullptr)
        return;

    auto& client = *static_cast<PulseCaptureClient*> (self);
    const auto* pid = pa_proplist_gets (info->proplist, PA_PROP_APPLICATION_PROCESS_ID);

    if (pid == nullptr || ! ProcessTree::contains (client.rootProcess, juce::String (pid).getIntValue()))
        return;

    client.treeInputs[info->index] = info->sink;
    client.openMonitor (info->index);
}

void PulseCaptureClient::sinkInfo (pa_context*, const pa_sink_info* info, int eol, void* self)
{
    if (eol != 0 || info == nullptr || info->monitor_source_name == nullptr)
        return;

    auto& client = *static_cast<PulseCaptureClient*> (self);
    client.sinkMonitors[info->index] = info->monitor_source_name;

    if (info->name != nullptr && ! client.ownSinkName.empty() && client.ownSinkName == info->name)
    {
        client.ownSink = info->index;
        client.openOwnSinkMonitor();
    }

    if (client.started && info->index != client.ownSink)
        client.holdSinkLatency (info->index, info->monitor_source_name);

    for (const auto& input : client.treeInputs)
        if (input.second == info->index)
            client.openMonitor (input.first);
}

void PulseCaptureClient::monitorReadable (pa_stream* stream, std::size_t, void* m)
{
    auto& monitor = *static_cast<Monitor*> (m);
    auto& client = *monitor.owner;

    while (pa_stream_readable_size (stream) > 0)
    {
        const void* data = nullptr;
        std::size_t bytes = 0;

        if (pa_stream_peek (stream, &data, &bytes) < 0 || bytes == 0)
            break;

        // A hole (no data for a stretch of the stream) is kept as silence, so the timeline holds.
        const auto* samples = static_cast<const std::int16_t*> (data);
        const auto frames = static_cast<std::uint32_t> (bytes / 4);

        if (client.started && monitor.sinkInput == ownSinkKey)
            client.pushOwnSink (samples, frames);
        else if (client.started)
            client.mixer->push (monitor.sinkInput, samples, frames);

        pa_stream_drop (stream);
    }

    if (client.event != nullptr)
        client.event->signal();
}

void PulseCaptureClient::monitorStateChanged (pa_stream* stream, void* m)
{
    auto& monitor = *static_cast<Monitor*> (m);
    auto& client = *monitor.owner;

    if (PA_STREAM_IS_GOOD (pa_stream_get_state (stream)))
        return;

    // The server ends a monitor when its sink input ends or moves to another
    // sink, and the own sink's when the sink is unloaded.
    const auto sinkInput = monitor.sinkInput;
    const auto found = client.monitors.find (sinkInput);

    if (found == client.monitors.end() || found->second.get() != &monitor)
        return;

    client.mixer->removeStream (sinkInput);
    client.endedMonitors.push_back (std::move (found->second));
    client.monitors.erase (found);

    if (client.event != nullptr)
        client.event->signal();

    if (! client.started)
        return;

    // Without the own sink's monitor (the sink has gone), the tree's streams
    // are followed one by one wherever the server has moved them.
    if (sinkInput == ownSinkKey)
    {
        for (const auto& input : client.treeInputs)
            client.queryInput (input.first);
    }
    else if (client.treeInputs.count (sinkInput) != 0)
    {
        client.queryInput (sinkInput);
    }
}
