#include "library/LibraryPanel.h"

#include <algorithm>

namespace
{
    class LibraryWindow;

    /** Owns every open library window. A window may outlive the editor that
        opened it, so nothing else can; whatever is still open when JUCE shuts
        down is closed before the message loop goes.
    */
    class OpenLibraryWindows : private juce::DeletedAtShutdown
    {
    public:
        ~OpenLibraryWindows() override    { clearSingletonInstance(); }

        void add (std::unique_ptr<LibraryWindow> window)    { windows.push_back (std::move (window)); }

        void remove (LibraryWindow* window)
        {
            const auto found = std::find_if (windows.begin(), windows.end(), [window] (const auto& w) { return w.get() == window; });

            if (found != windows.end())
                windows.erase (found);
        }

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (OpenLibraryWindows)

    private:
        std::vector<std::unique_ptr<LibraryWindow>> windows;
    };

    JUCE_IMPLEMENT_SINGLETON (OpenLibraryWindows)

    class LibraryWindow : public juce::DialogWindow
    {
    public:
        explicit LibraryWindow (std::unique_ptr<LibraryPanel> panel)
            : juce::DialogWindow ("korvid sample library", juce::Colour (0xff111817), true, false)
        {
            setUsingNativeTitleBar (true);
            setResizable (true, false);
            setContentOwned (panel.release(), true);
            centreWithSize (getWidth(), getHeight());

            // The native window is made once, at its final size: a window that
            // was resized between its creation and its mapping sometimes kept
            // its first size under a window manager.
            addToDesktop();
            setVisible (true);
        }

        void closeButtonPressed() override
        {
            // The window goes once the event that closed it is over; the panel
            // then waits for its worker, which may be finishing one file.
            if (closing)
                return;

            closing = true;
            setVisible (false);
            juce::MessageManager::callAsync ([window = this]
            {
                if (auto* windows = OpenLibraryWindows::getInstanceWithoutCreating())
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

void openLibraryWindow (const juce::File& folder,
                        std::function<void (const juce::File&)> onOpenInEditor,
                        std::function<void (const juce::String&)> onOpenUrl)
{
    auto panel = std::make_unique<LibraryPanel> (folder, std::move (onOpenInEditor), std::move (onOpenUrl));
    OpenLibraryWindows::getInstance()->add (std::make_unique<LibraryWindow> (std::move (panel)));
}
