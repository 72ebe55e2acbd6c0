#include "BrowserTestSupport.h"

#include <X11/Xlib.h>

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
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
    }

    BrowserWindow::~BrowserWindow()
    {
        window.removeFromDesktop();
        window.removeAllChildren();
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
        if (auto* dpy = static_cast<Display*> (display))
        {
            XDestroyWindow (dpy, window);
            XCloseDisplay (dpy);
        }
    }
}
