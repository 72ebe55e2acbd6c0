/*
 * Builds WAV and AIFF files byte by byte whose headers or chunks claim more frames, bytes, entries
 * or channels than they hold, and checks that each one is refused while the same layout told
 * honestly still loads. The helpers in the anonymous namespace write chunk lengths in AIFF's
 * big-endian or RIFF's little-endian order and wrap the chunks in a whole file. Each test writes
 * to a temporary folder, runs AudioFileChecks on a fresh stream, then readAudioFile, then
 * KorvidProcessor::loadSampleFile. For a refused file, the decoder's message and the processor's
 * status line must both match. One test decodes in a child process with a capped address space, to
 * see a failed allocation come back as a message.
 */
#include "core/AudioFileChecks.h"
#include "core/ClipState.h"
#include "plugin/KorvidProcessor.h"
#include "support/TestFiles.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include <sys/resource.h>
#include <unistd.h>

using namespace testing_support;

namespace
{
    /** A 16-bit stereo WAV whose header claims a rate and a data size, holding
        only the given number of real frames.
    */
    juce::File writeClaimingWav (const juce::File& file, std::uint32_t rate, std::uint32_t dataBytes, int heldFrames)
    {
        juce::MemoryOutputStream out;
        // 16-bit stereo takes 4 bytes a frame, so 4800 held frames are 19,200 bytes of sample
        // data.
        const auto held = static_cast<std::uint32_t> (heldFrames * 4);
        out.write ("RIFF", 4);
        // The RIFF length counts only what is really written: 4 for "WAVE", 24 for the format
        // chunk with its header, and 8 for the data chunk header. Only the data length field below
        // is allowed to disagree.
        out.writeInt (static_cast<int> (36 + held));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (2);
        out.writeInt (static_cast<int> (rate));
        // The byte rate is computed in unsigned 32-bit arithmetic, so a rate such as 2147483647
        // wraps instead of overflowing a signed int.
        out.writeInt (static_cast<int> (rate * 4u));
        out.writeShort (4);
        out.writeShort (16);
        out.write ("data", 4);
        // This is the claim under test. It is written as given, independent of `held`, so a reader
        // that trusts it expects more bytes than follow.
        out.writeInt (static_cast<int> (dataBytes));
        // Non-zero filler, so the honest file decodes to audio that is not silence.
        out.writeRepeatedByte (0x11, held);
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    /** A WAVE_FORMAT_EXTENSIBLE file of 16-bit PCM with the given channels
        (no speaker named) and frames of silence at 48 kHz.
    */
    juce::File writeExtensibleWav (const juce::File& file, int channels, int frames)
    {
        // Two bytes per channel for 16-bit samples; 65535 channels gives a block of 131,070 bytes,
        // which still fits an int.
        const auto blockAlign = channels * 2;
        const auto dataBytes = blockAlign * frames;
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // 4 for "WAVE", 48 for the format chunk (an 8-byte header plus a 40-byte body) and 8 for
        // the data chunk header, plus the samples.
        out.writeInt (4 + 48 + 8 + dataBytes);
        out.write ("WAVEfmt ", 8);
        // A 40-byte format body is the 16 basic bytes, the 2-byte extension size and the 22-byte
        // extension.
        out.writeInt (40);
        out.writeShort (static_cast<short> (0xfffe));
        out.writeShort (static_cast<short> (channels));
        out.writeInt (48000);
        // A byte rate past 32 bits wraps, as it would in the header's own field.
        out.writeInt (static_cast<int> (48000u * static_cast<std::uint32_t> (blockAlign)));
        out.writeShort (static_cast<short> (blockAlign));
        out.writeShort (16);
        // The extension is 22 bytes: 2 of valid bits, 4 of channel mask and the 16 bytes written
        // from `pcm`. The mask of 0 leaves every channel without a speaker.
        out.writeShort (22);
        out.writeShort (16);
        out.writeInt (0);
        const std::uint8_t pcm[] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        out.write (pcm, sizeof (pcm));
        out.write ("data", 4);
        out.writeInt (dataBytes);
        out.writeRepeatedByte (0, static_cast<size_t> (dataBytes));
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    /** An AIFF file of 100 mono 16-bit frames at 44.1 kHz with the given
        chunks in front of its sound data.
    */
    juce::MemoryBlock aiffWith (const juce::MemoryBlock& chunks)
    {
        // The FORM body is built first so that its size is known for the FORM header.
        juce::MemoryOutputStream form;
        form.write ("AIFF", 4);
        form.write ("COMM", 4);
        // The COMM length of 18 is 2 for channels, 4 for frames, 2 for bits and 10 for the rate
        // field.
        form.writeIntBigEndian (18);
        form.writeShortBigEndian (1);
        form.writeIntBigEndian (100);
        form.writeShortBigEndian (16);
        const std::uint8_t rate[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        form.write (rate, sizeof (rate));
        // The chunks under test sit between COMM and SSND, so a reader meets them before it
        // reaches the sound data.
        form << chunks;
        form.write ("SSND", 4);
        // 8 bytes of offset and block size, then 200 bytes: 100 mono frames of 2 bytes each.
        form.writeIntBigEndian (8 + 200);
        form.writeIntBigEndian (0);
        form.writeIntBigEndian (0);
        form.writeRepeatedByte (1, 200);

        juce::MemoryOutputStream file;
        file.write ("FORM", 4);
        // The FORM length is the body's true size, "AIFF" included, so only the inner chunks can
        // claim too much.
        file.writeIntBigEndian (static_cast<int> (form.getDataSize()));
        file << form.getMemoryBlock();
        return file.getMemoryBlock();
    }

    enum class LengthOrder { aiff, riff };

    /** A chunk whose length field, in AIFF's or RIFF's byte order, says
        `claimedLength` while `body` follows.
    */
    juce::MemoryBlock chunkIn (LengthOrder order, const char* id, std::uint32_t claimedLength, const juce::MemoryBlock& body)
    {
        juce::MemoryOutputStream out;
        out.write (id, 4);

        // AIFF stores chunk lengths big-endian and RIFF stores them little-endian; the body bytes
        // are written the same way for both.
        if (order == LengthOrder::aiff)
            out.writeIntBigEndian (static_cast<int> (claimedLength));
        else
            out.writeInt (static_cast<int> (claimedLength));

        // The body is written whole whatever `claimedLength` says, which is how a claim and its
        // content are made to disagree.
        out << body;

        // Both formats pad a chunk of odd length to an even size. The pad byte follows the body
        // but is not counted in the claim.
        if ((body.getSize() & 1) != 0)
            out.writeByte (0);

        return out.getMemoryBlock();
    }

    juce::MemoryBlock chunk (const char* id, std::uint32_t claimedLength, const juce::MemoryBlock& body)
    {
        return chunkIn (LengthOrder::aiff, id, claimedLength, body);
    }

    /** A comment list: its count, then each comment with its text. */
    juce::MemoryBlock comments (int count, const juce::StringArray& texts)
    {
        juce::MemoryOutputStream out;
        // The count is written separately from `texts`, so a list can count 65,535 comments while
        // holding one.
        out.writeShortBigEndian (static_cast<short> (count));

        for (const auto& text : texts)
        {
            // Each comment starts with a 4-byte timestamp and a 2-byte marker id, both zero here,
            // followed by its text length and text.
            out.writeIntBigEndian (0);
            out.writeShortBigEndian (0);
            out.writeShortBigEndian (static_cast<short> (text.length()));
            out << text;

            // Odd-length text is padded to keep the next comment on an even offset.
            if ((text.length() & 1) != 0)
                out.writeByte (0);
        }

        return out.getMemoryBlock();
    }

    /** A marker list: its count, then each marker with its name. */
    juce::MemoryBlock markers (int count, const juce::StringArray& names)
    {
        juce::MemoryOutputStream out;
        out.writeShortBigEndian (static_cast<short> (count));

        for (const auto& name : names)
        {
            // Every marker gets id 1 at position 10. Its name follows as a count byte plus the
            // characters.
            out.writeShortBigEndian (1);
            out.writeIntBigEndian (10);
            out.writeByte (static_cast<char> (name.length()));
            out << name;

            // The count byte makes the total odd when the name length is even. For example, "bc"
            // gives 1 + 2 = 3 bytes and takes a pad, while "cue" gives 1 + 3 = 4 and takes none.
            if ((name.length() & 1) == 0)
                out.writeByte (0);
        }

        return out.getMemoryBlock();
    }

    /** Apple Loops categories: four bytes the reader skips, then each text
        padded with zeros to its field's width (none for a width of 0).
    */
    juce::MemoryBlock categories (std::initializer_list<std::pair<std::string, size_t>> fields)
    {
        // Starts with the four zero bytes the reader skips.
        juce::MemoryBlock out (4, true);

        for (const auto& [text, width] : fields)
        {
            // Texts are appended with no terminator, so a width of 0 ends the chunk right on the
            // text. For example, { "Ab", 0 } gives a 6-byte body, leaving a tag cut short by the
            // chunk's end.
            out.append (text.data(), text.size());

            if (width > text.size())
                out.append (std::string (width - text.size(), '\0').data(), width - text.size());
        }

        return out;
    }

    juce::MemoryBlock bytesOf (const std::string& text)
    {
        // Copies only the string's characters, with no terminating zero, so the chunk ends where
        // the text does.
        return { text.data(), text.size() };
    }

    juce::MemoryBlock sized (const char* id, const juce::MemoryBlock& body)
    {
        // The claim equals the body's size; this is the honest form of `chunk`.
        return chunk (id, static_cast<std::uint32_t> (body.getSize()), body);
    }

    juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> blocks)
    {
        juce::MemoryBlock all;

        for (const auto& block : blocks)
            all.append (block.getData(), block.getSize());

        return all;
    }

    juce::MemoryBlock riffChunk (const char* id, std::uint32_t claimedLength, const juce::MemoryBlock& body)
    {
        return chunkIn (LengthOrder::riff, id, claimedLength, body);
    }

    juce::MemoryBlock riffSized (const char* id, const juce::MemoryBlock& body)
    {
        return riffChunk (id, static_cast<std::uint32_t> (body.getSize()), body);
    }

    /** A label or a note of a LIST chunk: identifier 1, then the text. */
    juce::MemoryBlock labelEntry (const char* id, const char* text)
    {
        juce::MemoryOutputStream body;
        // A 4-byte little-endian identifier of 1, then the text with no terminator. "cue" makes a
        // 7-byte body, which chunkIn pads to 8.
        body.writeInt (1);
        body.write (text, std::strlen (text));
        return riffSized (id, body.getMemoryBlock());
    }

    /** The entries of a LIST chunk of labels: "adtl", then each entry. */
    juce::MemoryBlock labelList (std::initializer_list<juce::MemoryBlock> entries)
    {
        // The list type "adtl" comes before the entries; the caller wraps the whole list in a LIST
        // chunk.
        juce::MemoryBlock list ("adtl", 4);

        for (const auto& entry : entries)
            list.append (entry.getData(), entry.getSize());

        return list;
    }

    /** A 16-bit stereo 48 kHz WAV holding 100 frames, with `before` in front of
        its format chunk and `after` behind its audio data, whose own length
        field may claim more frames than it holds.
    */
    juce::MemoryBlock wavWith (const juce::MemoryBlock& before, const juce::MemoryBlock& after, std::uint32_t claimedDataBytes = 400)
    {
        // A 16-byte PCM format body: 2 channels at 48000 Hz, 192,000 bytes a second, 4-byte frames
        // of 16 bits.
        juce::MemoryOutputStream format;
        format.writeShort (1);
        format.writeShort (2);
        format.writeInt (48000);
        format.writeInt (48000 * 4);
        format.writeShort (4);
        format.writeShort (16);

        juce::MemoryOutputStream body;
        body.write ("WAVE", 4);
        // Order matters to the tests: `before` comes ahead of the format chunk, and `after`
        // follows the data. The data chunk always holds 400 zero bytes (100 frames) while its
        // length field says `claimedDataBytes`.
        body << before << riffSized ("fmt ", format.getMemoryBlock())
             << riffChunk ("data", claimedDataBytes, juce::MemoryBlock (400, true)) << after;

        juce::MemoryOutputStream file;
        file.write ("RIFF", 4);
        // The RIFF length is the body's real size, so any mismatch comes only from a chunk's own
        // claim.
        file.writeInt (static_cast<int> (body.getDataSize()));
        file << body.getMemoryBlock();
        return file.getMemoryBlock();
    }

    /** What the user meets on opening a refused file: the message from the
        decoder, and the processor's status line without a new clip.
    */
    void expectRefused (KorvidProcessor& processor, const juce::File& file)
    {
        // Checks the refusal at all three layers at once: the decoder's message, the processor's
        // rejection, and its status text naming the file's full path.
        EXPECT_EQ (readAudioFile (file).result.getErrorMessage(), "Choose readable audio up to 120 seconds long.");
        EXPECT_FALSE (processor.loadSampleFile (file, true));
        EXPECT_EQ (processor.getStatusText(), "Sample missing, unreadable, or longer than 121 seconds: " + file.getFullPathName());
    }

    // Compile-time detection: GCC defines the `__SANITIZE_*` macros, and Clang answers
    // `__has_feature`.
    bool underSanitizer()
    {
       #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
        return true;
       #elif defined (__has_feature)
        #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
        return true;
        #endif
       #endif
        return false;
    }

    [[noreturn]] void decodeWithLittleMemory (const juce::File& file)
    {
        // The first number in /proc/self/statm is the process's total size in pages, which
        // getLargeIntValue reads as the leading integer.
        const auto pages = juce::File ("/proc/self/statm").loadFileAsString().getLargeIntValue();
        // The cap is the current size plus 16 MiB. For example, 50,000 pages of 4096 bytes give
        // 204,800,000 + 16,777,216 = 221,577,216 bytes.
        const auto limit = static_cast<rlim_t> (pages * sysconf (_SC_PAGESIZE) + 16 * 1024 * 1024);
        const rlimit space { limit, limit };
        // RLIMIT_AS caps the address space, so large allocations made after this point fail
        // instead of succeeding.
        setrlimit (RLIMIT_AS, &space);

        const auto decoded = readAudioFile (file);
        // _Exit leaves without running destructors or exit handlers. The exit code is 0 only when
        // the decode reported outOfMemory and handed back no buffer, and EXPECT_EXIT tests for
        // exactly that.
        std::_Exit (decoded.result.getErrorMessage() == ClipMessages::outOfMemory && decoded.buffer == nullptr ? 0 : 1);
    }
}

TEST (AudioClaims, HeadersThatClaimMoreThanTheFileHoldsAreUnreadable)
{
    // The second claim is 0x40000000 bytes, or 268,435,456 frames, and 268,435,456 / 2236962 is
    // just over 120 seconds. The third claims 1,920,000 bytes but holds 19,200.
    const struct { const char* what; std::uint32_t rate; std::uint32_t dataBytes; int heldFrames; } cases[] = {
        { "4 GiB at 2147483647 frames per second", 2147483647u, 0xfffffff0u, 2 },
        { "1 GiB at a rate that makes it 120 seconds", 2236962u, 0x40000000u, 2 },
        { "ten seconds claimed, a tenth held", 48000u, 48000u * 4u * 10u, 4800 },
    };

    TempFolder folder;
    // One processor serves every case, so each refusal must also leave the earlier empty clip in
    // place.
    KorvidProcessor processor { scratchSettings() };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case overwrites the same file, and its RIFF length stays honest about the held
        // frames.
        const auto file = writeClaimingWav (folder.file ("Lie.wav"), c.rate, c.dataBytes, c.heldFrames);

        expectRefused (processor, file);
        // A refused load must not leave a clip buffer behind.
        EXPECT_EQ (processor.getClip().buffer, nullptr);
    }

    // The same header telling the truth is read.
    const auto honest = writeClaimingWav (folder.file ("Honest.wav"), 48000u, 4800u * 4u, 4800);
    // A claim of 4800 frames × 4 bytes matches the 19,200 bytes held, so the same header layout
    // loads.
    EXPECT_TRUE (processor.loadSampleFile (honest, true)) << processor.getStatusText();
    EXPECT_EQ (processor.getClip().getLength(), 4800);
}

TEST (AudioClaims, RunningOutOfMemoryWhileDecodingIsAMessageNotACrash)
{
    // Skipped under the sanitizers, where running out of address space is not reported as a failed
    // allocation and the child could not exit with 0.
    if (underSanitizer())
        GTEST_SKIP() << "the sanitizers' allocators do not throw when the address space runs out";

    TempFolder folder;
    const auto file = folder.file ("Long.wav");
    // The file holds ClipFormat::maxFrames mono frames of a constant 0.5, so decoding it needs
    // buffers that the child's capped address space cannot supply.
    writeWav (file, 48000.0, 1, ClipFormat::maxFrames, [] (int, juce::int64) { return 0.5f; }, 8);

    // In a child process whose address space ends a little above what it uses,
    // the decode's 46 MB buffers cannot be had.
    EXPECT_EXIT (decodeWithLittleMemory (file), ::testing::ExitedWithCode (0), "");
}

TEST (AudioClaims, AiffChunksThatClaimMoreThanTheyHoldAreUnreadable)
{
    // JUCE's reader walks every entry a list counts: 65,535 comments claimed
    // in a few hundred bytes kept it busy for seconds.
    const struct { const char* what; juce::MemoryBlock chunks; bool readable; } cases[] = {
        { "65,535 comments claimed, one held", sized ("COMT", comments (65535, { "abcd" })), false },
        { "65,535 markers claimed, one held", sized ("MARK", markers (65535, { "cue" })), false },
        { "a comment whose text runs past its chunk", chunk ("COMT", 10, comments (1, { "longer than the chunk" })), false },
        { "a marker list running past the end of the file", chunk ("MARK", 100000, markers (1, { "cue" })), false },
        { "an instrument chunk of 4 GiB", chunk ("INST", 0xfffffff0u, juce::MemoryBlock (20, true)), false },
        { "two comments and two markers as counted", join ({ sized ("COMT", comments (2, { "one", "three" })),
                                                             sized ("MARK", markers (2, { "a", "bc" })) }), true },
        { "no comment at all", sized ("COMT", comments (0, {})), true },
        { "a category tag cut short by its chunk's end", sized ("cate", categories ({ { "Ab", 0 } })), false },
        { "a category whose last character runs past its chunk", sized ("cate", categories ({ { "Abc\xe2", 0 } })), false },
        { "a genre and a category in their fields", sized ("cate", categories ({ { "Electronic/Dance", 118 }, { "Kick", 50 } })), true },
    };

    // The processor is shared across cases; only the refused cases use it.
    TempFolder folder;
    KorvidProcessor processor { scratchSettings() };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.file ("Crafted.aiff");
        // Each case rewrites the same path. The COMM and SSND chunks stay the same and only the
        // chunks between them change.
        const auto content = aiffWith (c.chunks);
        file.replaceWithData (content.getData(), content.getSize());

        juce::FileInputStream stream (file);
        // The check and the decoder must agree on every case. A readable case passes only if the
        // check lets it through and JUCE decodes it.
        EXPECT_EQ (AudioFileChecks::aiffChunksHoldWhatTheyClaim (stream), c.readable);

        const auto decoded = readAudioFile (file);
        EXPECT_EQ (decoded.result.wasOk(), c.readable) << decoded.result.getErrorMessage();

        // Readable cases are not loaded into the processor; only refused ones check the
        // user-facing message.
        if (! c.readable)
        {
            expectRefused (processor, file);
        }
    }
}

