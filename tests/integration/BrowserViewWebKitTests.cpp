// The browser view with the real helper and WebKitGTK, in real windows under
// the virtual display, against pages served from 127.0.0.1 by the test itself.

#include "support/BrowserTestSupport.h"
#include "support/LocalWebServer.h"
#include "support/TestFiles.h"

#include "browser/HelperProcessEngine.h"
#include "core/PlatformTexts.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace testing_support;

namespace
{
    // The status text a view reports once a navigation has finished; tests wait for it in the log
    // to know the helper is done before they check anything else.
    constexpr auto pageReady = "Browser ready | play media, then Record";

    // Builds a minimal UTF-8 document whose title the view reports as its document title, so tests
    // can wait on getDocumentTitle rather than on timing. Title and body are inserted unescaped,
    // so callers pass markup exactly as it should appear in the page.
    juce::String page (const juce::String& title, const juce::String& body)
    {
        return "<!doctype html><html><head><meta charset=utf-8><title>" + title + "</title></head><body>" + body + "</body></html>";
    }

    /** One view with its window, the helper behind it and what it reported. */
    struct LiveView
    {
        // The log and the URL recorder are attached before the first navigation, so the very first
        // status message (checked as messages[0]) and the first address change are captured. Each
        // view gets its own helper engine and a profile name under the shared root folder.
        LiveView (const juce::String& profileName, const juce::File& root)
            : view (profileName, std::make_unique<HelperProcessEngine>(), root)
        {
            log.attach (view);
            view.onUrlChanged = [this] (const juce::String& url) { urls.add (url); };
        }

        // Navigates first and creates the window only on the first call, so later calls reuse the
        // same window and one LiveView can open several addresses.
        void open (const juce::String& address)
        {
            view.navigate (address);

            if (window == nullptr)
                window = std::make_unique<BrowserWindow> (view);
        }

        // Returns runUntil's answer, so false means the message never reached the log while
        // runUntil waited; callers turn that into a failed assertion with the log attached.
        bool waitFor (const juce::String& message)
        {
            return runUntil ([&] { return log.contains (message); });
        }

        // Needs an exact match, so a page that sets its title from script is waited on until the
        // final text appears rather than any intermediate one.
        bool waitForTitle (const juce::String& title)
        {
            return runUntil ([&] { return view.getDocumentTitle() == title; });
        }

        // Members are destroyed in reverse order, so urls, log and window go before the view and
        // its helper.
        BrowserView view;
        std::unique_ptr<BrowserWindow> window;
        StatusLog log;
        juce::StringArray urls;
    };

    class WebKitBrowserView : public ::testing::Test
    {
    protected:
        LiveView& openView (const juce::String& address)
        {
            // Replaces any earlier view, so each call starts a fresh helper under the same profile
            // name in this fixture's temporary root.
            live = std::make_unique<LiveView> ("profile-a", root.get());
            live->open (address);
            return *live;
        }

        // Destroys the view and its helper here, before the server and the temporary folder, which
        // as members are destroyed only after TearDown returns.
        void TearDown() override  { live.reset(); }

        TempFolder root;
        LocalWebServer server;
        std::unique_ptr<LiveView> live;
    };

    // A process counts as existing while its /proc entry is a directory; an id of 0 is reported as
    // not existing without looking.
    bool processExists (juce::uint32 pid)
    {
        return pid != 0 && juce::File ("/proc/" + juce::String (pid)).isDirectory();
    }
}

TEST_F (WebKitBrowserView, OpensALocalPageAndReportsItsAddressAndTitle)
{
    server.page ("/index.html", page ("Index page", "<h1>Hello</h1>"));
    auto& v = openView (server.url ("/index.html"));

    ASSERT_TRUE (v.waitFor (pageReady)) << v.log.messages.joinIntoString ("\n");

    // The platform's ready text must come first, ahead of pageReady, so nothing else is logged
    // while the helper starts.
    EXPECT_EQ (v.log.messages[0], platformTexts.browserReady);
    EXPECT_TRUE (v.view.isReady());
    EXPECT_TRUE (processExists (v.view.getBrowserProcessId()));
    EXPECT_TRUE (v.urls.contains (server.url ("/index.html")));
    // The title is reported separately from the ready message, so it is waited for on its own.
    EXPECT_TRUE (v.waitForTitle ("Index page"));
    EXPECT_TRUE (v.view.getProfileFolder().isDirectory());
}

