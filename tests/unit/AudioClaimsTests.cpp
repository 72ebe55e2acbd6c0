#include "core/ClipState.h"
#include "plugin/KorvidProcessor.h"
#include "support/TestFiles.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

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
        const auto held = static_cast<std::uint32_t> (heldFrames * 4);
        out.write ("RIFF", 4);
        out.writeInt (static_cast<int> (36 + held));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (2);
        out.writeInt (static_cast<int> (rate));
        out.writeInt (static_cast<int> (rate * 4u));
        out.writeShort (4);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (static_cast<int> (dataBytes));
        out.writeRepeatedByte (0x11, held);
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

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
        const auto pages = juce::File ("/proc/self/statm").loadFileAsString().getLargeIntValue();
        const auto limit = static_cast<rlim_t> (pages * sysconf (_SC_PAGESIZE) + 16 * 1024 * 1024);
        const rlimit space { limit, limit };
        setrlimit (RLIMIT_AS, &space);

        const auto decoded = readAudioFile (file);
        std::_Exit (decoded.result.getErrorMessage() == ClipMessages::outOfMemory && decoded.buffer == nullptr ? 0 : 1);
    }
}

TEST (AudioClaims, HeadersThatClaimMoreThanTheFileHoldsAreUnreadable)
{
    const struct { const char* what; std::uint32_t rate; std::uint32_t dataBytes; int heldFrames; } cases[] = {
        { "4 GiB at 2147483647 frames per second", 2147483647u, 0xfffffff0u, 2 },
        { "1 GiB at a rate that makes it 120 seconds", 2236962u, 0x40000000u, 2 },
        { "ten seconds claimed, a tenth held", 48000u, 48000u * 4u * 10u, 4800 },
    };

    TempFolder folder;
    KorvidProcessor processor { scratchSettings() };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = writeClaimingWav (folder.file ("Lie.wav"), c.rate, c.dataBytes, c.heldFrames);

        EXPECT_EQ (readAudioFile (file).result.getErrorMessage(), "Choose readable audio up to 120 seconds long.");
        EXPECT_FALSE (processor.loadSampleFile (file, true));
        EXPECT_EQ (processor.getStatusText(), "Sample missing, unreadable, or longer than 121 seconds: " + file.getFullPathName());
        EXPECT_EQ (processor.getClip().buffer, nullptr);
    }

    // The same header telling the truth is read.
    const auto honest = writeClaimingWav (folder.file ("Honest.wav"), 48000u, 4800u * 4u, 4800);
    EXPECT_TRUE (processor.loadSampleFile (honest, true)) << processor.getStatusText();
    EXPECT_EQ (processor.getClip().getLength(), 4800);
}

TEST (AudioClaims, RunningOutOfMemoryWhileDecodingIsAMessageNotACrash)
{
    if (underSanitizer())
        GTEST_SKIP() << "the sanitizers' allocators do not throw when the address space runs out";

    TempFolder folder;
    const auto file = folder.file ("Long.wav");
    writeWav (file, 48000.0, 1, ClipFormat::maxFrames, [] (int, juce::int64) { return 0.5f; }, 8);

    // In a child process whose address space ends a little above what it uses,
    // the decode's 46 MB buffers cannot be had.
    EXPECT_EXIT (decodeWithLittleMemory (file), ::testing::ExitedWithCode (0), "");
}
