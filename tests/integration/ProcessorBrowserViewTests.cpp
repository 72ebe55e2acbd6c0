// The processor's one browser view: made on first request with the instance's
// own profile, kept across editors, reporting its page back to the processor.

#include "support/BrowserTestSupport.h"
#include "support/LocalWebServer.h"
#include "support/TestFiles.h"

#include "core/KorvidProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace testing_support;

namespace
{
    /** Points the home folder, and with it the per-user settings folder, at a
        temporary one for the test.
    */
    class ScopedHome
    {
    public:
        ScopedHome()
        {
            if (const auto* old = std::getenv ("HOME"))
                previous = old;

            ::setenv ("HOME", folder.get().getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedHome()
        {
            if (previous.has_value())
                ::setenv ("HOME", previous->c_str(), 1);
            else
                ::unsetenv ("HOME");
        }

        TempFolder folder;

    private:
        std::optional<std::string> previous;
    };
}

TEST (ProcessorBrowserView, OneViewPerInstanceInAProfileNamedAfterIt)
{
    ScopedHome home;
    LocalWebServer server;
    server.page ("/index.html", "<!doctype html><title>Index</title>");

    KorvidProcessor first, second;
    EXPECT_TRUE (first.getInstanceId().containsOnly ("0123456789abcdef"));
    EXPECT_EQ (first.getInstanceId().length(), 32);
    EXPECT_NE (first.getInstanceId(), second.getInstanceId());

    auto& view = first.getOrCreateBrowserView();
    EXPECT_EQ (&view, &first.getOrCreateBrowserView());

    view.navigate (server.url ("/index.html"));
    {
        BrowserWindow editor (view);
        ASSERT_TRUE (runUntil ([&] { return first.getCurrentUrl() == server.url ("/index.html")
                                         && view.getDocumentTitle() == "Index"; }));
    }

    // The view outlives the window that showed it, page and helper included.
    EXPECT_TRUE (view.isReady());
    EXPECT_EQ (view.getProfileFolder(),
               home.folder.get().getChildFile (".config/vorquist/korvid/WebView").getChildFile (first.getInstanceId()));
    EXPECT_TRUE (view.getProfileFolder().isDirectory());
}
