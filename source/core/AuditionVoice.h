#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

/** One sound heard before it is opened: the library window plays the sample
    under its selection through the processor's own output with this voice,
    beside the preview and the sampler, and never touches the clip or a take.

    The message thread asks for a sound by number (want), a loader thread hands
    the decoded sound over for that number (play), and a sound for any other
    number is dropped, so a slow decode never plays after the user moved on.
    Every shared pointer is set and released off the audio thread; the audio
    thread only tries the voice's spin lock, and a block that finds it taken
    (a swap of two pointers on another thread) stays silent instead of waiting.
    A new sound fades in and a stopped one fades out over a few milliseconds,
    so moving through a list makes no clicks.
*/
class AuditionVoice
{
public:
    /** Decoded audio of one or two channels at its own rate, and the gain that
        evens its loudness out against other sounds.
    */
    struct Sound
    {
        std::shared_ptr<const juce::AudioBuffer<float>> buffer;
        double sampleRate = 48000.0;
        float gain = 1.0f;
    };

    /** The host's rate; the audio thread is not running while it changes. */
    void prepare (double outputSampleRate);

    /** Stops what plays and waits for the sound numbered request; returns at once. */
    void want (std::uint64_t request);

    /** Plays the sound if it is still the one wanted; any thread but the audio
        thread. False when it was dropped.
    */
    bool play (std::uint64_t request, Sound sound);

    /** Fades out what plays and wants nothing. */
    void stop();

    /** Mixes the sound into the block: audio thread, no allocation, no waiting. */
    void render (juce::AudioBuffer<float>& output, int numSamples) noexcept;

    /** A sound is playing or fading in or out. */
    bool isPlaying() const noexcept                          { return playing.load(); }

    /** The sound number last wanted; 0 before the first. */
    std::uint64_t getWanted() const;

    /** When the audio thread first rendered the sound last played, on the
        millisecond counter; 0 until it has.
    */
    double getLastStartTime() const noexcept                 { return lastStartMs.load(); }

    /** Whether the library plays a sample as soon as it is selected. */
    std::atomic<bool> playOnSelect { true };

    static constexpr double fadeSeconds = 0.003;

private:
    enum class Fade { none, in, out };

    juce::SpinLock lock;
    double outputRate = 44100.0;
    std::uint64_t wanted = 0;

    // Two slots: the audio thread plays one while the other takes the next
    // sound, which the audio thread switches to once the first has faded out.
    Sound slots[2];
    int active = 0;
    bool switchPending = false;
    bool stopRequested = false;
    bool sounding = false;
    double position = 0.0;
    float fadeLevel = 0.0f;
    Fade fade = Fade::none;

    std::atomic<bool> playing { false };
    std::atomic<double> lastStartMs { 0.0 };
};
