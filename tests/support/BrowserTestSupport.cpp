#include "BrowserTestSupport.h"

#include <atomic>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace testing_support
{
    bool runUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    bool runPostedMessages (int timeoutMilliseconds)
    {
        auto ran = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([ran] { *ran = true; });
        return runUntil ([ran] { return ran->load(); }, timeoutMilliseconds);
    }

    BrowserWindow::BrowserWindow (BrowserView& view, int width, int height)
    {
        window.setBounds (40, 40, width, height);
        window.addAndMakeVisible (view);
        view.setBounds (window.getLocalBounds());
        window.addToDesktop (0);
        window.setVisible (true);
    }

    BrowserWindow::~BrowserWindow()
    {
        // The view leaves while the window still exists: the embedding keeps a
        // key window inside the native window and deletes it when it leaves.
        window.removeAllChildren();
        window.removeFromDesktop();
    }

    SpareNativeWindow::SpareNativeWindow()
    {
        auto* dpy = XOpenDisplay (nullptr);
        display = dpy;

        // Inside a parent of its own, as the embedded window lives inside its
        // host window: a window manager decides where top-level windows go.
        if (dpy != nullptr)
        {
            const auto parent = XCreateSimpleWindow (dpy, DefaultRootWindow (dpy), 0, 0, 400, 300, 0, 0, 0);
            window = XCreateSimpleWindow (dpy, parent, 0, 0, 10, 10, 0, 0, 0);
            XFlush (dpy);
        }
    }

    SpareNativeWindow::~SpareNativeWindow()
    {
        // Closing the connection destroys its window, wherever the embedding
        // has put it (and whether or not it was destroyed with its host).
        if (auto* dpy = static_cast<Display*> (display))
            XCloseDisplay (dpy);
    }

    juce::Rectangle<int> SpareNativeWindow::bounds() const
    {
        auto* dpy = static_cast<Display*> (display);
        XWindowAttributes attributes {};
        XSync (dpy, False);
        XGetWindowAttributes (dpy, window, &attributes);
        return { attributes.x, attributes.y, attributes.width, attributes.height };
    }

    juce::Array<juce::Rectangle<int>> SpareNativeWindow::shape() const
    {
        auto* dpy = static_cast<Display*> (display);
        int count = 0, ordering = 0;
        juce::Array<juce::Rectangle<int>> result;

        if (auto* rectangles = XShapeGetRectangles (dpy, window, ShapeBounding, &count, &ordering))
        {
            for (int i = 0; i < count; ++i)
                result.add ({ rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height });

            XFree (rectangles);
        }

        return result;
    }
}