TEST (AudioClaims, AiffFilesWithMarkersAndCommentsFromJuceAreRead)
{
    TempFolder folder;
    const auto file = folder.file ("Marked.aiff");
    // These keys are the metadata names JUCE's writer turns into markers and comments: two cue
    // points with labels, and one note.
    juce::StringPairArray metadata;
    metadata.set ("NumCuePoints", "2");
    metadata.set ("Cue0Identifier", "1");
    metadata.set ("Cue0Offset", "10");
    metadata.set ("NumCueLabels", "2");
    metadata.set ("CueLabel0Identifier", "1");
    metadata.set ("CueLabel0Text", "start");
    metadata.set ("Cue1Identifier", "2");
    metadata.set ("Cue1Offset", "50");
    metadata.set ("CueLabel1Identifier", "2");
    metadata.set ("CueLabel1Text", "end of the loop");
    metadata.set ("NumCueNotes", "1");
    metadata.set ("CueNote0TimeStamp", "0");
    metadata.set ("CueNote0Identifier", "1");
    metadata.set ("CueNote0Text", "a note");

    {
        // The inner scope destroys the writer, which finishes the file before the stream and
        // decoder below open it.
        juce::AudioBuffer<float> audio (1, 480);
        audio.clear();
        // The writer takes ownership of the released output stream.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::AiffAudioFormat().createWriterFor (
            file.createOutputStream().release(), 48000.0, 1, 16, metadata, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    juce::FileInputStream stream (file);
    // A file JUCE itself wrote must pass the check, or the check would refuse ordinary files.
    EXPECT_TRUE (AudioFileChecks::aiffChunksHoldWhatTheyClaim (stream));
    const auto decoded = readAudioFile (file);
    ASSERT_TRUE (decoded.result.wasOk()) << decoded.result.getErrorMessage();
    // All 480 written frames come back, so the metadata did not cut into the audio.
    EXPECT_EQ (decoded.buffer->getNumSamples(), 480);
}

TEST (AudioClaims, WavFilesCountingMoreChannelsThanJuceCanNameAreUnreadable)
{
    // JUCE names each channel that the speaker mask leaves unnamed by counting
    // on from its first discrete channel type, past the last one it has.
    const struct { int channels; bool namable; } cases[] = {
        { 1, true }, { 2, true }, { AudioFileChecks::maxWavChannels, true },
        { AudioFileChecks::maxWavChannels + 1, false }, { 32512, false }, { 65535, false },
    };

    TempFolder folder;
    KorvidProcessor processor { scratchSettings() };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channels);
        // Ten frames are enough, since only the channel count is under test.
        const auto file = writeExtensibleWav (folder.file ("Channels.wav"), c.channels, 10);

        juce::FileInputStream stream (file);
        // Counts up to AudioFileChecks::maxWavChannels pass and anything above is refused,
        // whatever the data holds.
        EXPECT_EQ (AudioFileChecks::wavChunksHoldWhatTheyClaim (stream), c.namable);

        // Files that pass the check are not decoded here; the stereo file below covers decoding.
        if (! c.namable)
        {
            EXPECT_EQ (readAudioFile (file).result.getErrorMessage(), "Choose readable audio up to 120 seconds long.");
            EXPECT_FALSE (processor.loadSampleFile (file, true));
        }
    }

    // The common extensible file is read as ever.
    const auto stereo = writeExtensibleWav (folder.file ("Stereo.wav"), 2, 480);
    // A two-channel extensible file must still load with all 480 frames.
    EXPECT_TRUE (processor.loadSampleFile (stereo, true)) << processor.getStatusText();
    EXPECT_EQ (processor.getClip().getLength(), 480);
}

