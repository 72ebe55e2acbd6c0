/*
 * Two helpers around the sound server. ProcessorOutput opens an ALSA device whose name mentions
 * pulse and streams a processor to it. OutputRecording runs parec on the default output's monitor
 * into a raw file, which frames reads back. toneLevels cuts such frames into steps and measures a
 * tone in each step.
 */
#include "support/SoundOutput.h"

namespace testing_support
{
    ProcessorOutput::ProcessorOutput (juce::AudioProcessor& processor)
    {
        devices.setCurrentAudioDeviceType ("ALSA", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;

        // ALSA names the sound server's plugin by its description.
        if (auto* type = devices.getCurrentDeviceTypeObject())
        {
            type->scanForDevices();

            // The first device whose name contains "pulse", in any letter case, is taken.
            for (const auto& name : type->getDeviceNames (false))
                if (name.containsIgnoreCase ("pulse") && setup.outputDeviceName.isEmpty())
                    setup.outputDeviceName = name;

            if (setup.outputDeviceName.isEmpty())
                error = "no sound server device among: " + type->getDeviceNames (false).joinIntoString (", ");
        }

        setup.sampleRate = 48000.0;
        setup.bufferSize = 512;
        setup.useDefaultOutputChannels = true;
        setup.useDefaultInputChannels = false;
        // Opening is skipped once an error is known, so getError reports the first failure; the
        // device is asked for no inputs and two outputs.
        if (error.isEmpty())
            error = devices.initialise (0, 2, nullptr, false, {}, &setup);

        if (error.isEmpty() && devices.getCurrentAudioDevice() == nullptr)
            error = "no output device";

        // The player is attached whether or not a device opened; the destructor detaches it before
        // closing the device.
        player.setProcessor (&processor);
        devices.addAudioCallback (&player);
    }

    ProcessorOutput::~ProcessorOutput()
    {
        devices.removeAudioCallback (&player);
        player.setProcessor (nullptr);
        devices.closeAudioDevice();
    }

    double ProcessorOutput::outputLatencyMs() const
    {
        auto* device = devices.getCurrentAudioDevice();
        // For example, 1024 samples at 48000 Hz give about 21.3 ms; with no device the result is
        // 0.
        return device != nullptr ? 1000.0 * device->getOutputLatencyInSamples() / device->getCurrentSampleRate() : 0.0;
    }

    OutputRecording::OutputRecording()
        : recorder (std::make_unique<SpawnedProcess> (std::vector<std::string> {
              "parec", "--device=@DEFAULT_MONITOR@", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
              "--latency-msec=20", file.getFullPathName().toStdString() }))
    {
    }

    std::vector<std::int16_t> OutputRecording::frames() const
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        // Only whole 4-byte frames are kept: 10 bytes give 2 frames, which is 4 samples.
        const auto count = bytes.getSize() / 4 * 2;
        std::vector<std::int16_t> samples (count);
        std::memcpy (samples.data(), bytes.getData(), count * sizeof (std::int16_t));
        return samples;
    }

    std::vector<double> toneLevels (const std::vector<std::int16_t>& frames, double hz)
    {
        // 2400 frames are 50 ms at 48 kHz; a trailing part shorter than one step gives no level.
        constexpr std::int64_t step = 2400;
        std::vector<double> levels;

        for (std::int64_t start = 0; (start + step) * 2 <= (std::int64_t) frames.size(); start += step)
            levels.push_back (toneLevel (frames, start, step, hz));

        return levels;
    }
}
