#pragma once

#include <chrono>
#include <thread>

namespace testing_support
{
    /** Polls until the condition holds; false when it still does not after the
        given time. Work on other threads (a capture run, a helper process) ends
        when it ends: tests wait for it, they do not time it.
    */
    template <typename Condition>
    bool eventually (Condition condition, int seconds = 30)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return true;
    }
}
