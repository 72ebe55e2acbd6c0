/*
 * Reads sample files for audition on the loader's one-thread pool and keeps recent results in a
 * cache bounded by sample count and keyed by file and modification time. load removes any queued
 * job and asks a running one to stop, without waiting. The new job then takes the file from the
 * cache, or decodes at most maxSeconds of at most two channels in steps that check for that stop.
 * Decoding also builds the overview and measures loudness and peak. It sets the level gain, hands
 * the sound to the voice when play is set, and posts a Loaded result to the message thread, with
 * readable false when the file could not be read.
 */
#include "library/AuditionLoader.h"

#include "core/AudioFileChecks.h"
#include "library/AuditionLevel.h"

#include <cmath>
#include <deque>

/** One file read for hearing: its sound at its own rate, and what it looks like. */
struct AuditionLoader::Decoded
{
    juce::File file;
    // Taken before the read and compared in find with the file's current time, so a file written
    // again in place, even during its read, is decoded anew rather than served from the cache.
    juce::Time modified;
    AuditionVoice::Sound sound;
    Overview overview;
    // LUFS from measureLoudness; silence gives -infinity, which gainFor turns into unity gain.
    double loudness = 0.0;
    // Linear, the largest magnitude over every kept channel.
    float peak = 0.0f;
};

/** The last few files read, so that going back up a list or playing a sample
    again does not read it again. Used by the loader's thread alone.
*/
class AuditionLoader::Cache
{
public:
    std::shared_ptr<const Decoded> find (const juce::File& file) const
    {
        for (const auto& decoded : recent)
            if (decoded->file == file && decoded->modified == file.getLastModificationTime())
                return decoded;

        return nullptr;
    }

    void add (std::shared_ptr<const Decoded> decoded)
    {
        recent.push_front (std::move (decoded));
        juce::int64 frames = 0;

        for (auto it = recent.begin(); it != recent.end(); ++it)
        {
            // Counts samples over all channels, not frames: 120 s of 48 kHz stereo is 11,520,000,
            // so two such files pass maxSamples (16,777,216) and the second is dropped.
            frames += (*it)->sound.buffer->getNumSamples() * (juce::int64) (*it)->sound.buffer->getNumChannels();

            // The entry that takes the total over the limit goes with all older ones, but the
            // newest is always kept, even when it alone is over.
            if (frames > maxSamples && it != recent.begin())
            {
                recent.erase (it, recent.end());
                break;
            }
        }
    }

private:
    // About 64 MB of decoded audio: a few minutes of stereo.
    static constexpr juce::int64 maxSamples = 16 * 1024 * 1024;
    std::deque<std::shared_ptr<const Decoded>> recent;
};

namespace
{
    AuditionLoader::Overview overviewOf (const juce::AudioBuffer<float>& audio, int columns)
    {
        AuditionLoader::Overview overview;
        const auto frames = audio.getNumSamples();

        if (frames == 0)
            return overview;

        // Each column starts at 0, so every minimum is at most 0 and every maximum at least 0.
        overview.minima.assign ((size_t) columns, 0.0f);
        overview.maxima.assign ((size_t) columns, 0.0f);

        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            const auto* samples = audio.getReadPointer (c);

            for (int column = 0; column < columns; ++column)
            {
                // With 100 frames and 512 columns, column 3 gets first 0 and end max(1, 0) = 1:
                // several columns share a frame, and each reads at least one; first stays below
                // frames.
                const auto first = (int) ((juce::int64) frames * column / columns);
                const auto end = juce::jmax (first + 1, (int) ((juce::int64) frames * (column + 1) / columns));
                const auto range = juce::FloatVectorOperations::findMinAndMax (samples + first, juce::jmin (end, frames) - first);
                overview.minima[(size_t) column] = juce::jmin (overview.minima[(size_t) column], range.getStart());
                overview.maxima[(size_t) column] = juce::jmax (overview.maxima[(size_t) column], range.getEnd());
            }
        }

