/*
 * Tests three static rules of BrowserView: which addresses the view may load, how much of a
 * component is still visible once each ancestor clips it, and how a JSON script result becomes a
 * trimmed title or a fallback.
 */
#include "browser/BrowserView.h"

#include <gtest/gtest.h>

TEST (BrowserViewRules, OnlyWebAddressesAndTheBlankPageAreAllowed)
{
    struct Case { const char* address; bool allowed; };

    // http and https match in any letter case but must be followed by //. about:blank matches only
    // in lower case, alone or with one trailing slash. Leading spaces, other schemes and bare
    // hosts are refused.
    const Case cases[] = {
        { "https://example.test/",      true },
        { "HTTPS://EXAMPLE.TEST/",      true },
        { "Http://example.test",        true },
        { "http://",                    true },
        { "about:blank",                true },
        { "about:blank/",               true },
        { "about:Blank",                false },
        { "about:blank#x",              false },
        { "ABOUT:BLANK",                false },
        { " https://example.test/",     false },
        { "file:///etc/passwd",         false },
        { "data:text/html,hi",          false },
        { "javascript:alert(1)",        false },
        { "ftp://example.test/",        false },
        { "example.test",               false },
        { "https:/example.test",        false },
        { "",                           false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BrowserView::isAllowedAddress (c.address), c.allowed) << c.address;
}

TEST (BrowserViewRules, VisiblePartIsClippedByEveryAncestor)
{
    juce::Component outer, middle, view;
    outer.setBounds (0, 0, 300, 200);
    middle.setBounds (50, 40, 200, 100);   // holds the view, shifted by a scroll
    view.setBounds (-30, 60, 150, 80);
    outer.addChildComponent (middle);
    middle.addChildComponent (view);

    // The view spans x -30..120 and y 60..140 in middle (200 x 100).
    EXPECT_EQ (BrowserView::visiblePartOf (view), juce::Rectangle<int> (30, 0, 120, 40));

    outer.setSize (70, 110);   // middle is cut to 20 x 70, leaving the view x 30..50, y 0..10
    EXPECT_EQ (BrowserView::visiblePartOf (view), juce::Rectangle<int> (30, 0, 20, 10));

    view.setTopLeftPosition (0, 150);   // below middle's bottom edge
    // A view wholly below its parent gives an empty rectangle, not a negative one.
    EXPECT_EQ (BrowserView::visiblePartOf (view), juce::Rectangle<int>());

    juce::Component alone;
    alone.setBounds (10, 10, 40, 30);
    // A component with no parent is clipped only by its own bounds, given in its own coordinates
    // from 0,0.
    EXPECT_EQ (BrowserView::visiblePartOf (alone), juce::Rectangle<int> (0, 0, 40, 30));
}

TEST (BrowserViewRules, ScriptResultGivesATrimmedStringOrTheFallback)
{
    struct Case { bool succeeded; const char* json; const char* expected; };

    const Case cases[] = {
        { true,  "\"  Tone A \\n\"",  "Tone A" },
        { true,  "\"\\u00e9t\\u00e9\"", "\xc3\xa9t\xc3\xa9" },
        { true,  "\"   \"",          "Page" },
        { true,  "\"\"",             "Page" },
        { true,  "42",               "Page" },
        { true,  "null",             "Page" },
        { true,  "",                 "Page" },
        { true,  "{broken",          "Page" },
        { false, "\"Tone A\"",       "Page" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BrowserView::titleFromScriptResult (c.succeeded, c.json, "Page"), juce::String::fromUTF8 (c.expected)) << c.json;
}
