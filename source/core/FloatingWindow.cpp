#include "core/FloatingWindow.h"

#include <algorithm>
#include <vector>

namespace
{
    class FloatingWindow;

    /** Owns every open floating window. Whatever is still open when JUCE shuts
        down goes before the message loop does.
    */
    class OpenFloatingWindows : private juce::DeletedAtShutdown
    {
    public:
        ~OpenFloatingWindows() override    { clearSingletonInstance(); }

        FloatingWindow& add (std::unique_ptr<FloatingWindow> window)
        {
            windows.push_back (std::move (window));
            return *windows.back();
        }

        void remove (FloatingWindow* window)
        {
            windows.erase (std::remove_if (windows.begin(), windows.end(), [window] (const auto& w) { return w.get() == window; }),
                           windows.end());
        }

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (OpenFloatingWindows)

    private:
        std::vector<std::unique_ptr<FloatingWindow>> windows;
    };

    JUCE_IMPLEMENT_SINGLETON (OpenFloatingWindows)

    class FloatingWindow : public juce::DialogWindow
    {
    public:
        FloatingWindow (const juce::String& title, juce::Colour background, std::unique_ptr<juce::Component> content)
            : juce::DialogWindow (title, background, true, false)
        {
            setUsingNativeTitleBar (true);
            setResizable (true, false);
            setContentOwned (content.release(), true);
            centreWithSize (getWidth(), getHeight());

            // The native window is made once, at its final size: a window that
            // was resized between its creation and its mapping sometimes kept
            // its first size under a window manager.
            addToDesktop();
            setVisible (true);
        }

        void closeButtonPressed() override
        {
            // The window goes once the event that closed it is over, and only once.
            if (closing)
                return;

            closing = true;
            setVisible (false);
            juce::MessageManager::callAsync ([window = this]
            {
                if (auto* windows = OpenFloatingWindows::getInstanceWithoutCreating())
                    windows->remove (window);
            });
        }

        bool escapeKeyPressed() override
        {
            closeButtonPressed();
            return true;
        }

    private:
        bool closing = false;
    };
}

juce::DialogWindow& showFloatingWindow (const juce::String& title, juce::Colour background,
                                        std::unique_ptr<juce::Component> content)
{
    return OpenFloatingWindows::getInstance()->add (std::make_unique<FloatingWindow> (title, background, std::move (content)));
}
