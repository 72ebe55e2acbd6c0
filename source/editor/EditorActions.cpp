// What each control of the editor does. The actions run even when their control
// is disabled (the menus and the waveform keys reach them too): each one checks
// what it needs itself. Callbacks that may arrive after the window has closed
// (choosers, the alert, the media title, other windows) hold a safe pointer.

#include "editor/KorvidEditor.h"

#include "browser/BrowserView.h"
#include "editor/PolicyPanel.h"
#include "library/LibraryPanel.h"
#include "settings/AddressRules.h"
#include "settings/PanelWindows.h"
#include "core/DesktopLauncher.h"

namespace
{
    // The selection fields show seconds. commitSelectionField multiplies typed seconds by this
    // rate and truncates toward zero to get a frame.
    constexpr double framesPerSecond = ClipFormat::sampleRate;
    // A field keeps the text typed while it has focus under this property, and
    // commitSelectionField reads it from there.
    const juce::Identifier typedTextProperty ("typedText");
}

// These lambdas capture this directly. The callbacks further down that may run after the window
// has closed hold a SafePointer instead.
void KorvidEditor::wireActions()
{
    addressBar.onReturnKey = [this] { navigateFromAddressBar(); };
    // Any change to the bar's text marks the address as typed. openAddress and the back, forward
    // and reload buttons clear the flag again.
    addressBar.onTextChange = [this] { addressTyped = true; };
    goButton.onClick = [this] { navigateFromAddressBar(); };
    // These go to another page: the address bar follows it again.
    backButton.onClick = [this] { addressTyped = false; browser->goBack(); };
    forwardButton.onClick = [this] { addressTyped = false; browser->goForward(); };
    reloadButton.onClick = [this] { addressTyped = false; browser->reload(); };
    homeButton.onClick = [this] { goHome(); };
    shortcutButton.onClick = [this] { openShortcutWindow (true); };

    // Record toggles. A running capture is paused for editing rather than stopped; otherwise a
    // take starts with appendAtEnd false.
    recordButton.onClick = [this]
    {
        if (processor.getCapture().isRunning())
            processor.pauseForEditing();
        else
            startTake (false);
    };
    // Unlike Record, this always asks for a take with appendAtEnd set and does not look at a
    // running capture first.
    appendButton.onClick = [this] { startTake (true); };
    stopRecordButton.onClick = [this] { processor.stopRecording(); };

    playButton.onClick = [this] { processor.startPreview(); };
    stopPlayButton.onClick = [this] { processor.stopPreview(); };
    loopToggle.onClick = [this] { processor.setLoop (loopToggle.getToggleState()); };

    // All edit buttons go through runEdit, so each one refreshes the waveform, the selection
    // fields, the focus and the menus the same way.
    cutButton.onClick = [this] { runEdit (EditOp::cut); };
    pasteButton.onClick = [this] { runEdit (EditOp::paste); };
    deleteButton.onClick = [this] { runEdit (EditOp::deleteSelection); };
    trimButton.onClick = [this] { runEdit (EditOp::trim); };
    undoButton.onClick = [this] { undoAction(); };
    redoButton.onClick = [this] { redoAction(); };
    copyButton.onClick = [this] { copyAction(); };
    selectAllButton.onClick = [this] { selectAllAction(); };
    processButton.onClick = [this] { showProcessMenu(); };
    // A click leaves the focus where the user was working (the waveform), so
    // the pop-up's window hands it back there; Tab still reaches the button.
    processButton.setMouseClickGrabsKeyboardFocus (false);
    cursorButton.onClick = [this] { placeRecordCursor(); };
    zoomInButton.onClick = [this] { waveEditor.zoomBy (2.0); };
    zoomOutButton.onClick = [this] { waveEditor.zoomBy (0.5); };
    fitButton.onClick = [this] { waveEditor.fitAll(); };

    sampleFolderButton.onClick = [this] { chooseSampleFolder(); };
    revealButton.onClick = [this] { DesktopLauncher::reveal (juce::File (processor.getSamplePath())); };
    exportButton.onClick = [this] { chooseExportFile(); };
    openButton.onClick = [this] { chooseAudioFile(); };
    newClipButton.onClick = [this] { confirmNewClip(); };
    privacyButton.onClick = [this] { showLegal (true); };

    // Keys pressed in the waveform end up here, and the bool returned becomes the waveform's
    // keyPressed result.
    waveEditor.onKey = [this] (const juce::KeyPress& key) { return handleWaveformKey (key); };

    for (auto* field : { &inField, &outField })
    {
        // A field's focus loss reaches us only after the next timer tick may
        // have shown the selection in it again: keep what the user typed.
        field->onTextChange = [field]
        {
            // Text set while the field (or a child of it) lacks focus is not stored, so only what
            // the user typed is kept for the commit.
            if (field->hasKeyboardFocus (true))
                field->getProperties().set (typedTextProperty, field->getText());
        };
        // Return and focus loss both commit. The first commit removes the stored text, so a second
        // one reads the field's current text.
        field->onReturnKey = [this, field] { commitSelectionField (*field); };
        field->onFocusLost = [this, field] { commitSelectionField (*field); };
    }

    // The file is requested only when a drag actually starts. The toggle's state at that moment
    // decides whether only the selection goes into it.
    dragButton.fileSource = [this] { return processor.fileForDrag (selectionOnlyToggle.getToggleState()); };
}

