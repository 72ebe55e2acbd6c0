#pragma once

#include "editor/KorvidEditor.h"

#include <memory>

namespace testing_support
{
    /** A processor's editor in a desktop window of its own, as a host shows it:
        the window follows the editor's size, and the editor is deleted while the
        window still exists. A size of 0 keeps the size the editor chose itself.
    */
    class EditorWindow
    {
    public:
        explicit EditorWindow (KorvidProcessor& processor, int width = 1120, int height = 800);
        ~EditorWindow();

        KorvidEditor& editor() noexcept          { return *editorComponent; }
        juce::Component& window() noexcept       { return host; }

        /** Runs the message loop until the window is mapped and laid out. */
        bool waitUntilShown();

    private:
        struct Host : public juce::Component
        {
            void childBoundsChanged (juce::Component* child) override  { setSize (child->getWidth(), child->getHeight()); }
        };

        Host host;
        std::unique_ptr<KorvidEditor> editorComponent;
    };

    //==============================================================================
    /** A native window as the X server has it. */
    struct NativeWindow
    {
        unsigned long id = 0;
        juce::Rectangle<int> screenBounds;
        juce::Array<juce::Rectangle<int>> shape;  // in the window's own pixels
    };

    /** The mapped child windows of a desktop component's native window. */
    juce::Array<NativeWindow> nativeChildrenOf (const juce::Component& desktopComponent);

    /** What the screen shows in an area (screen pixels). */
    juce::Image grabScreen (juce::Rectangle<int> area);
}
