#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support
{
    /** A child process of the test, killed and reaped with the object. */
    class SpawnedProcess
    {
    public:
        explicit SpawnedProcess (const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {});
        ~SpawnedProcess();

        SpawnedProcess (const SpawnedProcess&) = delete;
        SpawnedProcess& operator= (const SpawnedProcess&) = delete;

        int pid() const noexcept   { return processId; }
        void kill (int signal);

        /** Waits for the process to end; returns its wait status. */
        int wait();

    private:
        int processId = -1;
        bool reaped = false;
    };

    /** True while the process exists and has not ended (a zombie has ended: it
        only waits to be reaped).
    */
    bool processRuns (int pid);

    /** A parent shell that waits for a gate file, then starts a player child
        for the file; only the shell's id is known to the test. The player asks
        the server for the given latency (its buffer): short, as a browser asks,
        or long, so that a loaded machine never lets it run dry.
    */
    std::unique_ptr<SpawnedProcess> startPlayerTree (const juce::File& gate, const juce::File& wav, int latencyMs = 100,
                                                     const std::vector<std::string>& environment = {});

    /** Plays a file from a process started straight by the test, with
        variables added to its environment (PULSE_SINK picks its output).
    */
    std::unique_ptr<SpawnedProcess> startPlayer (const juce::File& wav, int latencyMs = 100,
                                                 const std::vector<std::string>& environment = {});

    /** The players a browser's sound goes through: GStreamer's pulsesink (what
        WebKitGTK uses) and paplay.
    */
    enum class Player { gstreamer, paplay };

    /** Like startPlayerTree, with a player of that kind asking for latency as
        the browser's players do.
    */
    std::unique_ptr<SpawnedProcess> startPlayerTreeOfKind (Player player, const juce::File& gate, const juce::File& wav,
                                                           const std::vector<std::string>& environment = {});

    /** The output of pactl with the arguments, trimmed; empty when it fails. */
    juce::String runPactl (const juce::StringArray& args);

    /** Playback streams the sound server has now. */
    int countPlaybackStreams();

    /** Writes interleaved 16-bit stereo frames as a 48 kHz capture-format WAV file. */
    void writeStereo16 (const juce::File& file, const std::vector<std::int16_t>& samples);

    /** A sine on both channels, amplitude as a fraction of full scale. */
    std::vector<std::int16_t> sineFrames (double hz, double seconds, double amplitude);

    /** Amplitude of one frequency in the left channel of frames [start, start + count). */
    double toneLevel (const std::vector<std::int16_t>& samples, std::int64_t start, std::int64_t count, double hz);

    /** CPU seconds used so far by this process's threads of the given name. */
    double threadCpuSeconds (const juce::String& threadName);
}
