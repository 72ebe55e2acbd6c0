/*
 * Shows the add-or-edit form for one shortcut and passes the typed text, unchecked, to
 * AppSettings, which trims it, validates it and saves it under the settings lock. On success the
 * onSaved callback runs and the window closes. On failure the store's message is shown and the
 * fields keep what was typed.
 */
#include "settings/BookmarkPanel.h"

BookmarkPanel::BookmarkPanel (AppSettings settingsToUse, Bookmark bookmarkToEdit, bool editStored,
                              std::function<void()> onSavedToCall)
    : settings (std::move (settingsToUse)),
      bookmark (std::move (bookmarkToEdit)),
      edit (editStored),
      onSaved (std::move (onSavedToCall))
{
    setUpTitle (title, edit ? "EDIT SHORTCUT" : "ADD SHORTCUT");

    nameField.setComponentID ("bookmark-name");
    // false keeps the fields from sending change notifications while they are filled from the
    // bookmark.
    nameField.setText (bookmark.title, false);

    addressField.setComponentID ("bookmark-url");
    addressField.setText (bookmark.url, false);

    passEscapeToWindow ({ &nameField, &addressField });

    saveButton.setComponentID ("bookmark-save");
    saveButton.onClick = [this] { save(); };

    for (auto* child : std::initializer_list<juce::Component*> { &title, &nameCaption, &nameField,
                                                                 &addressCaption, &addressField, &saveButton })
        addAndMakeVisible (child);

    setSize (width, height);
}

void BookmarkPanel::resized()
{
    title.setBounds (24, 16, 522, 30);
    nameCaption.setBounds (24, 56, 522, 24);
    nameField.setBounds (24, 82, 522, 32);
    addressCaption.setBounds (24, 124, 522, 24);
    addressField.setBounds (24, 150, 522, 32);
    messageLine.setBounds (24, 188, 522, 44);
    cancelButton.setBounds (326, 242, 100, 30);
    saveButton.setBounds (436, 242, 110, 30);
}

// With edit set, editShortcut finds the entry by bookmark.id. Otherwise addShortcut runs, which
// renames an existing shortcut with the same address instead of adding another one.
void BookmarkPanel::save()
{
    const auto result = edit ? settings.editShortcut (bookmark.id, nameField.getText(), addressField.getText())
                             : settings.addShortcut (nameField.getText(), addressField.getText());

    if (result.failed())
    {
        showMessage (result.getErrorMessage());
        return;
    }

    notifyAndClose (onSaved);
}
