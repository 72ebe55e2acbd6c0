#include "editor/PolicyPanel.h"
#include "settings/AppSettings.h"
#include "support/BrowserTestSupport.h"
#include "support/DesktopInput.h"

#include <gtest/gtest.h>

using testing_support::runUntil;
namespace desktop = testing_support::desktop;

namespace
{
    juce::DialogWindow* findDialog (const juce::String& title, int skip = 0)
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                if (dialog->getName() == title && skip-- == 0)
                    return dialog;

        return nullptr;
    }

    juce::TextEditor* documentIn (juce::DialogWindow& dialog)
    {
        auto* panel = dynamic_cast<PolicyPanel*> (dialog.getContentComponent());
        return panel != nullptr ? dynamic_cast<juce::TextEditor*> (panel->getChildComponent (0)) : nullptr;
    }
}

TEST (LegalWindows, EachRequestOpensAReadOnlyDocumentThatEscapeCloses)
{
    struct Case { bool privacy; const char* title; const char* says; };

    for (const auto& c : { Case { true,  "vorquist | korvid privacy", "korvid itself sends nothing" },
                           Case { false, "vorquist | korvid license", "free of charge" } })
    {
        SCOPED_TRACE (c.title);
        PolicyPanel::showWindow (c.privacy);
        PolicyPanel::showWindow (c.privacy);
        ASSERT_TRUE (runUntil ([&] { return findDialog (c.title, 1) != nullptr; }));

        auto* dialog = findDialog (c.title);
        ASSERT_TRUE (runUntil ([&] { return dialog->isShowing(); }));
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
        EXPECT_EQ (document->getBounds(), juce::Rectangle<int> (12, 12, 696, 476));

        if (c.privacy)
        {
            desktop::screenshot (*dialog, "privacy-window");
            EXPECT_TRUE (document->getText().contains (AppSettings::defaultSettingsFile().getParentDirectory().getFullPathName()));
        }

        // Escape closes the window that has the keyboard focus, and only that one:
        // the second lies on top of the first, so a click reaches it.
        auto* second = findDialog (c.title, 1);
        ASSERT_TRUE (runUntil ([&] { return second->isShowing(); }));
        desktop::settle (300);
        desktop::click (*second);

        ASSERT_TRUE (runUntil ([&] { return second->getPeer() != nullptr && second->getPeer()->isFocused(); }));

        desktop::pressKeys ("Escape");
        EXPECT_TRUE (runUntil ([&] { return findDialog (c.title, 1) == nullptr; }));
        EXPECT_EQ (findDialog (c.title), dialog);
        ASSERT_NE (findDialog (c.title), nullptr);
        findDialog (c.title)->closeButtonPressed();
        EXPECT_TRUE (runUntil ([&] { return findDialog (c.title) == nullptr; }));
    }
}
