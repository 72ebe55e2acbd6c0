/*
 * Writes a WAV file in place with positional writes: open lays down a fixed 44-byte header with
 * placeholder sizes, appendFrames writes each packet at the header size plus the bytes kept so
 * far, and patchSizes rewrites the two size fields from byteCount, both mid-run through
 * updateHeader and at the end through finalize. byteCount grows only after a whole packet is on
 * disk, so a patched header never counts a failed write.
 */
#include "capture/WavStreamWriter.h"

#include "core/FilePaths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace
{
    // Silence is written from here, so a silent packet never needs a buffer of its own.
    constexpr std::uint8_t zeroBlock[WavStreamWriter::zeroBlockSize] {};

    // Least significant byte first: 48000 in 4 bytes gives 0x80, 0xBB, 0x00, 0x00.
    void putLittleEndian (std::uint8_t* out, std::uint32_t value, int numBytes) noexcept
    {
        for (int i = 0; i < numBytes; ++i)
            out[i] = static_cast<std::uint8_t> ((value >> (8 * i)) & 0xffu);
    }

    struct Header
    {
        std::uint8_t bytes[WavStreamWriter::headerSize] {};

        // RIFF id and size sit at bytes 0 and 4, the 16-byte format chunk starts at 12, the data
        // id is at 36 and the data size at 40. The RIFF size 36 is a file with no frames less its
        // first 8 bytes, 192000 is 48000 frames of 4 bytes, and block align 4 is two 2-byte
        // samples.
        Header() noexcept
        {
            auto* p = bytes;
            const auto text = [&p] (const char* t, int n) { for (int i = 0; i < n; ++i) *p++ = static_cast<std::uint8_t> (t[i]); };
            const auto number = [&p] (std::uint32_t v, int n) { putLittleEndian (p, v, n); p += n; };

            text ("RIFF", 4);
            number (36, 4);
            text ("WAVEfmt ", 8);
            number (16, 4);
            number (1, 2);          // PCM
            number (2, 2);          // channels
            number (48000, 4);
            number (192000, 4);     // bytes per second
            number (4, 2);          // block align
            number (16, 2);         // bits per sample
            text ("data", 4);
            number (0, 4);
        }
    };
}

WavStreamWriter::~WavStreamWriter()
{
    try
    {
        // On success finalize has closed the file already, so closeFile below does nothing; on
        // failure the descriptor is still open and is closed there.
        finalize();
    }
    catch (const std::exception&)
    {
        // A destructor that runs while a failure propagates must not throw again.
    }

    closeFile();
}

void WavStreamWriter::open (const juce::File& path)
{
    // A file still open from an earlier open is closed without its sizes patched, and the counters
    // restart for the new file.
    closeFile();
    byteCount = 0;
    finalized = false;

    // Other processes may read the file while it grows: nothing is locked.
    fd = ::open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    const Header header;

    // A failed header write also closes the descriptor, so fd stays -1 and later appends throw.
    if (fd < 0 || ! writeAt (0, header.bytes, sizeof (header.bytes)))
    {
        closeFile();
        throw std::runtime_error ("Cannot create recording file");
    }
}

void WavStreamWriter::appendFrames (const std::int16_t* samples, std::uint32_t frameCount, bool silent)
{
    // Dividing the room left by 4 bytes per frame cannot overflow: with 7 bytes of room 1 frame
    // passes and 2 throw. The same throw covers a finalized writer and one with no file open.
    if (finalized || fd < 0 || frameCount > (maxDataBytes - byteCount) / 4u)
        throw std::runtime_error ("Recording exceeds WAV size limit");

    const auto size = static_cast<std::uint64_t> (frameCount) * 4u;
    const auto start = static_cast<std::uint64_t> (headerSize) + byteCount;
    auto ok = true;

    if (silent || samples == nullptr)
    {
        // Zeros go out in pieces of at most zeroBlockSize: 2000 frames are 8000 bytes, written as
        // 4096 then 3904.
        for (std::uint64_t done = 0; ok && done < size;)
        {
            const auto piece = static_cast<std::size_t> (std::min<std::uint64_t> (zeroBlockSize, size - done));
            ok = writeAt (start + done, zeroBlock, piece);
            done += piece;
        }
    }
    else
    {
        ok = writeAt (start, samples, static_cast<std::size_t> (size));
    }

    if (! ok)
    {
        // Cut off whatever part of the packet reached the disk, so the file ends
        // with the last complete append, as its header will say.
        [[maybe_unused]] const auto cut = ::ftruncate (fd, static_cast<off_t> (start));
        throw std::runtime_error ("Disk write failed");
    }

    byteCount += static_cast<std::uint32_t> (size);
}

void WavStreamWriter::updateHeader()
{
    if (finalized || fd < 0)
        return;

    // Unlike finalize, a finalized writer or one with no file returns quietly here.
    if (! patchSizes())
        throw std::runtime_error ("Disk write failed");
}

void WavStreamWriter::finalize()
{
    if (finalized)
        return;

    if (fd < 0 || ! patchSizes())
        throw std::runtime_error ("Could not finalize WAV header");

    closeFile();
    finalized = true;
}

bool WavStreamWriter::patchSizes() noexcept
{
    std::uint8_t riffSize[4], dataSize[4];
    putLittleEndian (riffSize, 36u + byteCount, 4);
    putLittleEndian (dataSize, byteCount, 4);
    // These offsets match the layout built in Header.
    return writeAt (4, riffSize, 4) && writeAt (40, dataSize, 4);
}

bool WavStreamWriter::writeAt (std::uint64_t offset, const void* data, std::size_t size) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);

    while (size > 0)
    {
        // pwrite leaves the file position alone, so header patches and appends at their own
        // offsets never disturb each other.
        const auto written = ::pwrite (fd, bytes, size, static_cast<off_t> (offset));

        // A write broken by a signal is retried and a short write carries on from where it
        // stopped; a zero-byte or failed write gives false.
        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        bytes += written;
        offset += static_cast<std::uint64_t> (written);
        size -= static_cast<std::size_t> (written);
    }

    return true;
}

void WavStreamWriter::closeFile() noexcept
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

juce::File WavStreamWriter::partialFileFor (const juce::File& destination)
{
    // Everything from the last dot of the name on goes, even for a name that starts with it.
    const auto name = destination.getFileName();
    const auto dot = name.lastIndexOfChar ('.');
    // Take.wav gives Take.partial.wav, a.b.wav gives a.b.partial.wav, and a name with no dot stays
    // whole, so Take gives Take.partial.wav.
    return FilePaths::sibling (destination, (dot >= 0 ? name.substring (0, dot) : name) + ".partial.wav");
}

bool WavStreamWriter::moveOntoDestination (const juce::File& partial, const juce::File& destination)
{
    if (destination.exists() && ! destination.deleteFile())
        return false;

    return partial.moveFileTo (destination);
}
