// The browser view's decisions against a scripted engine: the failures and
// orders of events that the real helper cannot be made to produce on demand.
// They need a display (the view creates its browser only with a native peer).

#include "support/BrowserTestSupport.h"
#include "support/ScriptedBrowserEngine.h"
#include "support/Screenshots.h"
#include "support/TestFiles.h"

#include "core/PlatformTexts.h"

#include <gtest/gtest.h>

using namespace testing_support;
namespace bp = browser_protocol;

namespace
{
    // Each test gets a new view over a scripted engine, with the temp folder as profile root. The
    // shared script records what the view starts and sends, and carries the messages a test
    // delivers. The status log is attached, so every status text the view reports is kept in
    // order.
    class ScriptedBrowserView : public ::testing::Test
    {
    protected:
        // The engine is given the current script, so a test that swaps in a new script must do
        // that before calling this again.
        void SetUp() override
        {
            view = std::make_unique<BrowserView> ("profile-a", std::make_unique<ScriptedBrowserEngine> (script), root.get());
            log.attach (*view);
        }

        // The window was built around the view, so it is released before the view. Both resets do
        // nothing when already empty, so tests may call this early and again.
        void TearDown() override
        {
            window.reset();
            view.reset();
        }

        // The view starts creating its browser only once it has a native peer, so this waits for
        // that start rather than for readiness.
        void show()
        {
            window = std::make_unique<BrowserWindow> (*view);
            ASSERT_TRUE (runUntil ([this] { return view->creationStarted(); }));
        }

        /** Delivers the messages and lets the view read them. */
        void deliver (std::string name, std::vector<std::string> fields = {})
        {
            // Waiting for the queue to drain, or for the engine to stop, keeps a dead engine from
            // hanging the test. The short dispatch run then lets the view handle what it read on
            // the message thread.
            script->deliver (std::move (name), std::move (fields));
            ASSERT_TRUE (runUntil ([this] { return script->pending.empty() || ! script->running; }));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        }

        // Readiness needs the id of a real native window; the spare window supplies one that
        // exists on the display.
        void showReady()
        {
            show();
            deliver ("ready", { std::to_string (nativeWindow.id()) });
            ASSERT_TRUE (view->isReady());
        }

        TempFolder root;
        std::shared_ptr<EngineScript> script = std::make_shared<EngineScript>();
        std::unique_ptr<BrowserView> view;
        std::unique_ptr<BrowserWindow> window;
        SpareNativeWindow nativeWindow;
        StatusLog log;
    };
}

// No window is shown here, so the engine must not have started and no process id is known.
TEST_F (ScriptedBrowserView, NothingStartsBeforeTheViewIsShown)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_FALSE (view->creationStarted());
    EXPECT_FALSE (view->isReady());
    EXPECT_EQ (view->getBrowserProcessId(), 0u);
    EXPECT_TRUE (script->startedWith.empty());

    // Addresses given now are kept for the first page; refused ones change nothing.
    view->navigate ("https://first.test/");
    // The refused file address leaves the kept address unchanged and only reports why.
    view->navigate ("file:///etc/passwd");
    EXPECT_EQ (view->getCurrentUrl(), "https://first.test/");
    EXPECT_EQ (log.last(), "Enter an http:// or https:// URL");

    // The sentinel proves the callback ran before the call returned.
    juce::String title = "unset";
    view->requestMediaTitle ([&] (const juce::String& t) { title = t; });
    EXPECT_EQ (title, "") << "without a browser the callback gets the empty document title at once";
}

TEST_F (ScriptedBrowserView, ReadyOpensTheStoredAddressInTheProfileFolder)
{
    // Mixed case is kept as given: the first navigate, numbered 1, carries the address unchanged.
    view->navigate ("HTTPS://First.test/Path");
    showReady();

    ASSERT_EQ (script->startedWith.size(), 1u);
    EXPECT_EQ (script->startedWith[0], root.get().getChildFile ("WebView/profile-a"));
    EXPECT_TRUE (view->getProfileFolder().isDirectory());
    EXPECT_EQ (view->getBrowserProcessId(), script->processId);
    EXPECT_EQ (script->sentNamed ("navigate"), (std::vector<bp::Message> { { "navigate", { "1", "HTTPS://First.test/Path" } } }));
    EXPECT_EQ (log.last(), platformTexts.browserReady);

    juce::StringArray urls;
    view->onUrlChanged = [&] (const juce::String& url) { urls.add (url); };
    // These reports carry id 1, the navigation in force, so the URL change, title and success all
    // count; the later failure for the same id replaces the status.
    deliver ("source", { "1", "https://first.test/path" });
    deliver ("title", { "First \xc3\xa9" });
    deliver ("completed", { "1", "1" });
    EXPECT_EQ (urls, juce::StringArray ("https://first.test/path"));
    EXPECT_EQ (view->getDocumentTitle(), juce::String::fromUTF8 ("First \xc3\xa9"));
    EXPECT_EQ (log.last(), "Browser ready | play media, then Record");

    deliver ("completed", { "1", "0" });
    EXPECT_EQ (log.last(), "Page could not load | check the URL or connection");

    // Each action takes the next number after the first navigate: back 2, forward 3, reload 4.
    view->goBack();
    view->goForward();
    view->reload();
    const std::vector<bp::Message> expectedTail { { "back", { "2" } }, { "forward", { "3" } }, { "reload", { "4" } } };
    ASSERT_GE (script->sent.size(), 3u);
    EXPECT_EQ (std::vector<bp::Message> (script->sent.end() - 3, script->sent.end()), expectedTail);
}

