#pragma once

#include "capture/BrowserOutput.h"

#include "capture/PulseHandles.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** The browser's own output on a PulseAudio-protocol sound server (PulseAudio
    itself, or PipeWire's pulse server): a null sink that never rewinds, so its
    monitor holds every frame played into it from the first, and a loopback
    from that monitor to whatever the default output is.

    Modules that a client loads outlive it, so the sink's name carries the
    process that made it (its id and start time, which together are never
    reused): the outputs of processes that have ended are removed when the next
    one is opened, and nothing else is ever touched.

    While open, it watches the server's default output and sets the previous
    one back when its own sink becomes the default. A sound server that ends
    (a user's `pulseaudio -k`, a restarted pipewire-pulse) takes both modules
    with it: the output then tries the server again every retryMs and, once it
    answers, makes the sink and loopback again under the same name, so the
    browser's processes, whose PULSE_SINK names it, play there again.

    The server's callbacks run on libpulse's threaded mainloop; the message
    thread waits for the server only in open and in destruction, each step at
    most serverWaitMs; coming back after a restart happens on the mainloop.
*/
class PulseBrowserOutput final : public BrowserOutput
{
public:
    explicit PulseBrowserOutput (int loopbackLatencyMs = defaultLatencyMs);
    ~PulseBrowserOutput() override;

    bool open (const juce::String& instanceId) override;
    juce::String sinkName() const override;
    bool takeDefaultRestored() override;
    bool takeReopened() override;

    /** The process that made a sink of korvid's naming. */
    struct Owner
    {
        int processId = 0;
        juce::uint64 startTime = 0;
    };

    /** The sink name for an instance of the given process. */
    static juce::String sinkNameFor (const Owner& owner, const juce::String& instanceId);

    /** The maker of a sink of korvid's naming; nothing for any other name. */
    static std::optional<Owner> ownerOf (const juce::String& sinkName);

    /** True while the process that made a sink still runs. */
    static bool ownerRuns (const Owner& owner);

    /** The loopback's latency: what the browser's sound is delayed by on its
        way to the speakers. Shorter ones cost the sound server more CPU and, on
        PipeWire, make its whole graph run in shorter blocks, which a busy
        machine drops more often (README gives the measurements).
    */
    static constexpr int defaultLatencyMs = 60;
    static constexpr int serverWaitMs = 2000;
    static constexpr int retryMs = 200;
    static constexpr const char* sinkPrefix = "korvid_browser.";

private:
    using MainloopLock = PulseMainloopLock;

    bool connect();
    bool waitFor (pa_operation* operation);
    std::uint32_t loadModule (const juce::String& name, const juce::String& arguments);
    void unloadModule (std::uint32_t index);
    void removeEndedOutputs();
    void watchDefault();
    void close();
    void serverEnded();
    void tryServerAgain();
    void makeModulesAgain();

    static void retryDue (pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void reconnectStateChanged (pa_context*, void* self);
    static void sinkMadeAgain (pa_context*, std::uint32_t index, void* self);
    static void loopbackMadeAgain (pa_context*, std::uint32_t index, void* self);

    static void contextStateChanged (pa_context*, void* self);
    static void operationDone (pa_context*, int success, void* self);
    static void moduleLoaded (pa_context*, std::uint32_t index, void* self);
    static void moduleListed (pa_context*, const pa_module_info*, int eol, void* self);
    static void serverListed (pa_context*, const pa_server_info*, void* self);
    static void serverEvent (pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self);
    static void defaultChanged (pa_context*, const pa_server_info*, void* self);
    static void restoreAnswered (pa_context*, int success, void* self);
    static void otherSinkListed (pa_context*, const pa_sink_info*, int eol, void* self);

    const int latencyMs;
    std::unique_ptr<pa_threaded_mainloop, PulseMainloopRelease> mainloop;
    std::unique_ptr<pa_context, PulseContextRelease> context;

    // Owned by the mainloop thread, or by the message thread under the mainloop lock
    std::string sink;
    std::string previousDefault;
    std::uint32_t sinkModule = PA_INVALID_INDEX, loopbackModule = PA_INVALID_INDEX;
    std::uint32_t lastLoaded = PA_INVALID_INDEX;
    std::vector<std::uint32_t> endedModules;
    bool restoring = false;
    std::string wantedSink, sinkArguments, loopbackArguments;   // what a restarted server is given again
    bool closing = false;
    pa_time_event* retry = nullptr;

    std::atomic<bool> defaultRestored { false }, reopened { false };
};
