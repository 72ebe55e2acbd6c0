#pragma once

#include <chrono>
#include <thread>

namespace testing_support
{
    /** Polls until the condition holds; false when it still does not after the
        given time. Work on other threads (a capture run, a helper process) ends
        when it ends: tests wait for it, they do not time it. A condition that
        starts a program or reads files is best polled less often, so that the
        polling does not take the cores from the work it waits for.
    */
    template <typename Condition>
    bool eventually (Condition condition, int seconds = 30, int pollMilliseconds = 2)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (pollMilliseconds));
        }

        return true;
    }
}
