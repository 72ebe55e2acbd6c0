/*
 * Tests the privacy and licence windows that PolicyPanel::showWindow opens. Each call gives its
 * own non-modal, resizable dialog with a native title bar and a read-only, multi-line document.
 * The licence window is also checked by reading the text shown on screen from a screenshot. Escape
 * must close only the focused window, and each case closes the other window itself so the next
 * case starts with none open.
 */
#include "editor/PolicyPanel.h"
#include "editor/PublisherLinks.h"
#include "settings/AppSettings.h"
#include "support/BrowserTestSupport.h"
#include "support/DesktopInput.h"
#include "support/Screenshots.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing_support::runUntil;
namespace desktop = testing_support::desktop;

namespace
{
    // Scans every top-level desktop component, so a window counts as open until it leaves the
    // desktop, not merely while it is visible.
    bool isOpen (juce::Component* window)
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (desktop.getComponent (i) == window)
                return true;

        return false;
    }

    juce::TextEditor* documentIn (juce::DialogWindow& dialog)
    {
        auto* panel = dynamic_cast<PolicyPanel*> (dialog.getContentComponent());
        // Returns nullptr when the content is not a PolicyPanel or its first child is not a
        // TextEditor, which the caller's ASSERT_NE reports.
        return panel != nullptr ? dynamic_cast<juce::TextEditor*> (panel->getChildComponent (0)) : nullptr;
    }

    /** The text in an area of a screenshot, read from a 3x enlargement. */
    juce::String readScreen (const juce::File& screenshot, juce::Rectangle<int> area)
    {
        // Cuts the area out of the saved image, then triples it before reading. For example, a
        // 720x240 area becomes 2160x720.
        const auto picture = juce::ImageFileFormat::loadFrom (screenshot).getClippedImage (area);
        return testing_support::readText (picture.rescaled (picture.getWidth() * 3, picture.getHeight() * 3,
                                                            juce::Graphics::highResamplingQuality));
    }
}

TEST (LegalWindows, EachRequestOpensAReadOnlyDocumentThatEscapeCloses)
{
    struct Case { bool privacy; const char* title; const char* says; };

    for (const auto& c : { Case { true,  "vorquist | korvid privacy", "korvid itself sends nothing" },
                           Case { false, "vorquist | korvid license", "GNU General Public License" } })
    {
        SCOPED_TRACE (c.title);
        auto* dialog = &PolicyPanel::showWindow (c.privacy);
        // A second call for the same document must give a separate window: Escape below closes one
        // and expects the other still open.
        auto* second = &PolicyPanel::showWindow (c.privacy);
        ASSERT_TRUE (runUntil ([&] { return dialog->isShowing() && second->isShowing(); }));
        EXPECT_EQ (dialog->getName(), c.title);
        EXPECT_FALSE (dialog->isCurrentlyModal());
        EXPECT_TRUE (dialog->isUsingNativeTitleBar());
        EXPECT_TRUE (dialog->isResizable());
        EXPECT_EQ (dialog->getContentComponent()->getBounds().getWidth(), 720);
        EXPECT_EQ (dialog->getContentComponent()->getBounds().getHeight(), 500);

        auto* document = documentIn (*dialog);
        ASSERT_NE (document, nullptr);
        EXPECT_TRUE (document->isReadOnly());
        EXPECT_TRUE (document->isMultiLine());
        EXPECT_TRUE (document->getText().contains (c.says));
        // Inset by 12 pixels on each side of the 720x500 content: 720 - 24 = 696 and 500 - 24 =
        // 476.
        EXPECT_EQ (document->getBounds(), juce::Rectangle<int> (12, 12, 696, 476));

        if (c.privacy)
        {
            desktop::screenshot (*dialog, "privacy-window");
            // The privacy text names the folder that holds the default settings file.
            EXPECT_TRUE (document->getText().contains (AppSettings::defaultSettingsFile().getParentDirectory().getFullPathName()));
        }
        else
        {
            // What a user reads at the top of the window: the licence's name and
            // where korvid's source is; the GPL's own text follows further down.
            EXPECT_THAT (readScreen (desktop::screenshot (*dialog, "licence-window"), { 0, 0, 720, 240 }).toStdString(),
                         testing::AllOf (testing::HasSubstr ("GNU General Public License version 3 or later"),
                                         testing::HasSubstr ("Source code")));
            // Matches the GPL heading with its exact line break and spacing.
            EXPECT_TRUE (document->getText().contains ("GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007"));
            EXPECT_TRUE (document->getText().contains (PublisherLinks::sourceAddress));
        }

        // Escape closes the window that has the keyboard focus, and only that one:
        // the second lies on top of the first, so a click reaches it.
        desktop::settle (300);
        // Settling first lets both windows be placed before the click picks the one on top.
        desktop::click (*second);

        // Escape is sent only once the second window's peer holds focus; sent earlier, it could
        // reach the first window.
        ASSERT_TRUE (runUntil ([&] { return second->getPeer() != nullptr && second->getPeer()->isFocused(); }));

        desktop::pressKeys ("Escape");
        EXPECT_TRUE (runUntil ([&] { return ! isOpen (second); }));
        ASSERT_TRUE (isOpen (dialog));
        // Closes the first window as its close button would, so the next case starts with no
        // window open.
        dialog->closeButtonPressed();
        EXPECT_TRUE (runUntil ([&] { return ! isOpen (dialog); }));
    }
}