TEST_F (WebKitBrowserView, PageRedirectsToOtherSchemesAreCancelled)
{
    const auto longTarget = "ftp://example.invalid/" + juce::String::repeatedString ("x", 200);
    server.page ("/meta.html", page ("Meta", "<meta http-equiv=refresh content=\"0; url=" + longTarget + "\">"));
    server.page ("/script.html", page ("Script", "<script>location.replace('data:text/html,refused');</script>"));
    server.page ("/mail.html", page ("Mail", "<script>location.href = 'mailto:someone@example.invalid';</script>"));

    // Each case pairs a page with the non-web address it tries to reach: by a meta refresh, by
    // location.replace to a data URL, and by assigning a mailto address.
    struct Case { const char* path; juce::String target; };
    const Case cases[] = {
        { "/meta.html",   longTarget },
        { "/script.html", "data:text/html,refused" },
        { "/mail.html",   "mailto:someone@example.invalid" },
    };

    // Starting from about:blank gets the helper running before the first case; every case then
    // navigates in this same view.
    auto& v = openView ("about:blank");
    ASSERT_TRUE (v.waitFor (pageReady));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // Emptied and attached again for each case, so waitFor and contains see only the messages
        // of this case.
        v.log = {};
        v.log.attach (v.view);
        v.view.navigate (server.url (c.path));

        // Only the first 120 characters of the target are quoted, so for the 222-character meta
        // target the expected message ends partway through the run of x's.
        const auto expected = "Unsupported navigation: " + c.target.substring (0, 120);
        ASSERT_TRUE (v.waitFor (expected)) << v.log.messages.joinIntoString ("\n");

        // A script that leaves while its page is still loading is refused before that
        // page finishes, so the page's own "ready" may follow the refusal; what must never
        // follow is a load of the refused address or a failure report for it.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        EXPECT_FALSE (v.log.contains ("Page could not load | check the URL or connection")) << v.log.messages.joinIntoString ("\n");
        // urls holds every address the view reported, so a refused target must never appear in it.
        EXPECT_FALSE (v.urls.contains (c.target));
    }
}

TEST_F (WebKitBrowserView, FramesInsideAPageLoadQuietly)
{
    // Each frame that loads tells the page its name; the title lists them.
    const auto report = [] (const juce::String& name) { return "<script>parent.postMessage('" + name + "', '*')</script>"; };
    // Four frames of different kinds: srcdoc, an escaped data URL, a blob URL assigned by script
    // once the frame exists, and about:blank, which reports from its onload. "</" in the blob text
    // is escaped so it cannot close the outer script early. The handler keeps a set of names and
    // writes them sorted, so the order in which frames report does not matter.
    server.page ("/frames.html", page ("Frames",
        "<script>var seen = {}; addEventListener('message', function (e) { seen[e.data] = 1; document.title = Object.keys (seen).sort().join (' '); });</script>"
        "<iframe srcdoc=\"" + report ("srcdoc") + "\"></iframe>"
        "<iframe src=\"data:text/html," + juce::URL::addEscapeChars (report ("data"), false) + "\"></iframe>"
        "<iframe id=blob></iframe>"
        "<iframe src=\"about:blank\" onload=\"if (this.contentDocument.URL == 'about:blank') postMessage ('blank', '*')\"></iframe>"
        "<script>blob.src = URL.createObjectURL (new Blob ([\"" + report ("blob").replace ("</", "<\\/") + "\"], { type: 'text/html' }));</script>"));
    auto& v = openView (server.url ("/frames.html"));

    ASSERT_TRUE (v.waitFor (pageReady));
    // The four names sorted: blank, blob, data, srcdoc.
    EXPECT_TRUE (v.waitForTitle ("blank blob data srcdoc")) << v.view.getDocumentTitle();
    // Exactly these two messages: frame loads add no status, no refusal and no second ready.
    EXPECT_EQ (v.log.messages, juce::StringArray (platformTexts.browserReady, pageReady));
    // Only the top page's address is reported; frame loads do not change the view's URL.
    EXPECT_EQ (v.urls, juce::StringArray (server.url ("/frames.html")));
}