TEST (AudioClaims, WavChunksThatClaimMoreThanTheFileHoldsAreUnreadable)
{
    // JUCE allocates what a broadcast, sampler, instrument or cue chunk claims
    // (a 16 MB claim took a second under the sanitizers, a 2 GB one 25 s), and
    // walks a label list cut short for ever. Audio data cut short is left to
    // the check of the frames it claims, and chunks JUCE skips may be cut short.
    const juce::MemoryBlock none;
    // A `labl` claiming 2 bytes is shorter than its 4-byte identifier, and an `ltxt` claiming 8 is
    // under the 24 the readable case gives it. A data claim of 440 bytes asks for 110 frames where
    // 100 are held.
    const struct { const char* what; juce::MemoryBlock before, after; std::uint32_t claimedDataBytes; bool readable; } cases[] = {
        { "a broadcast chunk of 3 GB before the format", riffChunk ("bext", 0xbabababau, juce::MemoryBlock (64, true)), none, 400, false },
        { "a broadcast chunk of 2 GB behind the audio", none, riffChunk ("bext", 0x7ffffff0u, juce::MemoryBlock (64, true)), 400, false },
        { "a sampler chunk of 1 GB behind the audio", none, riffChunk ("smpl", 0x40000000u, juce::MemoryBlock (36, true)), 400, false },
        { "an instrument chunk running past the end", none, riffChunk ("inst", 1000, juce::MemoryBlock (7, true)), 400, false },
        { "a cue chunk running past the end", none, riffChunk ("cue ", 100000, juce::MemoryBlock (4, true)), 400, false },
        { "a label list cut short", none, riffChunk ("LIST", 1000, labelList ({ labelEntry ("labl", "cue") })), 400, false },
        { "a label shorter than its identifier", none, riffSized ("LIST", labelList ({ riffChunk ("labl", 2, juce::MemoryBlock (2, true)) })), 400, false },
        { "a text region shorter than its fields", none, riffSized ("LIST", labelList ({ riffChunk ("ltxt", 8, juce::MemoryBlock (8, true)) })), 400, false },
        { "a label, a note and a text region as long as they say",
          none, riffSized ("LIST", labelList ({ labelEntry ("labl", "cue"), labelEntry ("note", "a note"),
                                                riffSized ("ltxt", juce::MemoryBlock (24, true)) })), 400, true },
        { "audio data cut short by ten frames", none, none, 440, true },
        { "a chunk that JUCE skips cut short behind the audio", none, riffChunk ("id3 ", 100000, juce::MemoryBlock (10, true)), 400, true },
        { "a chunk that JUCE skips before the format", riffSized ("JUNK", juce::MemoryBlock (28, true)), none, 400, true },
        { "an iXML text ending in a character's first byte", none, riffSized ("iXML", bytesOf ("<BWFXML>caf\xc3")), 400, false },
        { "an axml text whose character runs into a zero byte", none, riffSized ("axml", bytesOf (std::string ("<a>\xe2\x82", 5) + '\0' + "ok</a>")), 400, false },
        { "an iXML text with a first byte the next one does not follow", none, riffSized ("iXML", bytesOf ("<Z\xcd" "B>BBBB</Z>")), 400, false },
        { "an iXML document in UTF-8", none, riffSized ("iXML", bytesOf ("<BWFXML><NOTE>caf\xc3\xa9</NOTE></BWFXML>")), 400, true },
    };

    TempFolder folder;
    KorvidProcessor processor { scratchSettings() };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.file ("Crafted.wav");
        // Every case uses the same 100-frame body and changes only the chunks around it and the
        // data claim.
        const auto content = wavWith (c.before, c.after, c.claimedDataBytes);
        file.replaceWithData (content.getData(), content.getSize());

        juce::FileInputStream stream (file);
        const auto holds = AudioFileChecks::wavChunksHoldWhatTheyClaim (stream);
        EXPECT_EQ (holds, c.readable);

        // JUCE would never return from a label list cut short that got past the check.
        if (holds != c.readable)
            continue;

        // Decoding runs only once the check has agreed with the expected result.
        const auto decoded = readAudioFile (file);
        EXPECT_EQ (decoded.result.wasOk(), c.readable) << decoded.result.getErrorMessage();

        if (c.readable)
        {
            ASSERT_NE (decoded.buffer, nullptr);
            // The frame count follows the claim, not the bytes held: 400 gives 100 frames, and 440
            // gives 110.
            EXPECT_EQ (decoded.buffer->getNumSamples(), static_cast<int> (c.claimedDataBytes / 4));
        }
        else
        {
            expectRefused (processor, file);
        }
    }
}

