#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** Streams one capture run to disk as a 16-bit stereo 48 kHz WAV file: a
    44-byte header with placeholder sizes first, then the frames as they
    arrive, then the two size fields patched at the end.

    Used by one thread at a time (the capture thread). Appends never allocate:
    audio goes to the file straight from the caller's buffer, silence from one
    fixed block of zeros. Failures throw std::runtime_error carrying the text
    the user reads.
*/
class WavStreamWriter
{
public:
    WavStreamWriter() = default;

    /** Finalizes (ignoring any failure) and closes the file, so that a run that
        ends in an error still leaves a file whose header covers what was written.
    */
    ~WavStreamWriter();

    WavStreamWriter (const WavStreamWriter&) = delete;
    WavStreamWriter& operator= (const WavStreamWriter&) = delete;

    /** Creates or truncates the file and writes the header with sizes 36 and 0. */
    void open (const juce::File& path);

    /** Appends frameCount interleaved frames of little-endian 16-bit samples;
        with silent set, or no samples, that many frames of zeros instead.
    */
    void appendFrames (const std::int16_t* samples, std::uint32_t frameCount, bool silent);

    /** Writes the current sizes into the header without closing the file, so a
        process that dies mid-run still leaves a file that readers open.
    */
    void updateHeader();

    /** Patches the sizes and closes the file; a second call does nothing. */
    void finalize();

    std::uint32_t dataBytes() const noexcept      { return byteCount; }
    bool isFinalized() const noexcept             { return finalized; }

    /** The largest dataBytes: 36 + dataBytes must fit in 32 bits, in whole frames. */
    static constexpr std::uint32_t maxDataBytes = 4294967259u;
    static constexpr int headerSize = 44;
    static constexpr std::uint32_t zeroBlockSize = 4096;

    /** The sibling that a capture writes before its header is final:
        Take.wav is written as Take.partial.wav.
    */
    static juce::File partialFileFor (const juce::File& destination);

    /** Moves a finished partial file onto its destination, replacing any file
        there. Returns false (and leaves the partial file) when that fails.
    */
    static bool moveOntoDestination (const juce::File& partial, const juce::File& destination);

private:
    bool writeAt (std::uint64_t offset, const void* data, std::size_t size) noexcept;
    bool patchSizes() noexcept;
    void closeFile() noexcept;

    int fd = -1;
    std::uint32_t byteCount = 0;
    bool finalized = false;
};
