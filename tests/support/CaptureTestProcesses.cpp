/*
 * Starts and watches the child processes that capture tests play sound through, asks the sound
 * server about its streams, and builds and measures test tones. SpawnedProcess wraps posix_spawnp
 * and waitpid and remembers whether the child was reaped, so kill, wait and the destructor act
 * only on a child that is still unreaped. The player helpers build on it, either directly or
 * behind a shell that waits for a gate file. The tone helpers assume 48 kHz interleaved stereo.
 */
#include "support/CaptureTestProcesses.h"

#include "capture/WavStreamWriter.h"

#include <csignal>
#include <cmath>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support
{
    SpawnedProcess::SpawnedProcess (const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment)
    {
        // The pointers point into args, which outlives the spawn call; the trailing null ends the
        // array as exec-style calls need.
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        std::vector<char*> envp;
        for (auto** e = environ; *e != nullptr; ++e)
            envp.push_back (*e);
        for (const auto& e : extraEnvironment)
            envp.push_back (const_cast<char*> (e.c_str()));
        envp.push_back (nullptr);

        pid_t child = -1;

        // On failure processId stays -1, so kill, wait and the destructor all do nothing.
        if (posix_spawnp (&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0)
            processId = child;
    }

    SpawnedProcess::~SpawnedProcess()
    {
        // SIGKILL followed by a wait, so the child neither outlives the test nor stays a zombie.
        if (processId > 0 && ! reaped)
        {
            ::kill (processId, SIGKILL);
            wait();
        }
    }

    void SpawnedProcess::kill (int signal)
    {
        if (processId > 0 && ! reaped)
            ::kill (processId, signal);
    }

    int SpawnedProcess::wait()
    {
        int status = -1;

        // Gives -1 without waiting once the child is reaped or was never started.
        if (processId > 0 && ! reaped && waitpid (processId, &status, 0) == processId)
            reaped = true;

        return status;
    }

    bool processRuns (int pid)
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        // The state letter follows the last ')', since the command name in parentheses may itself
        // hold ')' or spaces. A missing file, meaning no such process, gives an empty string.
        return stat.isNotEmpty() && ! stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
    }

    // The script gets "sh" as $0, so gate, wav and latency arrive as $1, $2 and $3. It checks for
    // the gate every 10 ms.
    std::unique_ptr<SpawnedProcess> startPlayerTree (const juce::File& gate, const juce::File& wav, int latencyMs,
                                                     const std::vector<std::string>& environment)
    {
        // "; true" keeps the shell from handing its own process over to the player.
        return std::make_unique<SpawnedProcess> (std::vector<std::string> {
            "sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; paplay --latency-msec=\"$3\" \"$2\"; true", "sh",
            gate.getFullPathName().toStdString(), wav.getFullPathName().toStdString(), std::to_string (latencyMs) },
            environment);
    }

    std::unique_ptr<SpawnedProcess> startPlayer (const juce::File& wav, int latencyMs, const std::vector<std::string>& environment)
    {
        return std::make_unique<SpawnedProcess> (std::vector<std::string> {
            "paplay", "--latency-msec=" + std::to_string (latencyMs), wav.getFullPathName().toStdString() }, environment);
    }

    std::unique_ptr<SpawnedProcess> startPlayerTreeOfKind (Player player, const juce::File& gate, const juce::File& wav,
                                                           const std::vector<std::string>& environment)
    {
        // paplay asks for 100 ms here; the GStreamer branch passes no latency at all.
        if (player == Player::paplay)
            return startPlayerTree (gate, wav, 100, environment);

        // pulsesink with its own defaults: a 200 ms buffer written in 10 ms pieces.
        return std::make_unique<SpawnedProcess> (std::vector<std::string> {
            "sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; gst-launch-1.0 -q filesrc location=\"$2\" ! wavparse ! pulsesink; true",
            "sh", gate.getFullPathName().toStdString(), wav.getFullPathName().toStdString() },
            environment);
    }

    juce::String runPactl (const juce::StringArray& args)
    {
        juce::ChildProcess pactl;
        juce::StringArray command { "pactl" };
        command.addArray (args);
        return pactl.start (command) ? pactl.readAllProcessOutput().trim() : juce::String();
    }

    int countPlaybackStreams()
    {
        juce::ChildProcess pactl;

        if (! pactl.start ("pactl list short sink-inputs"))
            return -1;

        const auto lines = juce::StringArray::fromLines (pactl.readAllProcessOutput().trim());
        // An empty listing splits into one empty line, which counts as no streams. -1 means pactl
        // could not start.
        return lines.size() == 1 && lines[0].isEmpty() ? 0 : lines.size();
    }

    void writeStereo16 (const juce::File& file, const std::vector<std::int16_t>& samples)
    {
        WavStreamWriter writer;
        writer.open (file);
        // Frames are pairs, so an odd final sample is not written.
        writer.appendFrames (samples.data(), static_cast<std::uint32_t> (samples.size() / 2), false);
        writer.finalize();
    }

    std::vector<std::int16_t> sineFrames (double hz, double seconds, double amplitude)
    {
        // The frame count truncates: 0.5 s gives 24000 frames, or 48000 samples, with the same
        // value on both channels of each frame.
        const auto frames = static_cast<size_t> (seconds * 48000.0);
        std::vector<std::int16_t> samples (frames * 2);

        for (size_t i = 0; i < frames; ++i)
        {
            const auto v = static_cast<std::int16_t> (std::lround (amplitude * 32767.0 * std::sin (2.0 * M_PI * hz * static_cast<double> (i) / 48000.0)));
            samples[2 * i] = v;
            samples[2 * i + 1] = v;
        }

        return samples;
    }

    double toneLevel (const std::vector<std::int16_t>& samples, std::int64_t start, std::int64_t count, double hz)
    {
        double re = 0.0, im = 0.0;

        for (std::int64_t i = 0; i < count; ++i)
        {
            // Only left samples are read (even indices). The caller must keep start + count within
            // the frames.
            const auto x = samples[static_cast<size_t> (2 * (start + i))] / 32768.0;
            const auto phase = 2.0 * M_PI * hz * static_cast<double> (i) / 48000.0;
            re += x * std::cos (phase);
            im -= x * std::sin (phase);
        }

        // This is a one-bin Fourier sum. For a sine of amplitude A at hz over whole cycles, the
        // magnitude is about A * count / 2, so doubling and dividing by count gives back about A,
        // e.g. near 0.5 for sineFrames (hz, s, 0.5).
        return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (count);
    }

    double threadCpuSeconds (const juce::String& threadName)
    {
        double seconds = 0.0;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            // Threads are matched by their exact comm name, and every match adds, so several
            // threads of one name are summed.
            if (task.getChildFile ("comm").loadFileAsString().trim() != threadName)
                continue;

            // The first field of schedstat is the time the thread has run, in nanoseconds.
            const auto schedstat = task.getChildFile ("schedstat").loadFileAsString();
            seconds += static_cast<double> (schedstat.upToFirstOccurrenceOf (" ", false, false).getLargeIntValue()) / 1.0e9;
        }

        return seconds;
    }
}
