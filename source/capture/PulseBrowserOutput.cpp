/*
 * Keeps the browser's own output alive on a PulseAudio-protocol server. open connects a threaded
 * mainloop, unloads sinks and loopbacks whose maker process has ended, then loads a
 * never-rewinding null sink named after this process and a loopback from its monitor, and starts
 * watching the default sink. The message thread takes the mainloop lock and blocks in waitFor,
 * which the module, list and operation callbacks wake with pa_threaded_mainloop_signal. After the
 * server goes, serverEnded arms a timer, and retryDue, reconnectStateChanged, makeModulesAgain,
 * sinkMadeAgain and loopbackMadeAgain rebuild both modules from the saved argument strings
 * entirely on the mainloop thread. defaultChanged, restoreAnswered and otherSinkListed share
 * previousDefault and restoring to move the default off the browser's sink.
 */
#include "capture/PulseBrowserOutput.h"

#include "capture/ProcessTree.h"

#include <pulse/rtclock.h>

#include <limits>
#include <unistd.h>

namespace
{
    /** The value of key=VALUE in a module's argument text, up to the next blank. */
    juce::String argumentValue (const char* arguments, const char* key)
    {
        // Null argument text gives an empty value, which ownerOf rejects because it lacks the
        // prefix.
        if (arguments == nullptr)
            return {};

        // Quote characters keep a quoted run such as the sink_properties value in one token, so
        // blanks inside it make no false key=; the first token with the key wins.
        for (const auto& token : juce::StringArray::fromTokens (arguments, " ", "'\""))
            if (token.startsWith (juce::String (key) + "="))
                return token.fromFirstOccurrenceOf ("=", false, false);

        return {};
    }

    /** The sink whose monitor a loopback's source names, or empty. */
    juce::String sinkOfMonitor (const juce::String& source)
    {
        // ".monitor" is eight characters, so "abc.monitor" gives "abc"; any other source gives
        // empty, which ownerOf rejects.
        return source.endsWith (".monitor") ? source.dropLastCharacters (8) : juce::String();
    }
}

//==============================================================================
std::unique_ptr<BrowserOutput> createPlatformBrowserOutput()
{
    return std::make_unique<PulseBrowserOutput>();
}

PulseBrowserOutput::PulseBrowserOutput (int loopbackLatencyMs)
    : latencyMs (loopbackLatencyMs)
{
}

PulseBrowserOutput::~PulseBrowserOutput()
{
    close();
}

juce::String PulseBrowserOutput::sinkNameFor (const Owner& owner, const juce::String& instanceId)
{
    // Prefix, process id, start time, then the first eight hex digits of the instance id in lower
    // case: pid 4021, start 98765 and id "3F9A-21C0-77" give prefix + "4021.98765.3f9a21c0".
    // ownerOf accepts only exactly eight digits, so an id with fewer makes a name that
    // removeEndedOutputs never touches.
    return sinkPrefix + juce::String (owner.processId) + "." + juce::String (owner.startTime) + "."
         + instanceId.retainCharacters ("0123456789abcdefABCDEF").substring (0, 8).toLowerCase();
}

std::optional<PulseBrowserOutput::Owner> PulseBrowserOutput::ownerOf (const juce::String& sinkName)
{
    if (! sinkName.startsWith (sinkPrefix))
        return std::nullopt;

    // The hex part holds no dots, so a name of this form always splits into exactly three parts.
    const auto parts = juce::StringArray::fromTokens (sinkName.substring (juce::String (sinkPrefix).length()), ".", {});
    // Twenty digits is the length of the largest unsigned 64-bit value.
    const auto isNumber = [] (const juce::String& s) { return s.isNotEmpty() && s.length() <= 20 && s.containsOnly ("0123456789"); };

    // Lower-case hex only, as sinkNameFor writes it; "3F9A21C0" is rejected.
    if (parts.size() != 3 || ! isNumber (parts[0]) || ! isNumber (parts[1])
        || parts[2].length() != 8 || ! parts[2].containsOnly ("0123456789abcdef"))
        return std::nullopt;

    const auto processId = parts[0].getLargeIntValue();

    // ProcessTree takes an int id, so larger values and zero are rejected rather than truncated.
    if (processId <= 0 || processId > std::numeric_limits<int>::max())
        return std::nullopt;

    return Owner { static_cast<int> (processId), static_cast<juce::uint64> (parts[1].getLargeIntValue()) };
}

