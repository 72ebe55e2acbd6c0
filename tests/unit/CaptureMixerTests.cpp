/*
 * Tests CaptureRing, a fixed-size ring of interleaved stereo int16 frames, written through
 * writePointer and commit and read through readPointer and release. It also tests CaptureMixer,
 * which sums the streams it was told of into that ring. The mixer holds a frame until every live
 * stream has reached it, but a stream never waits more than lag frames, so a paused stream stops
 * holding the others back. Pushes from unknown or removed streams are ignored, and frames that
 * find the ring full are dropped and counted.
 */
#include "capture/CaptureMixer.h"
#include "capture/CaptureRing.h"

#include <gtest/gtest.h>

namespace
{
    // Builds count interleaved stereo frames with the same left and right values in each.
    std::vector<std::int16_t> frames (std::uint32_t count, std::int16_t left, std::int16_t right)
    {
        std::vector<std::int16_t> samples;

        for (std::uint32_t i = 0; i < count; ++i)
        {
            samples.push_back (left);
            samples.push_back (right);
        }

        return samples;
    }

    // Builds interleaved samples that count up from start and wrap at 30000 so they stay inside
    // int16. Passing the number of samples already expected as start lets the pieces run on from
    // one another.
    std::vector<std::int16_t> counting (std::uint32_t count, int start)
    {
        std::vector<std::int16_t> samples;

        for (std::uint32_t i = 0; i < count * 2; ++i)
            samples.push_back (static_cast<std::int16_t> ((start + static_cast<int> (i)) % 30000));

        return samples;
    }

    /** Everything the ring holds, read the way the capture loop reads it. */
    std::vector<std::int16_t> drain (CaptureRing& ring)
    {
        std::vector<std::int16_t> out;

        // Loops until readableFrames reports none, since one pass may not cover everything held; n
        // counts frames, so each one is two samples.
        while (const auto n = ring.readableFrames())
        {
            out.insert (out.end(), ring.readPointer(), ring.readPointer() + n * 2);
            ring.release (n);
        }

        return out;
    }

    // How many frames one stream may lead a silent stream before its frames are mixed alone.
    constexpr std::uint32_t lag = 100;
}

TEST (CaptureRing, WrapsAroundAndDropsWhatFindsItFull)
{
    CaptureRing ring (10);
    std::vector<std::int16_t> read;
    int next = 0;

    // Writes of 7 frames against a capacity of 10 cross the end of the storage at every turn.
    for (int round = 0; round < 5; ++round)
    {
        for (std::uint32_t left = 7; left > 0;)
        {
            // One write of 7 frames may need two commits when writableFrames limits it, and zero
            // would mean no progress, so the test asserts it is positive.
            const auto n = std::min (left, ring.writableFrames());
            ASSERT_GT (n, 0u);

            for (std::uint32_t i = 0; i < n * 2; ++i)
                ring.writePointer()[i] = static_cast<std::int16_t> (next++);

            ring.commit (n);
            left -= n;
        }

        const auto got = drain (ring);
        read.insert (read.end(), got.begin(), got.end());
    }

    ASSERT_EQ (read.size(), 70u);

    for (int i = 0; i < 70; ++i)
        EXPECT_EQ (read[static_cast<size_t> (i)], i);

    // Committing all 10 frames leaves no room, and drop records 3 lost frames in droppedFrames.
    ring.commit (10);
    EXPECT_EQ (ring.writableFrames(), 0u);
    ring.drop (3);
    EXPECT_EQ (ring.droppedFrames(), 3u);
}

TEST (CaptureMixer, OneStreamPassesUnchangedWithSilenceForHoles)
{
    CaptureRing ring (48000);
    CaptureMixer mixer (ring, lag);
    std::vector<std::int16_t> expected;
    mixer.addStream (7);

    // Piece sizes from 1 frame up to 4096 check odd lengths and large pieces alike.
    for (std::uint32_t piece : { 480u, 1u, 333u, 4096u })
    {
        const auto samples = counting (piece, static_cast<int> (expected.size()));
        mixer.push (7, samples.data(), piece);
        expected.insert (expected.end(), samples.begin(), samples.end());
        // A null data pointer stands for a hole of 5 frames, which comes out as 10 zero samples.
        mixer.push (7, nullptr, 5);
        expected.insert (expected.end(), 10, 0);
    }

    // Id 99 was never added, so its frames must not reach the ring.
    mixer.push (99, counting (10, 0).data(), 10);   // not a stream of the tree
    EXPECT_EQ (drain (ring), expected);
}