TEST (AudioClaims, ChunksStartingJustBeforeTheEndTheHeaderClaimsAreChecked)
{
    // JUCE reads a chunk that starts before the end the RIFF or FORM header
    // claims even when the chunk's own header lies past that end: the fuzzer
    // found a 48-byte file whose instrument chunk made JUCE allocate 3 GB.
    const auto bytes = [] (std::initializer_list<std::uint8_t> values)
    {
        // Copies the listed bytes as they are, so each case is written out in full.
        return juce::MemoryBlock (std::data (values), values.size());
    };
    // In each file the RIFF or FORM length ends the file before the INST chunk's length field,
    // which lies past the claimed end.
    const struct { const char* what; const char* name; juce::MemoryBlock content; } cases[] = {
        { "a WAV file claiming 8 bytes, with an instrument chunk of 3 GB", "Crafted.wav",
          bytes ({ 'R', 'I', 'F', 'F', 8, 0, 0, 0, 'W', 'A', 'V', 'E', 'I', 'N', 'S', 'T', 0x78, 0x7e, 0, 0xc9, 0xc9, 0xc9, 0xc9, 0xc9 }) },
        { "an AIFF file claiming 5 bytes, with an instrument chunk of 4 GiB", "Crafted.aiff",
          bytes ({ 'F', 'O', 'R', 'M', 0, 0, 0, 5, 'A', 'I', 'F', 'F', 'I', 'N', 'S', 'T', 0xff, 0xff, 0xff, 0xf0, 0, 0, 0, 0 }) },
    };

    TempFolder folder;
    KorvidProcessor processor { scratchSettings() };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.file (c.name);
        file.replaceWithData (c.content.getData(), c.content.getSize());

        juce::FileInputStream stream (file);
        // The check is chosen by the file's extension, matching the name each case gives.
        const auto holds = file.hasFileExtension ("wav") ? AudioFileChecks::wavChunksHoldWhatTheyClaim (stream)
                                                         : AudioFileChecks::aiffChunksHoldWhatTheyClaim (stream);
        EXPECT_FALSE (holds);

        // The refusal path runs only when the check fails; a passing check already fails the
        // expectation above.
        if (! holds)
            expectRefused (processor, file);
    }
}

