/*
 * Runs every analysis stage over a sample in one pass of blocks of up to 65536 frames. Each block
 * feeds the loudness meter and the signal maker; then loudness is read, the signal is built once,
 * and tempo, key and likeness are computed from it in turn. analyse takes blocks from a buffer in
 * memory, while analyseFile decodes them into one reused buffer. The stop callback is asked after
 * each block and between the later stages, and a stop yields no analysis.
 */
#include "analysis/SoundAnalyser.h"

#include "analysis/AnalysisSignal.h"
#include "analysis/KeyEstimator.h"
#include "analysis/LikenessFeatures.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/TempoEstimator.h"
#include "core/AudioFileChecks.h"

#include <ctime>

namespace
{
    /** Adds the CPU time of its scope to a stage's total, when there is one. */
    class StageTimer
    {
    public:
        // Starts counting at construction; the destructor adds the elapsed clock time in seconds,
        // so the time charged is exactly that of the enclosing braces.
        explicit StageTimer (double* totalToAddTo) : total (totalToAddTo), start (std::clock()) {}

        ~StageTimer()
        {
            if (total != nullptr)
                *total += static_cast<double> (std::clock() - start) / CLOCKS_PER_SEC;
        }

        StageTimer (const StageTimer&) = delete;
        StageTimer& operator= (const StageTimer&) = delete;

    private:
        double* total;
        std::clock_t start;
    };

    // Picks one field of StageTimes through a member pointer; with no StageTimes it gives null, so
    // every timer built from it adds nothing.
    double* stage (SoundAnalyser::StageTimes* times, double SoundAnalyser::StageTimes::* member)
    {
        return times != nullptr ? &(times->*member) : nullptr;
    }

    // Decoded and fed to the stages a block at a time: a whole-sample buffer of
    // two minutes cost more in fresh memory pages than decoding it.
    constexpr int blockFrames = 65536;

    /** The stages that take the audio as it is decoded: loudness, and the
        signal that the others work on.
    */
    class BlockStages
    {
    public:
        BlockStages (double sampleRate, int channels, juce::int64 frames, SoundAnalyser::StageTimes* stageTimes)
            : meter (sampleRate, channels, LoudnessMeter::Measures::everything),
              maker (sampleRate, channels, frames),
              times (stageTimes)
        {
        }

        void add (const float* const* channelData, int frames)
        {
            {
                // The inner braces end the loudness timer before the resample timer starts, so
                // neither stage is charged for the other.
                const StageTimer timer (stage (times, &SoundAnalyser::StageTimes::loudnessSeconds));
                meter.add (channelData, frames);
            }

            const StageTimer timer (stage (times, &SoundAnalyser::StageTimes::resampleSeconds));
            maker.add (channelData, frames);
        }

        /** Finishes the analysis from what was added; none if stopped meanwhile. */
        std::optional<SoundAnalysis> finish (SoundAnalysis analysis, const std::function<bool()>& stopped)
        {
            {
                const StageTimer timer (stage (times, &SoundAnalyser::StageTimes::loudnessSeconds));
                const auto loudness = meter.finish();
                analysis.integratedLufs = loudness.integratedLufs;
                analysis.loudnessRangeLu = loudness.rangeLu;
                analysis.truePeakDbtp = loudness.truePeakDbtp;
            }

            AnalysisSignal signal;

            {
                const StageTimer timer (stage (times, &SoundAnalyser::StageTimes::resampleSeconds));
                signal = maker.finish();
            }

            {
                const StageTimer timer (stage (times, &SoundAnalyser::StageTimes::tempoSeconds));
                // Tempo gets the length in seconds as well as the signal; for a file that is the
                // analysed length, after the ten-minute cap.
                const auto tempo = TempoEstimator::estimate (signal, analysis.seconds);
                analysis.isOneShot = tempo.isOneShot;
                analysis.bpm = tempo.bpm;
                analysis.bpmConfidence = tempo.confidence;
            }

            // Stop is asked only between these later stages; loudness and the signal are always
            // finished once every block is in.
            if (stopped())
                return std::nullopt;

            {
                const StageTimer timer (stage (times, &SoundAnalyser::StageTimes::keySeconds));
                const auto key = KeyEstimator::estimate (signal);
                analysis.keyTonic = key.tonic;
                analysis.keyMinor = key.minor;
                analysis.keyConfidence = key.confidence;
                analysis.tuningCents = key.tuningCents;
            }

            if (stopped())
                return std::nullopt;

            const StageTimer timer (stage (times, &SoundAnalyser::StageTimes::likenessSeconds));
            analysis.likeness = LikenessFeatures::compute (signal);
            return analysis;
        }