//==============================================================================
// Browser

void KorvidEditor::navigateFromAddressBar()
{
    // The text becomes an address or a search with the provider from the current settings
    // snapshot. An empty result is treated as unusable input.
    const auto url = addressBarToUrl (addressBar.getText(), settings.snapshot().searchProvider);

    if (url.isEmpty())
    {
        showMessage ("Enter a search or valid http:// / https:// address.");
        return;
    }

    // openAddress also writes the resulting address back into the bar.
    openAddress (url);
}

void KorvidEditor::goHome()
{
    openAddress (settings.snapshot().homepage);
}

// The bar shows the address before navigation starts. Clearing addressTyped lets the bar follow
// later page changes again.
void KorvidEditor::openAddress (const juce::String& url)
{
    addressBar.setText (url, false);
    addressTyped = false;
    browser->navigate (url);
}

void KorvidEditor::showMessage (const juce::String& text)
{
    messageLabel.setText (text, juce::dontSendNotification);
    browser->dropPendingPageMessages();
}

// With fromCurrentPage false the window opens with an empty bookmark. Otherwise it is prefilled
// from the current page, and the title falls back to the address's domain when the page has none.
void KorvidEditor::openShortcutWindow (bool fromCurrentPage)
{
    Bookmark shortcut;

    if (fromCurrentPage)
    {
        shortcut.url = normalizeWebAddress (processor.getCurrentUrl());
        shortcut.title = browser->getDocumentTitle();

        if (shortcut.title.isEmpty())
            shortcut.title = juce::URL (shortcut.url).getDomain();
    }

    // The save callback may run after the editor has gone. The SafePointer is null then and the
    // callback does nothing.
    juce::Component::SafePointer<KorvidEditor> editor (this);
    showShortcutWindow (settings, shortcut, false, [editor]
    {
        if (editor == nullptr)
            return;

        editor->menuItemsChanged();
        editor->showMessage ("Shortcut saved to Bookmarks.");
    });
}

//==============================================================================
// Recording

void KorvidEditor::startTake (bool appendAtEnd)
{
    juce::Component::SafePointer<KorvidEditor> editor (this);

    // The take starts only once the page has named what it plays; the browser's
    // process is read then, since the browser may have restarted meanwhile.
    browser->requestMediaTitle ([editor, appendAtEnd] (const juce::String& title)
    {
        // If the editor closed before the title arrived, no take starts.
        if (editor != nullptr)
            editor->processor.startRecording (editor->browser->getBrowserProcessId(), appendAtEnd, title);
    });
}

//==============================================================================
// Editing

void KorvidEditor::runEdit (EditOp op)
{
    // After the edit, the waveform re-reads the clip and the fields show the new selection. Focus
    // returns to the waveform so its keys keep working, and the menus are refreshed.
    processor.applyEdit (op);
    waveEditor.refresh();
    updateSelectionDisplay();
    waveEditor.grabKeyboardFocus();
    menuItemsChanged();
}

void KorvidEditor::undoAction()
{
    // false asks for an undo and true for a redo. afterHistoryStep then updates the view like
    // runEdit does, but without moving the focus.
    processor.undoRedo (false);
    afterHistoryStep();
}

void KorvidEditor::redoAction()
{
    processor.undoRedo (true);
    afterHistoryStep();
}

