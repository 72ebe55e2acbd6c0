#include "DesktopInput.h"

#include "support/BrowserTestSupport.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

// Last: Xlib defines macros that clash with names in the headers above.
#include <X11/Xlib.h>

namespace
{
    void run (const juce::StringArray& command)
    {

        juce::ChildProcess process;

        if (! process.start (command, juce::ChildProcess::wantStdErr))
        {
            ADD_FAILURE() << "could not run " << command[0];
            return;
        }

        if (! process.waitForProcessToFinish (20000))
            ADD_FAILURE() << command.joinIntoString (" ") << " did not finish";
    }

    bool windowManagerRuns()
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return false;

        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
        const auto found = XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, AnyPropertyType,
                                               &type, &format, &count, &remaining, &data) == Success
                           && count > 0;

        if (data != nullptr)
            XFree (data);

        XCloseDisplay (display);
        return found;
    }
}

namespace testing_support::desktop
{
    void settle (int milliseconds)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        runUntil ([until] { return juce::Time::getMillisecondCounter() >= until; }, milliseconds + 1000);
    }

    WindowManager::WindowManager()
    {
        if (windowManagerRuns())
            return;

        if (! process.start (juce::StringArray { "openbox", "--sm-disable" }, 0))
            ADD_FAILURE() << "openbox is needed";
        else if (! runUntil (windowManagerRuns, 10000))
            ADD_FAILURE() << "openbox did not start";
    }

    WindowManager::~WindowManager()
    {
        if (process.isRunning())
        {
            process.kill();
            process.waitForProcessToFinish (5000);
            runUntil ([] { return ! windowManagerRuns(); }, 5000);
        }
    }

    void clickAt (juce::Point<int> screenPosition)
    {
        // No --sync: it waits for the pointer to move, which it never does
        // when it is already there.
        run ({ "xdotool", "mousemove", juce::String (screenPosition.x), juce::String (screenPosition.y),
               "click", "1" });
        settle();
    }

    void click (const juce::Component& component)
    {
        // The press goes out once the component has heard the pointer arrive:
        // on a busy machine a window may hear of the motion later than of a
        // press sent at once, and take the press for a click elsewhere. The
        // pointer keeps moving, as a window mapped under a still pointer may
        // not hear of it at all; one covered by another window never does,
        // and gets the click all the same after a while. The place is read
        // anew each time: the window manager may still be placing a window
        // that has just been shown.
        int step = 0;

        runUntil ([&]
        {
            const auto centre = component.getScreenBounds().getCentre();
            run ({ "xdotool", "mousemove", juce::String (centre.x + step++ % 2), juce::String (centre.y) });
            settle (20);
            return component.isMouseOver (true);
        }, 10000);

        clickAt (component.getScreenBounds().getCentre());
    }

    void hover (const juce::Component& component)
    {
        const auto centre = component.getScreenBounds().getCentre();
        run ({ "xdotool", "mousemove", juce::String (centre.x), juce::String (centre.y) });
        settle();
    }

    bool focus (juce::Component& component)
    {
        // The first click on a window that the window manager has only just
        // placed may be taken to activate the window alone: click again.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            click (component);

            if (runUntil ([&] { return component.hasKeyboardFocus (true); }, 4000))
                return true;
        }

        return false;
    }

    void focusWindowItself (const juce::Component& window)
    {
        const auto id = (juce::pointer_sized_uint) window.getTopLevelComponent()->getWindowHandle();
        run ({ "xdotool", "windowfocus", juce::String (id) });
    }

    unsigned long focusedWindow()
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return 0;

        Window focused = 0;
        int revertTo = 0;
        XGetInputFocus (display, &focused, &revertTo);
        XCloseDisplay (display);
        return focused;
    }

    void typeText (const juce::String& text)
    {
        run ({ "xdotool", "type", "--delay", "5", "--", text });
        settle();
    }

    void pressKeys (const juce::String& keys)
    {
        run ({ "xdotool", "key", "--delay", "20", keys });
        settle();
    }

    void askToClose (const juce::Component& window)
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = (Window) (juce::pointer_sized_uint) window.getWindowHandle();
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, event.xclient.window, False, NoEventMask, &event);
        XSync (display, False);
        XCloseDisplay (display);
        settle();
    }

    juce::File screenshot (const juce::Component& component, const juce::String& name)
    {
        settle (300);
        const auto area = component.getScreenBounds();
        const auto file = screenshotFolder().getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        run ({ "import", "-window", "root", "-crop",
               juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                   + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY()),
               "+repage", file.getFullPathName() });
        return file;
    }

    juce::Component* findWindow (const juce::String& name)
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != nullptr && window->getName() == name)
                return window;

        return nullptr;
    }
}