// Page reports carry the number of the navigation they belong to; any number older than the latest
// the view sent is ignored.
TEST_F (ScriptedBrowserView, ReportsOfAPageTheUserHasLeftAreDropped)
{
    view->navigate ("https://first.test/");
    showReady();
    juce::StringArray urls;
    view->onUrlChanged = [&] (const juce::String& url) { urls.add (url); };

    // The engine reported on the first page before it read the second navigation.
    view->navigate ("https://second.test/");
    // The second address took id 2, so both reports for id 1 are stale: no URL change and the
    // status stays at plain ready.
    deliver ("source", { "1", "https://first.test/" });
    deliver ("completed", { "1", "0" });
    EXPECT_TRUE (urls.isEmpty());
    EXPECT_EQ (log.last(), platformTexts.browserReady);

    deliver ("source", { "2", "https://second.test/" });
    deliver ("completed", { "2", "1" });
    EXPECT_EQ (urls, juce::StringArray ("https://second.test/"));
    EXPECT_EQ (log.last(), "Browser ready | play media, then Record");

    // Going back leaves the second page too: its late failure says nothing.
    view->goBack();
    deliver ("completed", { "2", "0" });
    deliver ("source", { "3", "https://first.test/" });
    EXPECT_EQ (urls, juce::StringArray ({ "https://second.test/", "https://first.test/" }));
    EXPECT_EQ (log.last(), "Browser ready | play media, then Record");

    // A newer message asks the engine to keep the outcome of its loads so far to itself.
    view->dropPendingPageMessages();
    EXPECT_EQ (script->sent.back(), (bp::Message { "quiet", {} }));
}

// A failed start is reported by exactly one status message, and a later navigation does not start
// the engine again.
TEST_F (ScriptedBrowserView, CreationFailuresAreReportedOnceAndNotRetried)
{
    struct Case
    {
        const char* label;
        bool startFails;
        std::vector<bp::Message> messages;
        juce::String expected;
    };

    const Case cases[] = {
        { "start fails",          true,  {},                                          platformTexts.browserStartFailed },
        { "ends before ready",    false, { { "exited", {} } },                         platformTexts.browserUnavailable },
        { "no display",           false, { { "error", { "display" } }, { "exited", {} } }, "Could not create browser window" },
        { "no web view",          false, { { "error", { "view" } }, { "exited", {} } },    platformTexts.browserInitFailed },
        { "no window",            false, { { "ready", { "0" } } },                     platformTexts.browserMissing },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // SetUp reads the script field, so the new script and a cleared log are put in place
        // between tearing down and setting up.
        TearDown();
        script = std::make_shared<EngineScript>();
        script->startFails = c.startFails;
        log = {};
        SetUp();
        show();

        for (const auto& message : c.messages)
            deliver (message.name, message.fields);

        view->navigate ("https://again.test/");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        // One message, a single start and no process id, even after the navigate that follows the
        // failure.
        EXPECT_EQ (log.messages, juce::StringArray (c.expected));
        EXPECT_FALSE (view->isReady());
        EXPECT_EQ (view->getBrowserProcessId(), 0u);
        EXPECT_EQ (script->startedWith.size(), 1u);

        // The pane goes on saying why, where it said that the browser was starting.
        const auto pane = renderInSoftware (*view, 3.0f);
        saveScreenshot (pane, "browser-pane-" + juce::String (c.label).replace (" ", "-"));
        EXPECT_EQ (readText (pane), c.expected);
    }
}

// A plain file stands where the profile root must be made, so creation stops before the engine is
// started.
TEST_F (ScriptedBrowserView, UnwritableProfileFolderStopsCreation)
{
    const auto blocker = root.file ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("a file where the profile root must be"));

    // SetUp would use the temp folder as root, so the view is built here with the blocking file
    // instead.
    TearDown();
    view = std::make_unique<BrowserView> ("profile-a", std::make_unique<ScriptedBrowserEngine> (script), blocker);
    log.attach (*view);
    show();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (log.messages, juce::StringArray ("Browser profile folder is not writable"));
    EXPECT_TRUE (script->startedWith.empty());
}