        return overview;
    }

    /** Reads in steps so that a newer request stops a long read early. */
    std::shared_ptr<juce::AudioBuffer<float>> readAll (juce::AudioFormatReader& reader, const std::function<bool()>& shouldStop)
    {
        // At 48 kHz the cap is 5,808,000 frames; longer files are cut, not refused.
        const auto frames = (int) juce::jmin (reader.lengthInSamples, (juce::int64) (reader.sampleRate * AuditionLoader::maxSeconds));
        const auto channels = (int) juce::jmin (2u, reader.numChannels);

        if (frames <= 0)
            return nullptr;

        auto audio = std::make_shared<juce::AudioBuffer<float>> (channels, frames);
        // About one second per read at least 4096 frames, so a stop is noticed within one second
        // of audio read.
        const auto step = juce::jmax (4096, (int) reader.sampleRate);

        for (int start = 0; start < frames; start += step)
        {
            if (shouldStop())
                return nullptr;

            // A failed read counts as unreadable: the job then reports readable false.
            if (! reader.read (audio.get(), start, juce::jmin (step, frames - start), start, true, channels > 1))
                return nullptr;
        }

        return audio;
    }

    std::shared_ptr<const AuditionLoader::Decoded> decode (juce::AudioFormatManager& formats, const juce::File& file,
                                                           const std::function<bool()>& shouldStop)
    {
        const auto modified = file.getLastModificationTime();
        const auto reader = AudioFileChecks::openReader (formats, file);

        if (reader == nullptr)
            return nullptr;

        auto audio = readAll (*reader, shouldStop);

        if (audio == nullptr)
            return nullptr;

        auto decoded = std::make_shared<AuditionLoader::Decoded>();
        decoded->file = file;
        decoded->modified = modified;
        decoded->overview = overviewOf (*audio, AuditionLoader::overviewColumns);
        decoded->loudness = AuditionLevel::measureLoudness (*audio, reader->sampleRate);

        for (int c = 0; c < audio->getNumChannels(); ++c)
            decoded->peak = juce::jmax (decoded->peak, audio->getMagnitude (c, 0, audio->getNumSamples()));

        decoded->sound.sampleRate = reader->sampleRate;
        decoded->sound.buffer = std::move (audio);
        return decoded;
    }
}

//==============================================================================
AuditionLoader::AuditionLoader (std::shared_ptr<AuditionVoice> voiceToUse)
    : voice (std::move (voiceToUse)),
      cache (std::make_shared<Cache>())
{
}

AuditionLoader::~AuditionLoader()
{
    // Asks a running job to stop and waits without limit for it to return.
    pool.removeAllJobs (true, -1);
}

void AuditionLoader::load (std::uint64_t request, const juce::File& file, bool play, double knownLoudness, Callback onLoaded)
{
    // Only the newest request matters; one being read stops at its next step.
    pool.removeAllJobs (true, 0);

    // The job holds its own shared copies of the voice and the cache.
    pool.addJob ([voice = voice, cache = cache, request, file, play, knownLoudness, onLoaded = std::move (onLoaded)]
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        const auto shouldStop = [job] { return job->shouldExit(); };

        auto decoded = cache->find (file);

        if (decoded == nullptr)
        {
            // Made here, on the thread that uses it: a format manager is not shared.
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            decoded = decode (formats, file, shouldStop);

            if (decoded != nullptr)
                cache->add (decoded);
        }

        // A job replaced by a newer request posts nothing, though what it read stays in the cache.
        if (shouldStop())
            return;

        Loaded loaded;
        loaded.request = request;
        loaded.file = file;

        if (decoded != nullptr)
        {
            // For example loudness -30 LUFS and peak 0.5 (-6.02 dBFS): the target wants 12 dB, the
            // ceiling allows -1 + 6.02 = 5.02 dB, so the gain is about 1.78.
            const auto loudness = std::isnan (knownLoudness) ? decoded->loudness : knownLoudness;
            // The gain goes on a copy, leaving the cached const Decoded as it was.
            auto sound = decoded->sound;
            sound.gain = AuditionLevel::gainFor (loudness, decoded->peak);

            if (play)
                voice->play (request, sound);

            loaded.overview = decoded->overview;
            loaded.gain = sound.gain;
            loaded.readable = true;
        }

        juce::MessageManager::callAsync ([onLoaded, loaded = std::move (loaded)]() mutable { onLoaded (std::move (loaded)); });
    });
}