bool PulseBrowserOutput::ownerRuns (const Owner& owner)
{
    // An id reused by a later process has another start time, and a zombie or unreadable process
    // has none, so both count as ended.
    const auto started = ProcessTree::startTime (owner.processId);
    return started.has_value() && *started == owner.startTime;
}

juce::String PulseBrowserOutput::sinkName() const
{
    // No mainloop before open or after close, so there is nothing to lock and no sink.
    if (mainloop == nullptr)
        return {};

    // sink is rewritten by mainloop callbacks after a restart, so it is read under the lock.
    const MainloopLock lock (mainloop.get());
    return juce::String (sink);
}

bool PulseBrowserOutput::takeDefaultRestored()
{
    // Read and cleared in one step, so each restoration set on the mainloop thread is reported
    // once.
    return defaultRestored.exchange (false);
}

bool PulseBrowserOutput::takeReopened()
{
    return reopened.exchange (false);
}

//==============================================================================
bool PulseBrowserOutput::open (const juce::String& instanceId)
{
    // A second open first unloads the previous modules and drops the old connection.
    close();

    const auto self = static_cast<int> (::getpid());
    const auto started = ProcessTree::startTime (self);

    // Without its own start time the name could not be told apart from a reused id's, so open
    // fails.
    if (! started.has_value() || ! connect())
    {
        close();
        return false;
    }

    const auto name = sinkNameFor ({ self, *started }, instanceId);
    const auto label = "korvid browser " + name.fromLastOccurrenceOf (".", false, false);

    {
        const MainloopLock lock (mainloop.get());

        // serverListed records the default before the new sink exists, giving defaultChanged
        // something to restore; cleanup is skipped if the server does not answer in time.
        if (waitFor (pa_context_get_server_info (context.get(), serverListed, this)))
            removeEndedOutputs();

        // norewinds: a sink that rewinds when a stream starts leaves its monitor
        // without the frames it played again, which are the stream's first.
        sinkArguments = ("sink_name=" + name + " rate=48000 channels=2 norewinds=1"
                         " sink_properties='device.description=\"" + label + "\"'").toStdString();

        // No sink= for the loopback: it plays on the default output and follows it when the user changes it.
        loopbackArguments = ("source=" + name + ".monitor latency_msec=" + juce::String (latencyMs)
                             + " source_dont_move=true").toStdString();

        // Each load blocks for at most serverWaitMs.
        sinkModule = loadModule ("module-null-sink", juce::String (sinkArguments));

        // The loopback reads the sink's monitor, so it is loaded only after the sink.
        if (sinkModule != PA_INVALID_INDEX)
            loopbackModule = loadModule ("module-loopback", juce::String (loopbackArguments));

        // Set only when both modules loaded; an empty sink below means failure, and close unloads
        // whichever one did load.
        if (loopbackModule != PA_INVALID_INDEX)
            sink = wantedSink = name.toStdString();
    }

    if (sink.empty())
    {
        close();
        return false;
    }

    // Started only after sink is set, since defaultChanged ignores every event while it is empty.
    watchDefault();
    return true;
}

