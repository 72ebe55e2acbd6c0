/*
 * Tests a writer that streams interleaved 16-bit stereo frames at 48 kHz into a WAV file. open
 * writes a 44-byte header with placeholder sizes; appendFrames adds frames, or zeros when asked
 * for silence or given null data; updateHeader and finalize patch the RIFF and data sizes, and so
 * does the destructor when finalize was never called. A failed or refused append leaves the file
 * cut back to the last good append, which FileSizeLimit provokes by capping how much can be
 * written. Each case builds its own model of the expected samples and checks it against
 * readCaptureFile and against JUCE's own WAV reader.
 */
#include "capture/WavStreamWriter.h"
#include "support/CaptureTestFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace testing_support;

namespace
{
    // Returns the first 44 bytes, fewer when the file is shorter, so a truncated file fails the
    // comparison instead of reading past its end.
    std::vector<std::uint8_t> headerOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        const auto* bytes = static_cast<const std::uint8_t*> (data.getData());
        return { bytes, bytes + std::min<size_t> (44, data.getSize()) };
    }

    // Yields the message of a std::runtime_error thrown by the action, or an empty string when
    // nothing is thrown; any other exception type escapes to the test.
    std::string failureOf (const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }

        return {};
    }

    // frames * 2 interleaved samples stepping by 7 from start - 30000; callers pass the count of
    // samples already expected as start, so successive appends hold different data.
    std::vector<std::int16_t> ramp (std::uint32_t frames, int start)
    {
        std::vector<std::int16_t> samples (frames * 2);

        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t> (start + static_cast<int> (i) * 7 - 30000);

        return samples;
    }

    // audio writes the ramp, silent passes the silent flag with real data, nullData passes a null
    // pointer with the flag off; the last two must both come out as zeros.
    struct Append
    {
        std::uint32_t frames;
        // Which of the three ways the frames are handed to appendFrames.
        enum Kind { audio, silent, nullData } kind;
    };

    struct AppendCase
    {
        const char* name;
        std::vector<Append> appends;
    };

    class WavStreamWriterAppends : public ::testing::TestWithParam<AppendCase> {};
}

TEST (WavStreamWriter, OpenWritesTheHeaderWithPlaceholderSizes)
{
    TempFolder folder;
    const auto file = folder.file ("Take.partial.wav");
    ASSERT_TRUE (file.replaceWithText ("an older file that must be truncated"));

    WavStreamWriter writer;
    writer.open (file);

    EXPECT_EQ (file.getSize(), 44);
    EXPECT_EQ (headerOf (file), expectedCaptureHeader (0));
    EXPECT_EQ (writer.dataBytes(), 0u);

    writer.finalize();
    EXPECT_EQ (headerOf (file), expectedCaptureHeader (0)) << "no frames: sizes 36 and 0";
}

TEST_P (WavStreamWriterAppends, FileHoldsTheFramesAndTheFinalSizes)
{
    TempFolder folder;
    const auto file = folder.file ("Take.partial.wav");
    std::vector<std::int16_t> expected;

    {
        WavStreamWriter writer;
        writer.open (file);

        for (const auto& append : GetParam().appends)
        {
            const auto samples = ramp (append.frames, static_cast<int> (expected.size()));
            const auto* data = append.kind == Append::nullData ? nullptr : samples.data();
            writer.appendFrames (data, append.frames, append.kind == Append::silent);

            // The model: the ramp for audio, and the same number of zero samples for both other
            // kinds.
            if (append.kind == Append::audio)
                expected.insert (expected.end(), samples.begin(), samples.end());
            else
                expected.insert (expected.end(), samples.size(), 0);
        }

        // dataBytes counts 2 bytes a sample, 4 a stereo frame.
        EXPECT_EQ (writer.dataBytes(), expected.size() * 2);
        writer.finalize();
    }

    const auto bytes = static_cast<std::uint32_t> (expected.size() * 2);
    const auto content = readCaptureFile (file);
    EXPECT_EQ (content.fileSize, 44 + static_cast<std::int64_t> (bytes));
    EXPECT_EQ (headerOf (file), expectedCaptureHeader (bytes));
    EXPECT_EQ (content.samples, expected);

    juce::WavAudioFormat wav;
    // JUCE parses the header independently; passing true lets the reader delete the stream it was
    // handed.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // lengthInSamples counts frames, hence half the sample count.
    EXPECT_EQ (reader->lengthInSamples, static_cast<juce::int64> (expected.size() / 2));
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
}

