#pragma once

#include "browser/BrowserView.h"

#include <functional>

#include <gtest/gtest.h>

namespace testing_support
{
    /** Runs the message loop until the condition holds or the time is up; the
        time is a safety net against a hang, not a measure.
    */
    bool runUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 20000);

    /** Runs the message loop until the messages posted so far have run: what a
        window's closing has set going (its result callback) has then happened.
    */
    bool runPostedMessages (int timeoutMilliseconds = 20000);

    /** Runs the message loop until read() gives the expected value: for checks
        that follow real input, whose effect comes when the desktop has
        delivered it. On time-out the failure says what it gave instead.
    */
    template <typename Read, typename Value>
    ::testing::AssertionResult becomes (Read&& read, const Value& expected, int timeoutMilliseconds = 20000)
    {
        if (runUntil ([&] { return read() == expected; }, timeoutMilliseconds))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "still " << ::testing::PrintToString (read())
                                             << " instead of " << ::testing::PrintToString (expected);
    }

    /** A desktop window that shows one browser view, so that the view has a
        native peer and creates its browser.
    */
    class BrowserWindow
    {
    public:
        explicit BrowserWindow (BrowserView& view, int width = 640, int height = 400);
        ~BrowserWindow();

        juce::Component& get() noexcept  { return window; }

    private:
        juce::Component window;
    };

    /** An empty native window of its own, to stand in for a browser's window. */
    class SpareNativeWindow
    {
    public:
        SpareNativeWindow();
        ~SpareNativeWindow();

        unsigned long id() const noexcept  { return window; }

        /** Where the window is in its parent, and the rectangles of its shape. */
        juce::Rectangle<int> bounds() const;
        juce::Array<juce::Rectangle<int>> shape() const;

    private:
        void* display = nullptr;
        unsigned long window = 0;
    };

    /** Every status message that a view sends, in order. */
    struct StatusLog
    {
        juce::StringArray messages;

        void attach (BrowserView& view)  { view.onStatus = [this] (const juce::String& text) { messages.add (text); }; }
        juce::String last() const        { return messages.isEmpty() ? juce::String() : messages[messages.size() - 1]; }
        bool contains (const juce::String& text) const  { return messages.contains (text); }
    };
}
