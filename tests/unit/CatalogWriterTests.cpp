#include "library/CatalogWriter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    int niceness()    { return getpriority (PRIO_PROCESS, static_cast<id_t> (syscall (SYS_gettid))); }
}

// A background thread's writes run on a thread of ordinary priority, so the
// scheduler never keeps a write lock waiting behind the machine's other work;
// the caller gets each write's own result, in order.
TEST (CatalogWriter, WritesForABackgroundThreadAtOrdinaryPriority)
{
    const auto ordinary = niceness();
    CatalogWriter writer;
    std::vector<int> niceValues;
    juce::StringArray results;

    struct Caller : juce::Thread
    {
        Caller (std::function<void()> work) : juce::Thread ("idle caller"), body (std::move (work)) {}
        void run() override    { body(); }
        std::function<void()> body;
    };

    int callerNice = 0;
    Caller caller ([&]
    {
        // As low as the analysis thread puts itself.
        setpriority (PRIO_PROCESS, static_cast<id_t> (syscall (SYS_gettid)), 15);
        callerNice = niceness();

        for (int i = 0; i < 3; ++i)
        {
            results.add (writer.write ([&niceValues, i]
            {
                niceValues.push_back (niceness());
                return i == 1 ? juce::String ("disk full") : juce::String();
            }));
        }
    });

    caller.startThread (juce::Thread::Priority::background);
    ASSERT_TRUE (caller.waitForThreadToExit (60000));

    EXPECT_EQ (callerNice, 15);
    EXPECT_EQ (niceValues, (std::vector<int> { ordinary, ordinary, ordinary }));
    EXPECT_EQ (results, juce::StringArray ({ "", "disk full", "" }));
}
