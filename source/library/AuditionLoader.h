#pragma once

#include "core/AuditionVoice.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** Reads the library's samples for hearing and for the overview, on a thread of
    its own so that neither the message thread nor the catalog's worker waits
    for a file: it decodes the file, evens out its level, hands the sound to
    the audition voice (which plays it only if it is still the one wanted) and
    sends the sample's overview back to the message thread.
*/
class AuditionLoader
{
public:
    /** Lowest and highest sample of each column of the whole sample, both
        channels together.
    */
    struct Overview
    {
        std::vector<float> minima, maxima;
    };

    struct Loaded
    {
        std::uint64_t request = 0;
        juce::File file;
        Overview overview;
        float gain = 1.0f;
        bool readable = false;
    };

    using Callback = std::function<void (Loaded)>;

    static constexpr int overviewColumns = 512;

    explicit AuditionLoader (std::shared_ptr<AuditionVoice> voice);

    /** Waits for a file being read to finish. */
    ~AuditionLoader();

    /** Reads the file as request, dropping any older one not yet read. With
        play set the voice plays it, if it still wants that request. A
        loudness known already (LUFS; NaN when unknown) spares measuring it.
        onLoaded runs on the message thread; it must check that its owner lives.
    */
    void load (std::uint64_t request, const juce::File& file, bool play, double knownLoudness, Callback onLoaded);

    /** The longest sample it reads, in seconds (a clip is at most 120). */
    static constexpr double maxSeconds = 121.0;

    /** One file as read, kept for a while in case it is asked for again. */
    struct Decoded;

private:
    class Cache;

    std::shared_ptr<AuditionVoice> voice;
    std::shared_ptr<Cache> cache;
    juce::ThreadPool pool { 1, 0, juce::Thread::Priority::high };
};