TEST_F (WebKitBrowserView, ALinkForANewWindowLoadsInTheSameView)
{
    server.page ("/second.html", page ("Second", "second"));
    server.page ("/links.html", page ("Links",
        "<a id=blank target=_blank href=\"" + server.url ("/second.html") + "\">open</a>"
        "<script>document.getElementById('blank').click();</script>"));

    // The page clicks its own target=_blank link as it loads, so no user input is needed.
    auto& v = openView (server.url ("/links.html"));

    // A request for a new window loads in this view, so this view's title becomes the second
    // page's.
    ASSERT_TRUE (v.waitForTitle ("Second")) << v.log.messages.joinIntoString ("\n");
    EXPECT_EQ (v.view.getCurrentUrl(), server.url ("/second.html"));
    EXPECT_TRUE (v.urls.contains (server.url ("/second.html")));
}

TEST_F (WebKitBrowserView, PermissionsAreDeniedWithoutAPrompt)
{
    server.page ("/ask.html", page ("Asking",
        "<script>"
        "var outcome = {};"
        "function report(name, text) { outcome[name] = text; if (outcome.geo && outcome.mic) document.title = outcome.geo + ' ' + outcome.mic; }"
        "navigator.geolocation.getCurrentPosition(function () { report('geo', 'geo-granted'); },"
        "                                         function () { report('geo', 'geo-denied'); });"
        "if (navigator.mediaDevices && navigator.mediaDevices.getUserMedia)"
        "  navigator.mediaDevices.getUserMedia({ audio: true }).then(function () { report('mic', 'mic-granted'); },"
        "                                                          function () { report('mic', 'mic-denied'); });"
        "else report('mic', 'mic-denied');"
        "</script>"));

    auto& v = openView (server.url ("/ask.html"));

    // The title is set only once both answers are in, so this waits for both; a missing
    // getUserMedia also reports mic-denied, so the expected title does not depend on the engine
    // offering it.
    EXPECT_TRUE (v.waitForTitle ("geo-denied mic-denied")) << v.view.getDocumentTitle();
    ASSERT_TRUE (v.waitFor (pageReady));
    // Denying a permission adds nothing to the log, so the page's ready message stays last.
    EXPECT_EQ (v.log.last(), pageReady);
}

TEST_F (WebKitBrowserView, DownloadsAreCancelledWithTheirMessage)
{
    LocalWebServer::Response file;
    file.contentType = "application/octet-stream";
    // 14 is the byte length of "not for saving".
    file.body.append ("not for saving", 14);
    // An attachment disposition marks the response as a download rather than a page to show.
    file.headers.set ("Content-Disposition", "attachment; filename=\"sample.bin\"");
    server.respond ("/sample.bin", file);

    auto& v = openView ("about:blank");
    ASSERT_TRUE (v.waitFor (pageReady));
    v.view.navigate (server.url ("/sample.bin"));

    const juce::String refused = "File downloads are disabled in this first version. Play media, then Record.";
    ASSERT_TRUE (v.waitFor (refused)) << v.log.messages.joinIntoString ("\n");
    // The extra 300 ms give any later message time to arrive; the refusal must still be the last
    // one.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (v.log.last(), refused);
}

