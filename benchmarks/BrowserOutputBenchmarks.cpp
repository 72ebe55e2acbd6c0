// What the browser's own output costs on the real sound server: the delay it
// adds to the browser's sound on its way to the speakers, and the CPU of the
// sound server and of korvid, with the browser silent and playing, compared
// with following each stream. Run under scripts/with-services.sh (and
// scripts/with-pipewire.sh inside it for PipeWire):
//
//   korvid_benchmarks --benchmark_filter=BrowserOutput

#include "capture/BrowserCapture.h"
#include "capture/PulseBrowserOutput.h"
#include "support/CaptureTestProcesses.h"

#include <benchmark/benchmark.h>
#include <pulse/pulseaudio.h>

#include <optional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;

namespace
{
    /** CPU seconds used so far by every process of the sound server. */
    double soundServerCpuSeconds()
    {
        static const juce::StringArray names { "pulseaudio", "pipewire", "pipewire-pulse", "wireplumber" };
        const auto ticks = static_cast<double> (sysconf (_SC_CLK_TCK));
        double seconds = 0.0;

        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            if (! entry.getFileName().containsOnly ("0123456789")
                || ! names.contains (entry.getChildFile ("comm").loadFileAsString().trim()))
                continue;

            const auto stat = entry.getChildFile ("stat").loadFileAsString();
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

            // utime and stime: the 12th and 13th fields after the name.
            if (fields.size() > 12)
                seconds += (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / ticks;
        }

        return seconds;
    }

    double ownCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
             + static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
    }

    bool soundServerRuns()
    {
        return countPlaybackStreams() >= 0;
    }

    enum Mode { perStream = 0, ownOutput40 = 1, ownOutput60 = 2 };

    const char* modeName (int mode)
    {
        return mode == perStream ? "per-stream monitors" : mode == ownOutput40 ? "own output, 40 ms loopback" : "own output, 60 ms loopback";
    }
}

/** Server and korvid CPU per second, over 5 s: arg 0 the mode, arg 1 whether
    the browser plays, arg 2 whether a take records meanwhile.
*/
static void BM_BrowserOutputCpu (benchmark::State& state)
{
    if (! soundServerRuns())
    {
        state.SkipWithError ("run under scripts/with-services.sh");
        return;
    }

    const auto mode = static_cast<int> (state.range (0));
    const auto playing = state.range (1) != 0;
    const auto recording = state.range (2) != 0;

    const auto folder = juce::File::createTempFile ("korvid-bench");
    folder.createDirectory();
    const auto tone = folder.getChildFile ("tone.wav");
    writeStereo16 (tone, sineFrames (440.0, 30.0, 0.5));

    std::unique_ptr<PulseBrowserOutput> output;

    if (mode != perStream)
    {
        output = std::make_unique<PulseBrowserOutput> (mode == ownOutput40 ? 40 : 60);

        if (! output->open (juce::Uuid().toString()))
        {
            state.SkipWithError ("the sound server refused the output");
            return;
        }
    }

    std::vector<std::string> environment;

    if (output != nullptr)
        environment.push_back ("PULSE_SINK=" + output->sinkName().toStdString());

    // The browser: a tree whose player starts once the gate exists, or never.
    const auto gate = folder.getChildFile ("gate");
    const auto browser = startPlayerTree (gate, tone, 100, environment);

    if (playing)
        gate.create();

    BrowserCapture capture;

    if (output != nullptr)
        capture.setBrowserSink (output->sinkName());

    if (recording)
        capture.start (static_cast<std::uint32_t> (browser->pid()), folder.getChildFile ("Take.wav"), BrowserCapture::frameLimit);

    std::this_thread::sleep_for (std::chrono::seconds (1));   // settled
    double serverShare = 0.0, ownShare = 0.0;

    for (auto _ : state)
    {
        const auto server = soundServerCpuSeconds();
        const auto own = ownCpuSeconds();
        const auto began = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::seconds (5));
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
        serverShare = (soundServerCpuSeconds() - server) / seconds;
        ownShare = (ownCpuSeconds() - own) / seconds;
    }

    capture.requestStop();

    while (capture.isRunning())
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    state.counters["serverCoreShare"] = serverShare;
    state.counters["korvidCoreShare"] = ownShare;
    state.SetLabel ((juce::String (modeName (mode)) + (playing ? ", playing" : ", silent") + (recording ? ", recording" : ", not recording")).toStdString());
    folder.deleteRecursively();
}

