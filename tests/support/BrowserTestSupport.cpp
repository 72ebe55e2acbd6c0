#include "BrowserTestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace
{
    // JUCE 7.0.5 sets and reads window properties with atoms that only a
    // window manager creates; on a bare virtual display they are 0 and Xlib
    // ends the process. Creating them before JUCE looks them up (this runs
    // before main) stands in for the window manager. The connection stays
    // open: a virtual display that loses its last client resets and forgets
    // the atoms.
    Display* const windowManagerAtomsConnection = []
    {
        auto* dpy = XOpenDisplay (nullptr);

        if (dpy != nullptr)
        {
            for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                                "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS" })
                XInternAtom (dpy, name, False);

            XSync (dpy, False);
        }

        return dpy;
    }();
}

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

        if (dpy != nullptr)
        {
            window = XCreateSimpleWindow (dpy, DefaultRootWindow (dpy), 0, 0, 10, 10, 0, 0, 0);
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