    private:
        LoudnessMeter meter;
        AnalysisSignal::Maker maker;
        SoundAnalyser::StageTimes* times;
    };
}

std::optional<SoundAnalysis> SoundAnalyser::analyse (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                     const std::function<bool()>& shouldStop, StageTimes* times)
{
    // An empty callback never stops the analysis.
    const auto stopped = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };
    const auto frames = audio.getNumSamples();

    SoundAnalysis analysis;
    // The length is set before the checks below, so empty or rateless input still returns an
    // analysis holding only its length.
    analysis.seconds = sampleRate > 0.0 ? frames / sampleRate : 0.0;

    if (audio.getNumChannels() == 0 || frames == 0 || sampleRate <= 0.0)
        return analysis;

    BlockStages stages (sampleRate, audio.getNumChannels(), frames, times);
    std::vector<const float*> channelData (static_cast<size_t> (audio.getNumChannels()));

    // Each block's read pointers are offset to its start, and the last block is shorter: 150000
    // frames go in as 65536, 65536 and 18928.
    for (int start = 0; start < frames; start += blockFrames)
    {
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            channelData[static_cast<size_t> (channel)] = audio.getReadPointer (channel, start);

        stages.add (channelData.data(), std::min (blockFrames, frames - start));

        // Stopping here returns nothing and, unlike analyseFile, sets no error.
        if (stopped())
            return std::nullopt;
    }

    return stages.finish (analysis, stopped);
}

std::optional<SoundAnalysis> SoundAnalyser::analyseFile (const juce::File& file, juce::String& error,
                                                         const std::function<bool()>& shouldStop, StageTimes* times)
{
    const auto stopped = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };
    const auto unreadable = [&error, &file]
    {
        error = "Cannot read audio from " + file.getFullPathName() + ".";
        return std::nullopt;
    };

    if (! file.existsAsFile())
    {
        error = "File not found: " + file.getFullPathName();
        return std::nullopt;
    }

    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;

    {
        // Decode time includes registering the formats and opening the reader, not only the reads
        // below.
        const StageTimer timer (stage (times, &StageTimes::decodeSeconds));
        formats.registerBasicFormats();
        reader = AudioFileChecks::openReader (formats, file);
    }

    if (reader == nullptr)
        return unreadable();

    const auto sampleRate = reader->sampleRate;
    // Frames past the cap are never read: at 48000 Hz the cap is 28,800,000 frames, and a shorter
    // file keeps its own length.
    const auto frames = std::min<juce::int64> (reader->lengthInSamples, static_cast<juce::int64> (longestAnalysedSeconds * sampleRate));
    // Only the first two channels are analysed, whatever the file holds.
    const auto channels = static_cast<int> (std::min<unsigned int> (reader->numChannels, 2));

    SoundAnalysis analysis;
    analysis.seconds = sampleRate > 0.0 ? static_cast<double> (frames) / sampleRate : 0.0;

    if (channels == 0 || frames <= 0 || sampleRate <= 0.0)
        return analysis;

    BlockStages stages (sampleRate, channels, frames, times);
    // One buffer, sized for a whole block or for the whole file if shorter, is refilled for every
    // block.
    juce::AudioBuffer<float> block (channels, static_cast<int> (std::min<juce::int64> (blockFrames, frames)));

    for (juce::int64 start = 0; start < frames; start += blockFrames)
    {
        const auto count = static_cast<int> (std::min<juce::int64> (blockFrames, frames - start));

        {
            const StageTimer timer (stage (times, &StageTimes::decodeSeconds));

            // The reader's right channel is asked for only when two channels are analysed; a
            // failed read ends the analysis as unreadable.
            if (! reader->read (&block, 0, count, start, true, channels > 1))
                return unreadable();
        }

        stages.add (block.getArrayOfReadPointers(), count);

        if (stopped())
        {
            error = "Analysis stopped.";
            return std::nullopt;
        }
    }

    auto result = stages.finish (analysis, stopped);

    // finish returns nothing only when stopped, so that is the only error left to report here.
    if (! result)
        error = "Analysis stopped.";

    return result;
}
