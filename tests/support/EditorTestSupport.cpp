/*
 * Shows a processor's editor in a desktop window the way a host would, and lets tests look at what
 * the X server really has on screen. EditorWindow creates the editor, sizes an opaque host
 * component to it and puts that on the desktop; waitUntilShown pumps the message loop until it is
 * mapped. nativeChildrenOf and grabScreen then query the display through one connection the tests
 * open for themselves, listing mapped child windows with their shapes and reading back screen
 * pixels. Each of these calls XSync first, so requests already sent to the server are processed
 * before anything is read.
 */
#include "EditorTestSupport.h"

#include "BrowserTestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace testing_support
{
    namespace
    {
        /** The tests' own connection to the display, open for the whole run. */
        Display* display()
        {
            // Opened on first use and never closed; it is null when no display can be reached, and
            // both queries below then return empty results.
            static Display* const connection = XOpenDisplay (nullptr);
            return connection;
        }
    }

    EditorWindow::EditorWindow (KorvidProcessor& processor, int width, int height)
    {
        // The processor must create a KorvidEditor, since the result is used below without a null
        // check.
        editorComponent.reset (dynamic_cast<KorvidEditor*> (processor.createEditor()));
        // If either size is 0 or less, the editor keeps the size it set for itself.
        if (width > 0 && height > 0)
            editorComponent->setSize (width, height);

        // Opaque, as a host's window is: the X server draws a see-through
        // window off screen, and the windows inside it then never learn that
        // another window covered or uncovered them.
        host.setOpaque (true);
        // The host takes the editor's size here; later resizes of the editor reach it through
        // childBoundsChanged.
        host.setSize (editorComponent->getWidth(), editorComponent->getHeight());
        host.addAndMakeVisible (*editorComponent);
        host.setTopLeftPosition (40, 40);
        // No style flags, so the window has no title bar or other native decoration.
        host.addToDesktop (0);
        host.setVisible (true);
    }

    EditorWindow::~EditorWindow()
    {
        // The editor is deleted while the host is still on the desktop, as a host does it.
        editorComponent.reset();
        host.removeFromDesktop();
    }

    bool EditorWindow::waitUntilShown()
    {
        // shown is false when the condition never held within the limit, but the sync and the
        // extra dispatch still run.
        const auto shown = runUntil ([this] { return editorComponent->isShowing() && host.getPeer() != nullptr; }, 10000);
        // Flushing the connection and then dispatching for 300 ms gives JUCE time to handle the
        // map and expose events before the test looks.
        XSync (display(), False);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        return shown;
    }

    juce::Array<NativeWindow> nativeChildrenOf (const juce::Component& desktopComponent)
    {
        juce::Array<NativeWindow> result;
        auto* dpy = display();
        auto* peer = desktopComponent.getPeer();

        if (dpy == nullptr || peer == nullptr)
            return result;

        XSync (dpy, False);
        // On this platform a JUCE peer's native handle is its X window id, cast through a
        // pointer-sized integer.
        const auto parent = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();
        Window root = 0, parentOfParent = 0, *children = nullptr;
        unsigned int count = 0;

        // On failure Xlib allocates no list, so there is nothing to free.
        if (XQueryTree (dpy, parent, &root, &parentOfParent, &children, &count) == 0)
            return result;

        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};

            // Windows that are unmapped, or that have an unmapped ancestor, are left out.
            if (XGetWindowAttributes (dpy, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;

            int x = 0, y = 0;
            Window unused = 0;
            // Translating the window's origin into root coordinates gives its position on screen.
            XTranslateCoordinates (dpy, children[i], root, 0, 0, &x, &y, &unused);

            NativeWindow window;
            window.id = children[i];
            window.screenBounds = { x, y, attributes.width, attributes.height };

            int rectangleCount = 0, ordering = 0;

            if (auto* rectangles = XShapeGetRectangles (dpy, children[i], ShapeBounding, &rectangleCount, &ordering))
            {
                for (int r = 0; r < rectangleCount; ++r)
                    window.shape.add ({ rectangles[r].x, rectangles[r].y, rectangles[r].width, rectangles[r].height });

                XFree (rectangles);
            }

            result.add (window);
        }

        // The child list is allocated by Xlib and must be freed with XFree.
        if (children != nullptr)
            XFree (children);

        return result;
    }

    juce::Image grabScreen (juce::Rectangle<int> area)
    {
        auto* dpy = display();
        // At least 1 by 1 pixel and cleared, so an empty area, a missing display or a failed grab
        // all still give a valid, blank image.
        juce::Image picture (juce::Image::RGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);

        if (dpy == nullptr)
            return picture;

        XSync (dpy, False);
        auto* grabbed = XGetImage (dpy, DefaultRootWindow (dpy), area.getX(), area.getY(),
                                   (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

        if (grabbed == nullptr)
            return picture;

        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto value = XGetPixel (grabbed, x, y);
                // The shifts assume a 24-bit layout with red in bits 16 to 23; for example
                // 0x00FF8000 gives red 255, green 128 and blue 0.
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((value & grabbed->red_mask) >> 16),
                                                           (juce::uint8) ((value & grabbed->green_mask) >> 8),
                                                           (juce::uint8) (value & grabbed->blue_mask)));
            }
        }

        XDestroyImage (grabbed);
        return picture;
    }
}