TEST (AudioClaims, WavFilesWithEveryMetadataChunkFromJuceAreRead)
{
    TempFolder folder;
    const auto file = folder.file ("Described.wav");
    // The broadcast metadata supplies the `bext` chunk; the keys set below add the other chunks
    // the check inspects.
    auto metadata = juce::WavAudioFormat::createBWAVMetadata ("a description", "korvid", "ref", juce::Time::getCurrentTime(), 480, "A=PCM,F=48000");
    const std::pair<const char*, const char*> values[] = {
        { "MidiUnityNote", "60" }, { "NumSampleLoops", "1" }, { "Loop0Start", "10" }, { "Loop0End", "400" },
        { "LowNote", "0" }, { "HighNote", "127" },
        { "NumCuePoints", "1" }, { "Cue0Identifier", "1" }, { "Cue0Offset", "10" },
        { "NumCueLabels", "1" }, { "CueLabel0Identifier", "1" }, { "CueLabel0Text", "start" },
        { "NumCueNotes", "1" }, { "CueNote0Identifier", "1" }, { "CueNote0Text", "a note" },
        { "NumCueRegions", "1" }, { "CueRegion0Identifier", "1" }, { "CueRegion0SampleLength", "100" }, { "CueRegion0Text", "a region" },
        { juce::WavAudioFormat::riffInfoArtist, "someone" }, { juce::WavAudioFormat::acidBeats, "4" },
        { juce::WavAudioFormat::tracktionLoopInfo, "<LOOPINFO/>" }, { juce::WavAudioFormat::aswgCategory, "a category" },
        { juce::WavAudioFormat::ISRC, "GBAAA0000001" },
    };

    for (const auto& [key, value] : values)
        metadata.set (key, value);

    {
        juce::AudioBuffer<float> audio (2, 480);
        audio.clear();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            file.createOutputStream().release(), 48000.0, 2, 24, metadata, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // Every chunk the check looks into is there.
    juce::MemoryBlock content;
    ASSERT_TRUE (file.loadFileAsData (content));
    // A plain substring search over the raw bytes. An id found anywhere counts, not only at a
    // chunk header.
    const std::string_view bytes (static_cast<const char*> (content.getData()), content.getSize());

    // Makes sure the writer really produced each chunk, so passing the check below exercises every
    // one of them.
    for (const auto* id : { "bext", "smpl", "inst", "cue ", "LIST", "adtl", "labl", "note", "ltxt", "acid", "Trkn", "iXML", "axml" })
        EXPECT_NE (bytes.find (id), std::string_view::npos) << id;

    juce::FileInputStream stream (file);
    // All of JUCE's metadata chunks together must pass the check, and the file must decode to its
    // 480 frames.
    EXPECT_TRUE (AudioFileChecks::wavChunksHoldWhatTheyClaim (stream));
    const auto decoded = readAudioFile (file);
    ASSERT_TRUE (decoded.result.wasOk()) << decoded.result.getErrorMessage();
    EXPECT_EQ (decoded.buffer->getNumSamples(), 480);
}
