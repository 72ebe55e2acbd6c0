/*
 * Checks that BrowserCapture's packet loop allocates no memory per packet. It counts allocations
 * on every thread for a run of 10 packets and for one of 2000 and expects equal counts. The count
 * must also be above zero, which shows the counter sees the capture thread.
 */
#include "capture/BrowserCapture.h"
#include "support/AllocationCounter.h"
#include "support/FakeCaptureClient.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <thread>

TEST (BrowserCaptureAllocations, PacketLoopAllocatesNothingPerPacket)
{
    testing_support::TempFolder folder;
    testing_support::FakeCaptureScript script;
    BrowserCapture capture (script.factory());

    const auto allocationsForPackets = [&] (int packets)
    {
        // Every third packet is 480 frames of silence, and the others carry 960 samples, which is
        // 480 stereo frames, so every packet is 480 frames long.
        for (int i = 0; i < packets; ++i)
            script.pushPacket (i % 3 == 2 ? testing_support::FakePacket::silence (480)
                                          : testing_support::FakePacket::audio (std::vector<std::int16_t> (960, static_cast<std::int16_t> (i))));

        // Counted on every thread; while the run goes, the test thread only waits.
        std::size_t count = 0;

        {
            const testing_support::ScopedAllocationCounter counter;
            // The length asked for is 480 frames for each pushed packet, so the run can end after
            // the last one.
            EXPECT_TRUE (capture.start (1, folder.file ("Take.wav"), 480 * packets));

            while (capture.isRunning())
                std::this_thread::yield();

            count = counter.getCount();
        }

        // A missing result is read as a default CaptureResult, whose error is empty.
        EXPECT_TRUE (capture.takeResult().value_or (CaptureResult {}).error.isEmpty());
        return count;
    };

    const auto few = allocationsForPackets (10);
    const auto many = allocationsForPackets (2000);
    EXPECT_GT (few, 0u) << "the count reaches the capture thread";
    EXPECT_EQ (many, few);
}
