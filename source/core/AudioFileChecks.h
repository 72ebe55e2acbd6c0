#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Opening audio files that korvid did not write.

    A reader takes its sample rate and length from the file's header, which
    may claim billions of frames in a file of a few bytes, or a rate that makes
    any length look short. Every count derived from a reader opened here stays
    within what 32-bit frame indices and memory allow.
*/
namespace AudioFileChecks
{
    constexpr double minSampleRate = 1000.0;
    constexpr double maxSampleRate = 384000.0;

    /** A reader for the file, or nothing when there is none or its header
        claims a rate outside the range above, no channel, or more frames than
        the file's bytes can hold; nor for an AIFF file whose counted lists
        (markers, comments) claim more entries than their chunks hold, or whose
        metadata chunks run past the file's end; nor for a WAV file that fails
        wavChunksHoldWhatTheyClaim.
    */
    std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file);

    /** False for an AIFF stream (read from its start) whose MARK or COMT
        chunk holds fewer entries than it counts, or whose MARK, COMT or INST
        chunk runs past the end of the stream. JUCE's reader takes those counts
        and lengths at their word: 65,535 comments claimed in a file of a few
        hundred bytes keep it busy for seconds. True for every other stream.
    */
    bool aiffChunksHoldWhatTheyClaim (juce::InputStream& stream);

    /** The most channels a WAV file may count: JUCE names the channels that its
        speaker mask leaves unnamed from a channel type that runs out 128 on.
    */
    constexpr int maxWavChannels = 128;

    /** False for a WAV or RF64 stream (read from its start) that JUCE's reader
        would take at its word to its cost: a format chunk counting more than
        maxWavChannels channels (JUCE would name channels past the last one its
        channel type holds); a chunk that JUCE reads into memory (bext, smpl,
        inst, cue, LIST, acid, axml, iXML, Trkn) running past the end of the
        stream (JUCE allocates what bext, smpl, inst and cue claim, gigabytes
        from a file of a few hundred bytes, and loops for ever over a label
        list cut short); or a label list holding an entry too short for its
        own header (JUCE then copies the rest of the file for every entry).
        Audio data may run past the end: a file cut short is read as far as
        it goes. True for every other stream.
    */
    bool wavChunksHoldWhatTheyClaim (juce::InputStream& stream);
}