TEST (CaptureMixer, StreamsPlayingTogetherAreSummedWithSaturation)
{
    struct Case { std::int16_t a, b, sum; };
    // Sums clamp to the int16 range: 30000 + 30000 gives 32767, -30000 + -30000 gives -32768, and
    // 32767 + -32768 gives -1.
    const Case cases[] { { 1000, 234, 1234 }, { 30000, 30000, 32767 }, { -30000, -30000, -32768 }, { 32767, -32768, -1 } };

    for (const auto& c : cases)
    {
        CaptureRing ring (48000);
        CaptureMixer mixer (ring, lag);
        mixer.addStream (1);
        mixer.addStream (2);

        // Pieces arrive interleaved and of different sizes, as two monitors deliver them.
        mixer.push (1, frames (30, c.a, c.b).data(), 30);
        mixer.push (2, frames (10, c.b, c.a).data(), 10);
        mixer.push (2, frames (40, c.b, c.a).data(), 40);
        mixer.push (1, frames (20, c.a, c.b).data(), 20);

        // Each stream sends 50 frames in all, and because stream 2 swaps the channels, every mixed
        // frame holds the clamped a+b on both sides.
        EXPECT_EQ (drain (ring), frames (50, c.sum, c.sum)) << c.a << " + " << c.b;
    }
}

TEST (CaptureMixer, PausedStreamStopsHoldingTheOthersBackAndResumesAtTheCurrentPoint)
{
    CaptureRing ring (48000);
    CaptureMixer mixer (ring, lag);
    mixer.addStream (1);
    mixer.addStream (2);
    mixer.push (1, frames (10, 100, 100).data(), 10);
    mixer.push (2, frames (10, 1, 1).data(), 10);
    EXPECT_EQ (drain (ring), frames (10, 101, 101));

    // Stream 2 pauses: stream 1 waits for it up to the lag, then flows on alone.
    mixer.push (1, frames (lag, 100, 100).data(), lag);
    // Stream 1 is exactly lag frames ahead, still inside the wait, so nothing is written.
    EXPECT_TRUE (drain (ring).empty());
    mixer.push (1, frames (1, 100, 100).data(), 1);
    // One frame past the lag releases all 101 held frames of stream 1 on their own.
    EXPECT_EQ (drain (ring), frames (lag + 1, 100, 100));

    // When it resumes, its frames join stream 1's next ones.
    mixer.push (2, frames (5, 1, 1).data(), 5);
    mixer.push (1, frames (5, 100, 100).data(), 5);
    EXPECT_EQ (drain (ring), frames (5, 101, 101));
}

TEST (CaptureMixer, RemovingAStreamReleasesWhatWaitedForIt)
{
    CaptureRing ring (48000);
    CaptureMixer mixer (ring, lag);
    mixer.addStream (1);
    mixer.addStream (2);
    mixer.push (1, frames (20, 7, 7).data(), 20);
    mixer.push (2, frames (5, 1, 1).data(), 5);
    // Only the 5 frames both streams reached are mixed, and 15 frames of stream 1 wait.
    EXPECT_EQ (drain (ring), frames (5, 8, 8));

    // With stream 2 removed, the 15 waiting frames come out unmixed.
    mixer.removeStream (2);
    EXPECT_EQ (drain (ring), frames (15, 7, 7));

    // A stream added later starts where the mix has reached, and waits for stream 1 there.
    mixer.addStream (3);
    mixer.push (3, frames (4, 2, 2).data(), 4);
    EXPECT_TRUE (drain (ring).empty());
    mixer.push (1, frames (4, 7, 7).data(), 4);
    EXPECT_EQ (drain (ring), frames (4, 9, 9));
    EXPECT_EQ (mixer.numStreams(), 2u);

    mixer.removeStream (1);
    mixer.removeStream (3);
    mixer.push (3, frames (4, 2, 2).data(), 4);
    EXPECT_TRUE (drain (ring).empty()) << "a removed stream adds nothing";
}

TEST (CaptureMixer, FullRingDropsAndCounts)
{
    CaptureRing ring (100);
    CaptureMixer mixer (ring, lag);
    mixer.addStream (1);
    // 100 of the 150 frames fit, and the other 50 are dropped and counted.
    mixer.push (1, frames (150, 3, 3).data(), 150);
    EXPECT_EQ (ring.droppedFrames(), 50u);
    EXPECT_EQ (drain (ring), frames (100, 3, 3));
    // Once drained, the ring takes frames again from where it was read.
    mixer.push (1, frames (10, 4, 4).data(), 10);
    EXPECT_EQ (drain (ring), frames (10, 4, 4));
}
