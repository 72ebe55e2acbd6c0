#pragma once

#include "support/CaptureTestProcesses.h"
#include "support/TestFiles.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace testing_support
{
    /** Plays a processor through the sound server, as the standalone app does:
        a device of the ALSA layer's PulseAudio plugin, on the server's default
        output.
    */
    class ProcessorOutput
    {
    public:
        explicit ProcessorOutput (juce::AudioProcessor& processor);
        ~ProcessorOutput();

        /** Empty when the device opened, else why not. */
        const juce::String& getError() const noexcept    { return error; }

        /** What the device holds before a block is heard, in milliseconds. */
        double outputLatencyMs() const;

    private:
        juce::AudioDeviceManager devices;
        juce::AudioProcessorPlayer player;
        juce::String error;
    };

    /** Records everything the sound server's default output plays (its monitor),
        as 16-bit stereo frames at 48 kHz, from construction until read.
    */
    class OutputRecording
    {
    public:
        OutputRecording();

        /** The frames recorded so far, interleaved. */
        std::vector<std::int16_t> frames() const;

    private:
        TempFolder folder;
        juce::File file { folder.file ("monitor.raw") };
        std::unique_ptr<SpawnedProcess> recorder;
    };

    /** The tone's level in each 50 ms step of the frames' left channel. */
    std::vector<double> toneLevels (const std::vector<std::int16_t>& frames, double hz);
}
