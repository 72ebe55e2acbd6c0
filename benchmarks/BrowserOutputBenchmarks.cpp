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
    /** Records two sources from the same moment on, through one connection, so
        that a sound found in both tells how much later it reached the second.
    */
    class TwinRecorder
    {
    public:
        TwinRecorder (const juce::String& first, const juce::String& second)
        {
            mainloop = pa_threaded_mainloop_new();
            context = pa_context_new (pa_threaded_mainloop_get_api (mainloop), "korvid latency benchmark");
            pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
            pa_threaded_mainloop_start (mainloop);

            pa_threaded_mainloop_lock (mainloop);

            while (pa_context_get_state (context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD (pa_context_get_state (context)))
            {
                pa_threaded_mainloop_unlock (mainloop);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
                pa_threaded_mainloop_lock (mainloop);
            }

            // Short fragments: the two streams start within one of them of each other.
            const pa_sample_spec spec { PA_SAMPLE_S16LE, 48000, 2 };
            pa_buffer_attr attributes { static_cast<std::uint32_t> (-1), static_cast<std::uint32_t> (-1),
                                        static_cast<std::uint32_t> (-1), static_cast<std::uint32_t> (-1), 96 * 4 };

            for (int i = 0; i < 2; ++i)
            {
                tracks[i].stream = pa_stream_new (context, "korvid latency", &spec, nullptr);
                pa_stream_set_read_callback (tracks[i].stream, readable, &tracks[i]);
                pa_stream_connect_record (tracks[i].stream, (i == 0 ? first : second).toRawUTF8(), &attributes,
                                          PA_STREAM_ADJUST_LATENCY);
            }

            pa_threaded_mainloop_unlock (mainloop);
        }

        ~TwinRecorder()
        {
            pa_threaded_mainloop_lock (mainloop);

            for (auto& t : tracks)
            {
                pa_stream_disconnect (t.stream);
                pa_stream_unref (t.stream);
            }

            pa_context_disconnect (context);
            pa_context_unref (context);
            pa_threaded_mainloop_unlock (mainloop);
            pa_threaded_mainloop_stop (mainloop);
            pa_threaded_mainloop_free (mainloop);
        }

        /** The frame of each track at which it first rises above silence; -1 when it never does. */
        std::int64_t firstSound (int track)
        {
            pa_threaded_mainloop_lock (mainloop);
            const auto& samples = tracks[track].samples;
            std::int64_t found = -1;

            for (size_t i = 0; i + 1 < samples.size() && found < 0; i += 2)
                if (std::abs (samples[i]) > 1000)
                    found = static_cast<std::int64_t> (i / 2);

            pa_threaded_mainloop_unlock (mainloop);
            return found;
        }

    private:
        struct Track
        {
            pa_stream* stream = nullptr;
            std::vector<std::int16_t> samples;
        };

        static void readable (pa_stream* s, size_t, void* track)
        {
            auto& t = *static_cast<Track*> (track);
            const void* data = nullptr;
            size_t bytes = 0;

            while (pa_stream_readable_size (s) > 0 && pa_stream_peek (s, &data, &bytes) == 0 && bytes > 0)
            {
                const auto* samples = static_cast<const std::int16_t*> (data);

                if (samples != nullptr)
                    t.samples.insert (t.samples.end(), samples, samples + bytes / 2);
                else
                    t.samples.resize (t.samples.size() + bytes / 2, 0);

                pa_stream_drop (s);
            }
        }

        pa_threaded_mainloop* mainloop = nullptr;
        pa_context* context = nullptr;
        Track tracks[2];
    };
}

/** The delay that the loopback adds to the browser's sound, in ms: arg 0 the loopback's latency. */
static void BM_BrowserOutputAddedLatency (benchmark::State& state)
{
    if (! soundServerRuns())
    {
        state.SkipWithError ("run under scripts/with-services.sh");
        return;
    }

    const auto folder = juce::File::createTempFile ("korvid-bench");
    folder.createDirectory();
    const auto click = folder.getChildFile ("click.wav");
    auto samples = sineFrames (1000.0, 0.2, 0.5);
    samples.insert (samples.begin(), 48000 * 2, 0);   // a second of silence first, while the recorders settle
    writeStereo16 (click, samples);

    PulseBrowserOutput output (static_cast<int> (state.range (0)));

    if (! output.open (juce::Uuid().toString()))
    {
        state.SkipWithError ("the sound server refused the output");
        return;
    }

    const auto defaultOutput = runPactl ({ "get-default-sink" });
    double total = 0.0;
    int measured = 0;

    for (auto _ : state)
    {
        TwinRecorder recorder (output.sinkName() + ".monitor", defaultOutput + ".monitor");
        SpawnedProcess player ({ "paplay", click.getFullPathName().toStdString() },
                               { "PULSE_SINK=" + output.sinkName().toStdString() });
        player.wait();
        std::this_thread::sleep_for (std::chrono::milliseconds (300));

        const auto atSink = recorder.firstSound (0), atOutput = recorder.firstSound (1);

        if (atSink >= 0 && atOutput >= 0)
        {
            total += static_cast<double> (atOutput - atSink) / 48.0;
            ++measured;
        }
    }

    state.counters["addedLatencyMs"] = measured > 0 ? total / measured : -1.0;
    state.counters["measured"] = measured;
    folder.deleteRecursively();
}

BENCHMARK (BM_BrowserOutputAddedLatency)->Arg (40)->Arg (60)->Iterations (5)->Unit (benchmark::kMillisecond)->UseRealTime();