TEST_F (ScriptedBrowserView, NavigationsAreDecidedByTheAddressRule)
{
    showReady();
    // 216 characters, which is longer than the 120 the refusal message keeps.
    const auto longAddress = "ftp://host.test/" + std::string (200, 'x');

    struct Case { std::string address; bool allowed; };
    const Case cases[] = {
        { "https://page.test/",   true },
        { "HTTP://page.test/",    true },
        { "about:blank",          true },
        { "about:srcdoc",         true },     // only ever a frame's document
        { "data:text/html,hi",    false },
        { longAddress,            false },
    };

    // Each decision carries its own id, so the last decide can be matched to the case that asked
    // for it.
    int id = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        // A fresh log per case means an allowed address must leave no message at all.
        log = {};
        log.attach (*view);
        const auto decisionId = std::to_string (++id);
        deliver ("navigating", { decisionId, c.address });

        const auto decisions = script->sentNamed ("decide");
        ASSERT_FALSE (decisions.empty());
        EXPECT_EQ (decisions.back(), (bp::Message { "decide", { decisionId, c.allowed ? "allow" : "cancel" } }));

        if (c.allowed)
            EXPECT_TRUE (log.messages.isEmpty());
        else
            EXPECT_EQ (log.messages, juce::StringArray ("Unsupported navigation: " + juce::String (c.address).substring (0, 120)));
    }
}

// A new window with a web address opens in the same view as one extra navigate; the script address
// is refused and the permission denied, both without a status.
TEST_F (ScriptedBrowserView, NewWindowsDownloadsAndPermissions)
{
    showReady();
    const auto navigationsBefore = script->sentNamed ("navigate").size();

    deliver ("newwindow", { "https://popup.test/" });
    deliver ("newwindow", { "javascript:alert(1)" });
    deliver ("permission", { "WebKitGeolocationPermissionRequest" });

    const auto navigations = script->sentNamed ("navigate");
    ASSERT_EQ (navigations.size(), navigationsBefore + 1);
    EXPECT_EQ (navigations.back().field (1), "https://popup.test/");
    EXPECT_EQ (log.last(), platformTexts.browserReady) << "a refused window or a denied permission shows nothing";

    deliver ("download", { "http://127.0.0.1/file.bin" });
    EXPECT_EQ (log.last(), "File downloads are disabled in this first version. Play media, then Record.");
}

// Each request sends its own script message, whose first field is the request id used to match
// results.
TEST_F (ScriptedBrowserView, EveryMediaTitleRequestIsAnsweredExactlyOnce)
{
    showReady();
    deliver ("title", { "Document" });

    std::vector<juce::String> answers;
    const auto ask = [&] { view->requestMediaTitle ([&] (const juce::String& t) { answers.push_back (t); }); };

    ask(); ask(); ask(); ask();
    const auto scripts = script->sentNamed ("script");
    ASSERT_EQ (scripts.size(), 4u);
    EXPECT_EQ (scripts[0].field (1), BrowserView::mediaTitleScript);

    // A successful result is a quoted string that is unquoted and trimmed; a failed one falls back
    // to the document title; a second result for an answered id is ignored.
    deliver ("result", { scripts[0].field (0), "1", "\"  Tone A  \"" });
    deliver ("result", { scripts[1].field (0), "0", "TypeError: sabotaged" });
    deliver ("result", { scripts[0].field (0), "1", "\"late duplicate\"" });
    EXPECT_EQ (answers, (std::vector<juce::String> { "Tone A", "Document" }));

    // The helper ends with two requests open: each still gets its one answer.
    deliver ("exited");
    EXPECT_EQ (answers, (std::vector<juce::String> { "Tone A", "Document", "Document", "Document" }));
}

// After an exit the view drops readiness, its process id and the title, and shows the restart
// hint.
TEST_F (ScriptedBrowserView, AHelperThatDiesIsRestartedByTheNextNavigation)
{
    showReady();
    deliver ("exited");

    EXPECT_FALSE (view->isReady());
    EXPECT_EQ (view->getBrowserProcessId(), 0u);
    EXPECT_EQ (log.last(), "The browser stopped | open a page to start it again");
    EXPECT_EQ (view->getDocumentTitle(), "");
    EXPECT_EQ (readText (renderInSoftware (*view, 3.0f)), juce::String ("The browser stopped | open a page to start it again"));

    view->navigate ("https://after.test/");
    EXPECT_EQ (script->startedWith.size(), 2u);
    EXPECT_EQ (readText (renderInSoftware (*view, 3.0f)), juce::String (platformTexts.browserStarting));

    // Clearing the record leaves only the navigate sent after the restart, whose number continues
    // from 1 to 2.
    script->sent.clear();
    deliver ("ready", { std::to_string (nativeWindow.id()) });
    EXPECT_TRUE (view->isReady());
    EXPECT_EQ (script->sentNamed ("navigate"), (std::vector<bp::Message> { { "navigate", { "2", "https://after.test/" } } }));
}

// Destroying the view stops the engine once and leaves the open title request without an answer.
TEST_F (ScriptedBrowserView, DestructionStopsTheEngineAndDropsOpenRequests)
{
    showReady();
    auto called = false;
    view->requestMediaTitle ([&] (const juce::String&) { called = true; });

    window.reset();
    view.reset();

    EXPECT_EQ (script->stops, 1);
    EXPECT_FALSE (called);
}
