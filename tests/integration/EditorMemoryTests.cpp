// Hosts open and close a plugin's window all day: neither korvid's process nor
// its browser's may grow with each window while the page keeps playing.

#include "browser/BrowserView.h"
#include "capture/ProcessTree.h"
#include "support/BrowserTestSupport.h"
#include "support/EditorTestSupport.h"
#include "support/LocalWebServer.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace testing_support;

namespace
{
    juce::int64 residentBytesOf (int process)
    {
        const auto statm = juce::File ("/proc/" + juce::String (process) + "/statm").loadFileAsString();
        return juce::StringArray::fromTokens (statm, false)[1].getLargeIntValue() * sysconf (_SC_PAGESIZE);
    }

    /** The browser helper and the web processes it started. */
    juce::int64 residentBytesOfTree (int root)
    {
        juce::int64 total = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto process = entry.getFile().getFileName().getIntValue();

            if (process > 0 && ProcessTree::contains (root, process))
                total += residentBytesOf (process);
        }

        return total;
    }

    struct Resident
    {
        juce::int64 korvid = 0;
        juce::int64 browser = 0;
    };

    Resident measure (int browserProcess)
    {
        return { residentBytesOf (getpid()), residentBytesOfTree (browserProcess) };
    }
}

TEST (EditorMemory, OpeningAndClosingTheWindowWhileAPagePlaysKeepsBothProcessesFlat)
{
    TempSettings settings;
    LocalWebServer server;
    server.respond ("/tone.wav", { 200, "audio/wav", makeToneWav (440.0, 20.0), {} });
    server.page ("/tone.html", "<!doctype html><title>Tone page</title>"
                               "<audio src=\"/tone.wav\" autoplay loop></audio>");
    ASSERT_TRUE (settings.store.savePreferences (server.url ("/tone.html"), "google",
                                                 settings.folder.file ("samples").getFullPathName(), false).wasOk());
    KorvidProcessor processor { AppSettings (settings.file) };
    auto& browser = processor.getOrCreateBrowserView();

    const auto cycle = [&]
    {
        EditorWindow window (processor);
        ASSERT_TRUE (window.waitUntilShown());
    };

    cycle();
    ASSERT_TRUE (runUntil ([&] { return browser.isReady() && browser.getDocumentTitle() == "Tone page"; }, 30000));
    const auto browserProcess = (int) browser.getBrowserProcessId();

    // The first windows fill JUCE's, the X libraries' and the engine's caches for good.
    for (int i = 1; i < 10; ++i)
        cycle();

    constexpr int cycles = 200;
    const auto settled = measure (browserProcess);

    for (int i = 0; i < cycles; ++i)
        cycle();

    const auto after = measure (browserProcess);
    std::cout << "resident after 10 windows: korvid " << settled.korvid << " bytes, browser " << settled.browser
              << " bytes; after " << cycles << " more: korvid " << after.korvid << " bytes ("
              << (after.korvid - settled.korvid) / cycles << " a window), browser " << after.browser << " bytes ("
              << (after.browser - settled.browser) / cycles << " a window)" << std::endl;

    EXPECT_TRUE (browser.isReady());
    EXPECT_EQ ((int) browser.getBrowserProcessId(), browserProcess) << "the browser was started again";

    // Generous: a leak of a window's worth of anything (a 1120x800 image is
    // 3.5 MB, an X connection about 100 KB) breaks it within the run.
    EXPECT_LT (after.korvid - settled.korvid, 2 * 1024 * 1024) << "korvid grew with each window";
    EXPECT_LT (after.browser - settled.browser, 8 * 1024 * 1024) << "the browser grew with each window";
}