void KorvidEditor::afterHistoryStep()
{
    waveEditor.refresh();
    updateSelectionDisplay();
    menuItemsChanged();
}

void KorvidEditor::copyAction()
{
    // The status text depends only on copySelection's bool: true reports the copy, false asks for
    // a selection first.
    processor.setStatus (processor.copySelection()
                             ? "Audio copied inside korvid | click an insertion point or select a replacement region, then Paste"
                             : "Select some audio to copy first.");
    menuItemsChanged();
}

void KorvidEditor::selectAllAction()
{
    // This selects from frame 0 to the clip's length. A repaint is enough because only the
    // selection changed, not the clip.
    processor.setSelection (0, processor.getClip().getLength());
    updateSelectionDisplay();
    waveEditor.repaint();
    menuItemsChanged();
}

void KorvidEditor::placeRecordCursor()
{
    // The waveform's next press consumes this flag. The header asks whoever sets it to show the
    // crosshair, which happens here.
    waveEditor.placeCursorMode = true;
    waveEditor.setMouseCursor (juce::MouseCursor::CrosshairCursor);
    processor.setStatus ("Click the waveform to place the recording cursor. Record inserts new audio there.");
}

bool KorvidEditor::handleWaveformKey (const juce::KeyPress& key)
{
    // While recording, no key is handled. The false result is what the waveform's keyPressed
    // returns.
    if (processor.getCapture().isRunning())
        return false;

    const auto modifiers = key.getModifiers();

    if (modifiers.isCtrlDown())
    {
        // The key code is lowered before the switch, so Ctrl+A and Ctrl+Shift+A both select all.
        // Ctrl+Shift+Z lowers to 'z' with Shift down and redoes.
        switch (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()))
        {
            case 'a': selectAllAction(); return true;
            case 'c': copyAction(); return true;
            case 'x': runEdit (EditOp::cut); return true;
            case 'v': runEdit (EditOp::paste); return true;
            case 'z': modifiers.isShiftDown() ? redoAction() : undoAction(); return true;
            case 'y': redoAction(); return true;
            default:  return false;
        }
    }

    // Delete and Backspace both remove the selection.
    if (key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey)
    {
        runEdit (EditOp::deleteSelection);
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::spaceKey)
    {
        // A negative preview time means stopped, so Space toggles. A position of exactly 0.0
        // counts as playing and stops.
        if (processor.getPreviewSeconds() >= 0.0)
            processor.stopPreview();
        else
            processor.startPreview();

        return true;
    }

    return false;
}

void KorvidEditor::commitSelectionField (juce::TextEditor& field)
{
    auto& fieldProperties = field.getProperties();
    // Text stored while typing wins over the field's current text. Removing it makes the next
    // commit read the field itself.
    const auto text = fieldProperties.contains (typedTextProperty) ? fieldProperties[typedTextProperty].toString() : field.getText();
    fieldProperties.remove (typedTextProperty);

    // Text that is not a number gives 0, so the edge moves to frame 0. At r frames per second,
    // "1.5" gives the whole part of 1.5·r.
    const auto frame = static_cast<int> (text.getDoubleValue() * framesPerSecond);
    const auto& selection = processor.getClip().selection;

    // Only the edge this field edits changes; the other keeps its current frame.
    if (&field == &inField)
        processor.setSelection (frame, selection.out);
    else
        processor.setSelection (selection.in, frame);

    updateSelectionDisplay();
    waveEditor.repaint();
    menuItemsChanged();
}

//==============================================================================
// Files and dialogs

void KorvidEditor::launchChooser (std::unique_ptr<juce::FileChooser> chooser, int chooserFlags,
                                  std::function<void (const juce::FileChooser&)> onChosen)
{
    // Replacing the chooser closes the previous one, whose callback then never runs.
    fileChooser = std::move (chooser);
    juce::Component::SafePointer<KorvidEditor> editor (this);

    // fileChooser owns the chooser until the next launch. The callback is skipped if the editor
    // has gone by then.
    fileChooser->launchAsync (chooserFlags, [editor, onChosen = std::move (onChosen)] (const juce::FileChooser& chosen)
    {
        if (editor != nullptr)
            onChosen (chosen);
    });
}

