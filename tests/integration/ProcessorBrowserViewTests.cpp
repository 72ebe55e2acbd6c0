// The processor's one browser view: made on first request with the instance's
// own profile beside its settings file, kept across editors, reporting its
// page back to the processor.

#include "support/BrowserTestSupport.h"
#include "support/LocalWebServer.h"
#include "support/TestFiles.h"

#include "plugin/KorvidProcessor.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST (ProcessorBrowserView, OneViewPerInstanceInAProfileNamedAfterIt)
{
    TempFolder folder;
    LocalWebServer server;
    server.page ("/index.html", "<!doctype html><title>Index</title>");
    const auto settingsFile = folder.file ("vorquist/korvid/settings.json");

    KorvidProcessor first { AppSettings (settingsFile) }, second { AppSettings (settingsFile) };
    EXPECT_TRUE (first.getInstanceId().containsOnly ("0123456789abcdef"));
    EXPECT_EQ (first.getInstanceId().length(), 32);
    EXPECT_NE (first.getInstanceId(), second.getInstanceId());

    auto& view = first.getOrCreateBrowserView();
    EXPECT_EQ (&view, &first.getOrCreateBrowserView());
    EXPECT_EQ (view.getProfileFolder(), folder.file ("vorquist/korvid/WebView").getChildFile (first.getInstanceId()));

    view.navigate (server.url ("/index.html"));
    {
        BrowserWindow editor (view);
        ASSERT_TRUE (runUntil ([&] { return first.getCurrentUrl() == server.url ("/index.html")
                                         && view.getDocumentTitle() == "Index"; }));
    }

    // The view outlives the window that showed it, page and helper included.
    EXPECT_TRUE (view.isReady());
    EXPECT_EQ (view.getDocumentTitle(), "Index");
    EXPECT_TRUE (view.getProfileFolder().isDirectory());
}