BENCHMARK (BM_BrowserOutputCpu)
    ->ArgsProduct ({ { perStream, ownOutput40, ownOutput60 }, { 0, 1 }, { 0, 1 } })
    ->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

//==============================================================================
namespace
{
    /** Plays the same click into two sinks from one moment on, through one
        connection, and records the default output's monitor meanwhile: the
        click that went the long way arrives later by what that way adds.
    */
    class ClickRace
    {
    public:
        /** The click played into the browser's sink starts its stream; the one
            played straight to the default output follows a known silence, so
            that the two arrive apart whatever the delay.
        */
        static constexpr int directDelayFrames = 24000;

        ClickRace (const juce::String& browserSink, const juce::String& defaultSink)
        {
            const auto click = sineFrames (1000.0, 0.005, 0.5);
            std::vector<std::int16_t> throughBrowser (click);
            throughBrowser.resize (throughBrowser.size() + 2 * directDelayFrames, 0);
            std::vector<std::int16_t> direct (2 * directDelayFrames, 0);
            direct.insert (direct.end(), click.begin(), click.end());

            mainloop = pa_threaded_mainloop_new();
            context = pa_context_new (pa_threaded_mainloop_get_api (mainloop), "korvid latency benchmark");
            pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
            pa_threaded_mainloop_start (mainloop);
            pa_threaded_mainloop_lock (mainloop);

            while (pa_context_get_state (context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD (pa_context_get_state (context)))
                waitUnlocked();

            const pa_sample_spec spec { PA_SAMPLE_S16LE, 48000, 2 };
            const pa_buffer_attr recordAttributes { static_cast<std::uint32_t> (-1), static_cast<std::uint32_t> (-1),
                                                    static_cast<std::uint32_t> (-1), static_cast<std::uint32_t> (-1), 96 * 4 };
            recorder = pa_stream_new (context, "korvid latency record", &spec, nullptr);
            pa_stream_set_read_callback (recorder, readable, &recorded);
            pa_stream_connect_record (recorder, (defaultSink + ".monitor").toRawUTF8(), &recordAttributes, PA_STREAM_ADJUST_LATENCY);

            players[0] = connectPlayer (browserSink, throughBrowser, spec);
            players[1] = connectPlayer (defaultSink, direct, spec);

            for (auto* stream : { recorder, players[0], players[1] })
                while (pa_stream_get_state (stream) == PA_STREAM_CREATING)
                    waitUnlocked();

            // Both start in the same moment of the server's.
            for (auto* player : players)
                pa_operation_unref (pa_stream_cork (player, 0, nullptr, nullptr));

            pa_threaded_mainloop_unlock (mainloop);
        }

        ~ClickRace()
        {
            pa_threaded_mainloop_lock (mainloop);

            for (auto* stream : { recorder, players[0], players[1] })
            {
                pa_stream_disconnect (stream);
                pa_stream_unref (stream);
            }

            pa_context_disconnect (context);
            pa_context_unref (context);
            pa_threaded_mainloop_unlock (mainloop);
            pa_threaded_mainloop_stop (mainloop);
            pa_threaded_mainloop_free (mainloop);
        }

        /** How much later the click through the browser's sink arrived, in ms;
            nothing while either click has not arrived.
        */
        std::optional<double> addedMilliseconds()
        {
            pa_threaded_mainloop_lock (mainloop);
            const auto first = onsetFrom (0);
            const auto second = first >= 0 ? onsetFrom (quietFrom (first)) : -1;
            pa_threaded_mainloop_unlock (mainloop);

            if (second < 0)
                return {};

            return static_cast<double> (first - (second - directDelayFrames)) / 48.0;
        }

    private:
        pa_stream* connectPlayer (const juce::String& sink, const std::vector<std::int16_t>& samples, const pa_sample_spec& spec)
        {
            auto* stream = pa_stream_new (context, "korvid latency click", &spec, nullptr);
            const auto bytes = samples.size() * sizeof (std::int16_t);
            const pa_buffer_attr attributes { static_cast<std::uint32_t> (bytes), static_cast<std::uint32_t> (bytes),
                                              static_cast<std::uint32_t> (-1), static_cast<std::uint32_t> (-1), static_cast<std::uint32_t> (-1) };
            pa_stream_connect_playback (stream, sink.toRawUTF8(), &attributes, PA_STREAM_START_CORKED, nullptr, nullptr);

            while (pa_stream_get_state (stream) == PA_STREAM_CREATING)
                waitUnlocked();

            pa_stream_write (stream, samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
            return stream;
        }

        void waitUnlocked()
        {
            pa_threaded_mainloop_unlock (mainloop);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            pa_threaded_mainloop_lock (mainloop);
        }

        /** The first frame from the given one on that rises above silence; -1 when none does. */
        std::int64_t onsetFrom (std::int64_t frame) const
        {
            for (auto i = static_cast<size_t> (frame) * 2; i + 1 < recorded.size(); i += 2)
                if (std::abs (recorded[i]) > 1000)
                    return static_cast<std::int64_t> (i / 2);

            return -1;
        }

        /** The first frame from the given one on that begins 10 ms of silence; past the end when none does. */
        std::int64_t quietFrom (std::int64_t frame) const
        {
            std::int64_t quiet = 0;
            auto i = static_cast<size_t> (frame) * 2;

            for (; i + 1 < recorded.size() && quiet < 480; i += 2)
                quiet = std::abs (recorded[i]) > 1000 ? 0 : quiet + 1;

            return static_cast<std::int64_t> (i / 2) - quiet;
        }

        static void readable (pa_stream* s, size_t, void* samplesSoFar)
        {
            auto& samples = *static_cast<std::vector<std::int16_t>*> (samplesSoFar);
            const void* data = nullptr;
            size_t bytes = 0;

            while (pa_stream_readable_size (s) > 0 && pa_stream_peek (s, &data, &bytes) == 0 && bytes > 0)
            {
                const auto* chunk = static_cast<const std::int16_t*> (data);

                if (chunk != nullptr)
                    samples.insert (samples.end(), chunk, chunk + bytes / 2);
                else
                    samples.resize (samples.size() + bytes / 2, 0);

                pa_stream_drop (s);
            }
        }

        pa_threaded_mainloop* mainloop = nullptr;
        pa_context* context = nullptr;
        pa_stream* recorder = nullptr;
        pa_stream* players[2] {};
        std::vector<std::int16_t> recorded;
    };
}

/** The delay that the browser's own output adds to its sound on the way to the
    speakers, in ms: a click through the browser's sink against the same click
    straight to the default output, both timed at the output. Arg 0: the
    loopback's latency.
*/
static void BM_BrowserOutputAddedLatency (benchmark::State& state)
{
    if (! soundServerRuns())
    {
        state.SkipWithError ("run under scripts/with-services.sh");
        return;
    }

    PulseBrowserOutput output (static_cast<int> (state.range (0)));

    if (! output.open (juce::Uuid().toString()))
    {
        state.SkipWithError ("the sound server refused the output");
        return;
    }

    const auto defaultOutput = runPactl ({ "get-default-sink" });
    double total = 0.0, lowest = 1.0e9, highest = -1.0e9;
    int measured = 0;

    for (auto _ : state)
    {
        ClickRace race (output.sinkName(), defaultOutput);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (3);
        std::optional<double> added;

        while (! (added = race.addedMilliseconds()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));

        if (added)
        {
            total += *added;
            lowest = std::min (lowest, *added);
            highest = std::max (highest, *added);
            ++measured;
        }
    }

    state.counters["addedLatencyMs"] = measured > 0 ? total / measured : -1.0;
    state.counters["lowestMs"] = measured > 0 ? lowest : -1.0;
    state.counters["highestMs"] = measured > 0 ? highest : -1.0;
    state.counters["measured"] = measured;
}

BENCHMARK (BM_BrowserOutputAddedLatency)->Arg (40)->Arg (60)->Iterations (10)->Unit (benchmark::kMillisecond)->UseRealTime();