// twoMinutes is 5,760,000 frames, 120 s at 48 kHz; "mixed" alternates all three kinds with odd
// counts.
INSTANTIATE_TEST_SUITE_P (Cases, WavStreamWriterAppends, ::testing::Values (
    AppendCase { "audio", { { 3, Append::audio } } },
    AppendCase { "silenceOfOneAndAPartBlock", { { 1500, Append::silent } } },
    AppendCase { "silenceOfFourWholeBlocks", { { 4096, Append::silent } } },
    AppendCase { "nullDataIsSilence", { { 1025, Append::nullData } } },
    AppendCase { "mixed", { { 480, Append::audio }, { 3000, Append::silent }, { 1, Append::audio }, { 17, Append::nullData }, { 441, Append::audio } } },
    AppendCase { "twoMinutes", { { 5760000, Append::silent } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (WavStreamWriter, SizeLimitAdmitsTheLargestAppendAndRefusesOneFrameMore)
{
    TempFolder folder;
    const auto file = folder.file ("Take.partial.wav");
    // The RIFF size is 36 + data bytes and must fit in 32 bits, so data may be at most
    // 4,294,967,259 bytes; 1,073,741,814 frames make 4,294,967,256 bytes, and one frame more makes
    // 4,294,967,260.
    constexpr std::uint32_t largest = 4294967259u / 4u;

    WavStreamWriter writer;
    writer.open (file);

    // The size check runs before any write, so the refused append leaves the file at its 44-byte
    // header.
    EXPECT_EQ (failureOf ([&] { writer.appendFrames (nullptr, largest + 1, true); }),
               "Recording exceeds WAV size limit");
    EXPECT_EQ (file.getSize(), 44) << "a refused append writes nothing";

    {
        // The largest append passes the check, then meets a full "disk" instead of writing 4 GB.
        FileSizeLimit limit (1 << 20);
        EXPECT_EQ (failureOf ([&] { writer.appendFrames (nullptr, largest, true); }), "Disk write failed");
    }

    // Even the 1 MiB that did fit is truncated away and not counted.
    EXPECT_EQ (writer.dataBytes(), 0u);
    EXPECT_EQ (file.getSize(), 44) << "the failed append is cut off again";
}

TEST (WavStreamWriter, FailedAppendKeepsTheFileUpToTheLastGoodOne)
{
    TempFolder folder;
    const auto file = folder.file ("Take.partial.wav");
    const auto first = ramp (1000, 0);
    const auto second = ramp (1000, 5);

    {
        WavStreamWriter writer;
        writer.open (file);
        writer.appendFrames (first.data(), 1000, false);

        {
            // Room for the header, the first 4000 bytes and only 100 of the second append's 4000,
            // so the second write fails part-way.
            FileSizeLimit limit (44 + 4000 + 100);
            EXPECT_EQ (failureOf ([&] { writer.appendFrames (second.data(), 1000, false); }), "Disk write failed");
        }

        EXPECT_EQ (writer.dataBytes(), 4000u);
    }   // destroyed without finalize: the destructor patches the header

    const auto content = readCaptureFile (file);
    EXPECT_EQ (content.fileSize, 44 + 4000);
    EXPECT_EQ (content.dataSize, 4000u);
    // 36 + the 4000 bytes of the first append.
    EXPECT_EQ (content.riffSize, 4036u);
    EXPECT_EQ (content.samples, first);
}

TEST (WavStreamWriter, UpdatedHeaderMakesAnUnfinishedFileReadable)
{
    TempFolder folder;
    const auto file = folder.file ("Take.partial.wav");
    const auto samples = ramp (4800, 0);

    WavStreamWriter writer;
    writer.open (file);
    writer.appendFrames (samples.data(), 4800, false);
    // Patches the sizes to what is written so far without closing, so a reader sees 4800 frames
    // while recording goes on.
    writer.updateHeader();
    writer.appendFrames (samples.data(), 100, false);   // after the patch: not yet covered

    const auto content = readCaptureFile (file);
    EXPECT_EQ (content.dataSize, 4800u * 4u);
    EXPECT_EQ (content.riffSize, 36u + 4800u * 4u);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 4800);
}

TEST (WavStreamWriter, SecondFinalizeDoesNothingAndLaterAppendsAreRefused)
{
    TempFolder folder;
    const auto file = folder.file ("Take.partial.wav");
    const auto samples = ramp (10, 0);

    WavStreamWriter writer;
    writer.open (file);
    writer.appendFrames (samples.data(), 10, false);
    writer.finalize();
    EXPECT_NO_THROW (writer.finalize());
    EXPECT_TRUE (writer.isFinalized());
    // After finalize every append is refused with the size-limit message; the file stays at 44 +
    // 10 frames * 4 = 84 bytes.
    EXPECT_EQ (failureOf ([&] { writer.appendFrames (samples.data(), 10, false); }), "Recording exceeds WAV size limit");
    EXPECT_EQ (headerOf (file), expectedCaptureHeader (40));
    EXPECT_EQ (file.getSize(), 84);
}

TEST (WavStreamWriter, OpenFailsWhereNoFileCanBeMade)
{
    TempFolder folder;
    const auto regularFile = folder.file ("plain.txt");
    ASSERT_TRUE (regularFile.replaceWithText ("x"));
    ASSERT_TRUE (folder.file ("taken.wav").createDirectory());

    for (const auto& path : { folder.file ("missing/Take.partial.wav"),     // folder does not exist
                              regularFile.getChildFile ("Take.partial.wav"), // folder is a file
                              folder.file ("taken.wav") })                   // name is a folder
    {
        WavStreamWriter writer;
        EXPECT_EQ (failureOf ([&] { writer.open (path); }), "Cannot create recording file") << path.getFullPathName();
        // After a failed open there is nothing to patch, so finalize throws too.
        EXPECT_EQ (failureOf ([&] { writer.finalize(); }), "Could not finalize WAV header");
    }
}

TEST (WavStreamWriter, PartialFileNameReplacesTheExtension)
{
    const juce::File folder ("/tmp/samples");
    const std::pair<const char*, const char*> cases[] {
        { "Take.wav", "Take.partial.wav" },
        { "Night drive_20250131_224501_3f9a07c2.wav", "Night drive_20250131_224501_3f9a07c2.partial.wav" },
        { "a.b.WAV", "a.b.partial.wav" },
        { "noextension", "noextension.partial.wav" },
        { ".wav", ".partial.wav" },
    };

    // The extension is replaced case-insensitively, added when there is none, and a name that is
    // only ".wav" still gets the ".partial" infix.
    for (const auto& [destination, partial] : cases)
        EXPECT_EQ (WavStreamWriter::partialFileFor (folder.getChildFile (destination)), folder.getChildFile (partial)) << destination;
}

TEST (WavStreamWriter, MoveReplacesTheDestinationOrLeavesThePartialFile)
{
    TempFolder folder;
    const auto partial = folder.file ("Take.partial.wav");
    const auto destination = folder.file ("Take.wav");
    ASSERT_TRUE (partial.replaceWithText ("new"));
    ASSERT_TRUE (destination.replaceWithText ("old"));

    EXPECT_TRUE (WavStreamWriter::moveOntoDestination (partial, destination));
    EXPECT_FALSE (partial.exists());
    EXPECT_EQ (destination.loadFileAsString(), "new");

    const auto blocked = folder.file ("Blocked.wav");
    // A destination that is a non-empty folder cannot be replaced, so the move must fail and leave
    // the partial file untouched.
    ASSERT_TRUE (blocked.getChildFile ("inside").create().wasOk());
    ASSERT_TRUE (partial.replaceWithText ("new"));
    EXPECT_FALSE (WavStreamWriter::moveOntoDestination (partial, blocked));
    EXPECT_EQ (partial.loadFileAsString(), "new");
}