bool PulseBrowserOutput::connect()
{
    // A failure partway leaves whatever was made in the members; open's close releases it.
    mainloop.reset (pa_threaded_mainloop_new());

    if (mainloop == nullptr)
        return false;

    context.reset (pa_context_new (pa_threaded_mainloop_get_api (mainloop.get()), "korvid browser output"));

    if (context == nullptr)
        return false;

    // wantedSink is still empty while connecting, so a failure here reaches only this wait, not
    // serverEnded.
    pa_context_set_state_callback (context.get(), contextStateChanged, this);

    // Never start a sound server of our own: the output belongs on the one the user runs.
    if (pa_context_connect (context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start (mainloop.get()) < 0)
        return false;

    const MainloopLock lock (mainloop.get());
    // A poll bounded by the millisecond counter: 2000 ms at 2 ms a slice.
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (serverWaitMs);

    // The state callback wakes this wait; a slice bounds it should the server never answer.
    while (pa_context_get_state (context.get()) != PA_CONTEXT_READY)
    {
        if (! PA_CONTEXT_IS_GOOD (pa_context_get_state (context.get())) || juce::Time::getMillisecondCounter() >= deadline)
            return false;

        // Unlocked so the mainloop thread can run the state callback meanwhile.
        pa_threaded_mainloop_unlock (mainloop.get());
        juce::Thread::sleep (2);
        pa_threaded_mainloop_lock (mainloop.get());
    }

    return true;
}

bool PulseBrowserOutput::waitFor (pa_operation* operation)
{
    // A null operation means the request was never sent; it counts as failed.
    if (operation == nullptr)
        return false;

    struct TimeUp
    {
        static void call (pa_mainloop_api*, pa_time_event*, const struct timeval*, void* flag)
        {
            auto& f = *static_cast<std::pair<bool*, pa_threaded_mainloop*>*> (flag);
            *f.first = true;
            pa_threaded_mainloop_signal (f.second, 0);
        }
    };

    auto timedOut = false;
    // The flag lives on this frame; the timer is freed before return, so its callback never sees
    // it gone.
    std::pair<bool*, pa_threaded_mainloop*> flag { &timedOut, mainloop.get() };
    auto* timer = pa_context_rttime_new (context.get(), pa_rtclock_now() + static_cast<pa_usec_t> (serverWaitMs) * PA_USEC_PER_MSEC,
                                         TimeUp::call, &flag);

    // The caller holds the lock; each wake rechecks completion, the timer's flag and the context's
    // health.
    while (pa_operation_get_state (operation) == PA_OPERATION_RUNNING && ! timedOut
           && PA_CONTEXT_IS_GOOD (pa_context_get_state (context.get())))
        pa_threaded_mainloop_wait (mainloop.get());

    if (timer != nullptr)
        pa_threaded_mainloop_get_api (mainloop.get())->time_free (timer);

    const auto done = pa_operation_get_state (operation) == PA_OPERATION_DONE;

    // Cancelling keeps the operation's callback from running after this returns.
    if (! done)
        pa_operation_cancel (operation);

    pa_operation_unref (operation);
    return done;
}

std::uint32_t PulseBrowserOutput::loadModule (const juce::String& name, const juce::String& arguments)
{
    // Reset first so a failed load cannot return an index left by an earlier one.
    lastLoaded = PA_INVALID_INDEX;
    const auto loaded = waitFor (pa_context_load_module (context.get(), name.toRawUTF8(), arguments.toRawUTF8(), moduleLoaded, this));
    return loaded ? lastLoaded : PA_INVALID_INDEX;
}

void PulseBrowserOutput::unloadModule (std::uint32_t index)
{
    // The result is not checked: teardown and cleanup go on either way.
    waitFor (pa_context_unload_module (context.get(), index, operationDone, this));
}

void PulseBrowserOutput::removeEndedOutputs()
{
    // A crashed instance's sink and loopback stay on a PulseAudio server until
    // somebody unloads them; only those of korvid's naming whose maker has
    // ended are removed, the loopbacks first.
    endedModules.clear();

    // moduleListed fills endedModules with the loopbacks in front.
    if (! waitFor (pa_context_get_module_info_list (context.get(), moduleListed, this)))
        return;

    for (const auto index : std::vector<std::uint32_t> (endedModules))
        unloadModule (index);

    endedModules.clear();
}

void PulseBrowserOutput::watchDefault()
{
    const MainloopLock lock (mainloop.get());
    pa_context_set_subscribe_callback (context.get(), serverEvent, this);

    // Not waited for: unref drops only this reference, and the callback still runs.
    if (auto* operation = pa_context_subscribe (context.get(), PA_SUBSCRIPTION_MASK_SERVER, operationDone, this))
        pa_operation_unref (operation);

    // A server that switches to every new output has already made this one the default.
    if (auto* operation = pa_context_get_server_info (context.get(), defaultChanged, this))
        pa_operation_unref (operation);
}

void PulseBrowserOutput::close()
{
    if (mainloop == nullptr)
        return;

    {
        const MainloopLock lock (mainloop.get());
        // Stops the retry timer and the rebuild callbacks from starting new work during teardown.
        closing = true;

        if (retry != nullptr)
        {
            pa_threaded_mainloop_get_api (mainloop.get())->time_free (retry);
            retry = nullptr;
        }

        pa_context_set_subscribe_callback (context.get(), nullptr, nullptr);

        // After the server has gone the modules went with it, and the context cannot unload
        // anything.
        if (PA_CONTEXT_IS_GOOD (pa_context_get_state (context.get())))
        {
            // The loopback first, so that nothing is left playing from a sink that is gone.
            if (loopbackModule != PA_INVALID_INDEX)
                unloadModule (loopbackModule);

            if (sinkModule != PA_INVALID_INDEX)
                unloadModule (sinkModule);
        }

        // An empty wantedSink keeps contextStateChanged and tryServerAgain from treating later
        // failures as a lost output.
        loopbackModule = sinkModule = PA_INVALID_INDEX;
        sink.clear();
        wantedSink.clear();
    }

    // From here on no callback runs, so the members below go without a lock.
    pa_threaded_mainloop_stop (mainloop.get());
    context.reset();
    mainloop.reset();
    // Cleared so the same object can be opened again.
    closing = false;
}

//==============================================================================
void PulseBrowserOutput::serverEnded()
{
    // The server took the sink and the loopback with it.
    sink.clear();
    sinkModule = loopbackModule = PA_INVALID_INDEX;
    // Cleared so the rebuilt sink is moved off the default again if it becomes it.
    restoring = false;
    tryServerAgain();
}

void PulseBrowserOutput::tryServerAgain()
{
    // At most one retry is pending, and none after close or before an open succeeded.
    if (closing || wantedSink.empty() || retry != nullptr)
        return;

    timeval due;
    // Due at now plus retryMs: 200 ms is 200000 µs.
    pa_timeval_add (pa_gettimeofday (&due), static_cast<pa_usec_t> (retryMs) * PA_USEC_PER_MSEC);
    retry = pa_threaded_mainloop_get_api (mainloop.get())->time_new (pa_threaded_mainloop_get_api (mainloop.get()),
                                                                       &due, retryDue, this);
}

void PulseBrowserOutput::retryDue (pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self)
{
    auto& output = *static_cast<PulseBrowserOutput*> (self);
    api->time_free (event);
    // Cleared so a failure below can arm the next retry.
    output.retry = nullptr;

    if (output.closing)
        return;

    // A context that has failed stays failed: each attempt takes a new one.
    // The old one's callbacks have all run, so it can go here.
    output.context.reset (pa_context_new (api, "korvid browser output"));

    // Without a context only the timer remains: try again in retryMs.
    if (output.context == nullptr)
    {
        output.tryServerAgain();
        return;
    }

    // The reconnect handler, whose READY rebuilds the modules rather than only waking a wait.
    pa_context_set_state_callback (output.context.get(), reconnectStateChanged, self);

    if (pa_context_connect (output.context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        output.tryServerAgain();
}

void PulseBrowserOutput::reconnectStateChanged (pa_context* c, void* self)
{
    auto& output = *static_cast<PulseBrowserOutput*> (self);
    const auto state = pa_context_get_state (c);
    pa_threaded_mainloop_signal (output.mainloop.get(), 0);

    // A failed attempt goes back through serverEnded, so retries repeat every retryMs until the
    // server answers or close runs.
    if (state == PA_CONTEXT_READY)
        output.makeModulesAgain();
    else if (! PA_CONTEXT_IS_GOOD (state))
        output.serverEnded();
}

void PulseBrowserOutput::makeModulesAgain()
{
    if (closing)
        return;

    // Asynchronous, since the mainloop thread cannot wait on itself; the same arguments give the
    // same sink name, so the browser's PULSE_SINK finds it again.
    if (auto* operation = pa_context_load_module (context.get(), "module-null-sink", sinkArguments.c_str(), sinkMadeAgain, this))
        pa_operation_unref (operation);
}

void PulseBrowserOutput::sinkMadeAgain (pa_context* c, std::uint32_t index, void* self)
{
    auto& output = *static_cast<PulseBrowserOutput*> (self);
    pa_threaded_mainloop_signal (output.mainloop.get(), 0);

    // A server that now refuses the output leaves the browser without it:
    // takes then follow each of its streams wherever they play.
    if (output.closing || index == PA_INVALID_INDEX)
        return;

    // Recorded so close unloads it even if the loopback fails.
    output.sinkModule = index;

    if (auto* operation = pa_context_load_module (c, "module-loopback", output.loopbackArguments.c_str(), loopbackMadeAgain, self))
        pa_operation_unref (operation);
}

void PulseBrowserOutput::loopbackMadeAgain (pa_context* c, std::uint32_t index, void* self)
{
    auto& output = *static_cast<PulseBrowserOutput*> (self);
    pa_threaded_mainloop_signal (output.mainloop.get(), 0);

    if (output.closing || index == PA_INVALID_INDEX)
        return;

    output.loopbackModule = index;
    // Only now is sink set again, so defaultChanged acts again only once both modules exist.
    output.sink = output.wantedSink;
    output.reopened = true;

    // The new context has no subscription; the server-info query also catches a server that made
    // the new sink its default.
    pa_context_set_subscribe_callback (c, serverEvent, self);

    if (auto* operation = pa_context_subscribe (c, PA_SUBSCRIPTION_MASK_SERVER, operationDone, self))
        pa_operation_unref (operation);

    if (auto* operation = pa_context_get_server_info (c, defaultChanged, self))
        pa_operation_unref (operation);
}

//==============================================================================
void PulseBrowserOutput::contextStateChanged (pa_context* c, void* self)
{
    auto& output = *static_cast<PulseBrowserOutput*> (self);
    // Wakes connect or waitFor on the message thread.
    pa_threaded_mainloop_signal (output.mainloop.get(), 0);

    // Lost once open: the server has ended, and with it the output.
    if (! PA_CONTEXT_IS_GOOD (pa_context_get_state (c)) && ! output.wantedSink.empty())
        output.serverEnded();
}

void PulseBrowserOutput::operationDone (pa_context*, int, void* self)
{
    // Any completion wakes waitFor; the success flag is not used.
    pa_threaded_mainloop_signal (static_cast<PulseBrowserOutput*> (self)->mainloop.get(), 0);
}

void PulseBrowserOutput::moduleLoaded (pa_context*, std::uint32_t index, void* self)
{
    auto& output = *static_cast<PulseBrowserOutput*> (self);
    // Stored before the signal, so waitFor's caller reads it after waking.
    output.lastLoaded = index;
    pa_threaded_mainloop_signal (output.mainloop.get(), 0);
}

void PulseBrowserOutput::moduleListed (pa_context*, const pa_module_info* info, int eol, void* self)
{
    auto& output = *static_cast<PulseBrowserOutput*> (self);

    // Entries do not wake waitFor; only the end of the list does.
    if (eol != 0 || info == nullptr || info->name == nullptr)
    {
        pa_threaded_mainloop_signal (output.mainloop.get(), 0);
        return;
    }

    const juce::String module (info->name);
    juce::String sinkName;

    // Only the two module kinds an output is made of are considered.
    if (module == "module-null-sink")
        sinkName = argumentValue (info->argument, "sink_name");
    else if (module == "module-loopback")
        sinkName = sinkOfMonitor (argumentValue (info->argument, "source"));
    else
        return;

    const auto owner = ownerOf (sinkName);

    // Foreign names and outputs of running processes, this one's other instances included, are
    // left alone.
    if (! owner.has_value() || ownerRuns (*owner))
        return;

    // Loopbacks are listed after the sinks they play from: put them first.
    if (module == "module-loopback")
        output.endedModules.insert (output.endedModules.begin(), info->index);
    else
        output.endedModules.push_back (info->index);
}

void PulseBrowserOutput::serverListed (pa_context*, const pa_server_info* info, void* self)
{
    auto& output = *static_cast<PulseBrowserOutput*> (self);

    // Remembered as the output to restore should the browser's sink become the default.
    if (info != nullptr && info->default_sink_name != nullptr)
        output.previousDefault = info->default_sink_name;

    pa_threaded_mainloop_signal (output.mainloop.get(), 0);
}

void PulseBrowserOutput::serverEvent (pa_context* c, pa_subscription_event_type_t type, std::uint32_t, void* self)
{
    // Only server events, which include default-sink changes.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER)
        return;

    if (auto* operation = pa_context_get_server_info (c, defaultChanged, self))
        pa_operation_unref (operation);
}

void PulseBrowserOutput::defaultChanged (pa_context* c, const pa_server_info* info, void* self)
{
    auto& output = *static_cast<PulseBrowserOutput*> (self);

    // Ignored while no sink exists, during open or after the server was lost.
    if (info == nullptr || info->default_sink_name == nullptr || output.sink.empty())
        return;

    const std::string current (info->default_sink_name);

    // Another default: it becomes the one to restore, and a later switch to the browser's sink is
    // acted on again.
    if (current != output.sink)
    {
        output.previousDefault = current;
        output.restoring = false;
        return;
    }

    // The browser's sink must never take other programs' sound, nor its own
    // loopback's: the output that was the default before becomes it again.
    if (output.restoring)
        return;

    output.restoring = true;
    output.defaultRestored = true;

    // With previousDefault "speakers" the server is asked to make it default again; an empty or
    // own-sink value goes straight to the fallback.
    if (! output.previousDefault.empty() && output.previousDefault != output.sink)
    {
        if (auto* operation = pa_context_set_default_sink (c, output.previousDefault.c_str(), restoreAnswered, self))
            pa_operation_unref (operation);
    }
    else
    {
        // Success 0 here takes the same fallback as a refused request.
        restoreAnswered (c, 0, self);
    }
}

void PulseBrowserOutput::restoreAnswered (pa_context* c, int success, void* self)
{
    auto& output = *static_cast<PulseBrowserOutput*> (self);

    // The previous default has gone: any other output will do.
    if (success == 0 && output.restoring)
    {
        // Cleared so otherSinkListed takes only the first suitable sink.
        output.previousDefault.clear();

        if (auto* operation = pa_context_get_sink_info_list (c, otherSinkListed, self))
            pa_operation_unref (operation);
    }
}

void PulseBrowserOutput::otherSinkListed (pa_context* c, const pa_sink_info* info, int eol, void* self)
{
    auto& output = *static_cast<PulseBrowserOutput*> (self);

    // The first output listed that is not the browser's.
    if (eol != 0 || info == nullptr || info->name == nullptr || output.sink == info->name || ! output.restoring
        || ! output.previousDefault.empty())
        return;

    output.previousDefault = info->name;

    // No answer is awaited; restoring stays set until the default changes to another sink.
    if (auto* operation = pa_context_set_default_sink (c, info->name, nullptr, nullptr))
        pa_operation_unref (operation);
}