TEST_F (WebKitBrowserView, MediaTitleComesFromThePageOrFallsBackToTheDocumentTitle)
{
    // A WAV for the audio elements to fetch from the local server and play.
    server.respond ("/tone.wav", { 200, "audio/wav", makeToneWav (1000.0, 2.0), {} });
    const auto longTitle = juce::String::repeatedString ("t", 300);

    struct Case { const char* path; juce::String html; juce::String expected; };
    // The expected answers show which source wins: a trimmed title attribute; the playing audio's
    // aria-label over a silent video's title; media session metadata over an attribute; og:title
    // over the document title; and the document title when querying elements throws.
    const Case cases[] = {
        { "/attribute.html",
          page ("Document A", "<h1>Heading</h1><audio title=\"   Tone A  \" src=\"/tone.wav\" autoplay loop></audio>"),
          "Tone A" },
        { "/long.html",
          page ("Playing", "<video title=\"  " + longTitle + "\"></video>"
                           "<audio aria-label=\"Other\" src=\"/tone.wav\" autoplay loop onplaying=\"document.title = 'Document B'\"></audio>"),
          "Other" },
        { "/session.html",
          page ("Document C", "<audio title=\"Attribute\"></audio><script>"
                              "navigator.mediaSession.metadata = new MediaMetadata({ title: ' Session title ' });</script>"),
          "Session title" },
        { "/meta.html",
          "<!doctype html><html><head><meta property=\"og:title\" content=\"Open graph\"><title>Document D</title></head><body></body></html>",
          "Open graph" },
        { "/broken.html",
          page ("Document E", "<audio title=\"Never read\"></audio><script>"
                              "document.querySelectorAll = function () { throw new Error('no'); };</script>"),
          "Document E" },
    };

    auto& v = openView ("about:blank");
    ASSERT_TRUE (v.waitFor (pageReady));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        server.page (c.path, c.html);
        v.view.navigate (server.url (c.path));
        // Every case's document title starts with "Document" once it is in place (the long page
        // sets its title only when its audio plays), so this waits for the page to settle.
        ASSERT_TRUE (runUntil ([&] { return v.view.getDocumentTitle().startsWith ("Document"); }));

        std::vector<juce::String> answers;
        v.view.requestMediaTitle ([&] (const juce::String& title) { answers.push_back (title); });
        ASSERT_TRUE (runUntil ([&] { return ! answers.empty(); }));
        // A further 100 ms so a second answer, if one were sent, would be caught; exactly one is
        // expected.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        EXPECT_EQ (answers, std::vector<juce::String> { c.expected });
        // Going back to about:blank empties the title, so the next case's wait cannot be satisfied
        // by this page.
        v.view.navigate ("about:blank");
        ASSERT_TRUE (runUntil ([&] { return v.view.getDocumentTitle().isEmpty(); }));
    }

    // A title attribute is trimmed and cut to 240 characters.
    server.page ("/cut.html", page ("Document F", "<audio title=\"  " + longTitle + "  \"></audio>"));
    v.view.navigate (server.url ("/cut.html"));
    ASSERT_TRUE (v.waitForTitle ("Document F"));
    juce::String answer;
    v.view.requestMediaTitle ([&] (const juce::String& title) { answer = title; });
    ASSERT_TRUE (runUntil ([&] { return answer.isNotEmpty(); }));
    // Trimmed, then cut: 300 t's become the first 240.
    EXPECT_EQ (answer, longTitle.substring (0, 240));
}

TEST_F (WebKitBrowserView, TwoViewsRunTwoHelpersWithTwoProfiles)
{
    server.page ("/index.html", page ("Index page", "index"));
    // Both views share the root folder but have different profile names, so each should get its
    // own profile folder under it.
    LiveView a ("profile-a", root.get()), b ("profile-b", root.get());
    a.open (server.url ("/index.html"));
    b.open (server.url ("/index.html"));

    ASSERT_TRUE (a.waitFor (pageReady));
    ASSERT_TRUE (b.waitFor (pageReady));

    // Separate process ids show that each view runs its own helper.
    EXPECT_NE (a.view.getBrowserProcessId(), b.view.getBrowserProcessId());
    EXPECT_TRUE (processExists (a.view.getBrowserProcessId()));
    EXPECT_TRUE (processExists (b.view.getBrowserProcessId()));
    EXPECT_NE (a.view.getProfileFolder(), b.view.getProfileFolder());
    EXPECT_TRUE (a.view.getProfileFolder().isDirectory());
    EXPECT_TRUE (b.view.getProfileFolder().isDirectory());
}

TEST_F (WebKitBrowserView, AKilledHelperIsReportedAndRestartedByTheNextNavigation)
{
    server.page ("/index.html", page ("Index page", "index"));
    server.page ("/again.html", page ("Again", "again"));
    auto& v = openView (server.url ("/index.html"));
    ASSERT_TRUE (v.waitFor (pageReady));

    const auto first = v.view.getBrowserProcessId();
    ::kill ((pid_t) first, SIGKILL);

    ASSERT_TRUE (v.waitFor ("The browser stopped | open a page to start it again"));
    // After the stop the view is no longer ready until something starts it again.
    EXPECT_FALSE (v.view.isReady());

    v.view.navigate (server.url ("/again.html"));
    ASSERT_TRUE (v.waitForTitle ("Again")) << v.log.messages.joinIntoString ("\n");
    // The navigation started a new helper process rather than reusing the old id.
    EXPECT_NE (v.view.getBrowserProcessId(), first);
}

TEST_F (WebKitBrowserView, DestroyingTheViewEndsItsHelper)
{
    auto& v = openView ("about:blank");
    ASSERT_TRUE (v.waitFor (pageReady));
    const auto pid = v.view.getBrowserProcessId();

    // Resetting the only owner destroys the view; the check follows at once, so the helper must
    // already be gone from /proc, which a process that has exited but has not been reaped would
    // not be.
    live.reset();

    EXPECT_FALSE (processExists (pid)) << "the helper was neither closed nor reaped";
}