void KorvidEditor::chooseSampleFolder()
{
    // The chooser opens at the current sample folder, and the final true asks for the system's own
    // dialog.
    launchChooser (std::make_unique<juce::FileChooser> ("Choose the folder for recordings (for example your FL Studio project samples folder)",
                                                        juce::File (processor.getSampleFolder()), juce::String(), true),
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                   [this] (const juce::FileChooser& chosen)
                   {
                       const auto folder = chosen.getResult();

                       // A dismissed chooser gives no directory, and the folder is left unchanged.
                       if (folder.isDirectory())
                           processor.setSampleFolder (folder.getFullPathName());
                   });
}

void KorvidEditor::chooseExportFile()
{
    // An empty clip has nothing to export, and no chooser opens while recording.
    if (processor.getClip().getLength() == 0 || processor.getCapture().isRunning())
        return;

    // The chooser suggests kv-export.wav in the sample folder. warnAboutOverwriting makes it
    // confirm before an existing file is chosen.
    launchChooser (std::make_unique<juce::FileChooser> ("Export edited audio as WAV",
                                                        juce::File (processor.getSampleFolder()).getChildFile ("kv-export.wav"),
                                                        "*.wav", true),
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting,
                   [this] (const juce::FileChooser& chosen)
                   {
                       // A default-constructed File means the chooser was dismissed.
                       const auto file = chosen.getResult();

                       // exportWav itself refuses while a take that started meanwhile runs.
                       if (file != juce::File())
                           processor.exportWav (file, selectionOnlyToggle.getToggleState());
                   });
}

void KorvidEditor::chooseAudioFile()
{
    // Linux file names are matched case by case, and recorders write TAKE.WAV.
    launchChooser (std::make_unique<juce::FileChooser> ("Open audio (up to 120 seconds)", juce::File (processor.getSampleFolder()),
                                                        "*.wav;*.aiff;*.aif;*.flac;*.WAV;*.AIFF;*.AIF;*.FLAC", true),
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   [this] (const juce::FileChooser& chosen)
                   {
                       // A dismissed chooser gives no file, and that is not worth a message.
                       if (const auto file = chosen.getResult(); file.existsAsFile())
                           openSample (file);
                   });
}

void KorvidEditor::confirmNewClip()
{
    // No new clip can be started while a take is recording.
    if (processor.getCapture().isRunning())
        return;

    juce::Component::SafePointer<KorvidEditor> editor (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Create a new blank clip?",
                                        "Clear the current audio and editing history? Saved WAV files will stay on disk.",
                                        "Clear clip", "Cancel", this,
                                        juce::ModalCallbackFunction::create ([editor] (int result)
                                        {
                                            // A result of 1 is the "Clear clip" button. If
                                            // newBlankClip returns false, the view stays as it
                                            // was.
                                            if (editor == nullptr || result != 1 || ! editor->processor.newBlankClip())
                                                return;

                                            // fitAll comes before refresh so the view already
                                            // spans the new clip when it is re-read.
                                            editor->waveEditor.fitAll();
                                            editor->waveEditor.refresh();
                                            editor->updateSelectionDisplay();
                                            editor->menuItemsChanged();
                                        }));
}

void KorvidEditor::openLibrary()
{
    juce::Component::SafePointer<KorvidEditor> editor (this);

    // The library window's callbacks may arrive after the editor has closed, so both of them check
    // it first.
    openLibraryWindow (juce::File (processor.getSampleFolder()),
        [editor] (const juce::File& file)
        {
            if (editor != nullptr)
                editor->openLibrarySample (file);
        },
        [editor] (const juce::String& url)
        {
            if (editor != nullptr)
                editor->openAddress (url);
        },
        processor.getAudition());
}

void KorvidEditor::openLibrarySample (const juce::File& file)
{
    // Library samples are refused while recording, with a status message saying why.
    if (processor.getCapture().isRunning())
    {
        processor.setStatus ("Stop recording before opening a library sample.");
        return;
    }

    openSample (file);
}

void KorvidEditor::openSample (const juce::File& file)
{
    // A failed open leaves the view and the fields untouched. A successful one shows the whole new
    // clip.
    if (! processor.openAudioFile (file))
        return;

    waveEditor.fitAll();
    waveEditor.refresh();
    updateSelectionDisplay();
    menuItemsChanged();
}

void KorvidEditor::showLegal (bool privacy)
{
    PolicyPanel::showWindow (privacy);
}
