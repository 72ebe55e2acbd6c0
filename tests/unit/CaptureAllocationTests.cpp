#include "capture/BrowserCapture.h"
#include "support/FakeCaptureClient.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <new>
#include <pthread.h>
#include <thread>

// Every allocation of this test binary passes through here, so the ones made on
// the capture thread can be counted.

namespace
{
    std::atomic<long> captureThreadAllocations { 0 };

    bool onCaptureThread() noexcept
    {
        char name[16] {};
        pthread_getname_np (pthread_self(), name, sizeof (name));
        return std::strcmp (name, "korvid capture") == 0;
    }
}

void* operator new (std::size_t size)
{
    if (onCaptureThread())
        ++captureThreadAllocations;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// These replace the pair that the standard library would otherwise use together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete (void* p) noexcept                 { std::free (p); }
void operator delete (void* p, std::size_t) noexcept    { std::free (p); }

TEST (BrowserCaptureAllocations, PacketLoopAllocatesNothingPerPacket)
{
    testing_support::TempFolder folder;
    testing_support::FakeCaptureScript script;
    BrowserCapture capture (script.factory());

    const auto allocationsForPackets = [&] (int packets)
    {
        for (int i = 0; i < packets; ++i)
            script.pushPacket (i % 3 == 2 ? testing_support::FakePacket::silence (480)
                                          : testing_support::FakePacket::audio (std::vector<std::int16_t> (960, static_cast<std::int16_t> (i))));

        captureThreadAllocations = 0;
        EXPECT_TRUE (capture.start (1, folder.file ("Take.wav"), 480 * packets));

        while (capture.isRunning())
            std::this_thread::yield();

        EXPECT_TRUE (capture.takeResult().value_or (CaptureResult {}).error.isEmpty());
        return captureThreadAllocations.load();
    };

    const auto few = allocationsForPackets (10);
    const auto many = allocationsForPackets (2000);
    EXPECT_GT (few, 0) << "the count reaches the capture thread";
    EXPECT_EQ (many, few);
}
