// The editor's live display: fifteen times a second every text, face and
// enabled state is read afresh from the processor, the capture and the clip.
// Labels and buttons ignore unchanged values, so setting them all is cheap.

#include "editor/KorvidEditor.h"

#include "browser/BrowserView.h"
#include "core/PlatformTexts.h"

namespace
{
    // Converts frame counts to seconds. At a rate of 48000, for example, 96000 frames show as
    // 2.0s.
    constexpr double framesPerSecond = ClipFormat::sampleRate;
    // At 15 ticks a second, the appearance file is checked about every 0.53 s rather than on every
    // tick.
    constexpr int ticksPerAppearanceLook = 8;
}

void KorvidEditor::timerCallback()
{
    // tickCount counts ticks between appearance checks and restarts at 0 after each one.
    if (++tickCount >= ticksPerAppearanceLook)
    {
        tickCount = 0;

        // reload reports whether anything changed, so colours, fonts and texts are reapplied only
        // then.
        if (appearance.reload())
            applyAppearance();
    }

    const auto& capture = processor.getCapture();

    // A finished take or a restored state is applied before anything is read.
    if (! capture.isRunning())
        processor.timerCallback();

    // Read after the processor's own tick, which may have finished a take.
    const auto capturing = capture.isRunning();
    const auto takeState = processor.getTakeState();
    // Both the pausing and the paused state count as paused for the record buttons.
    const auto paused = takeState == KorvidProcessor::TakeState::pausing || takeState == KorvidProcessor::TakeState::paused;

    updateRecordButton (capturing, paused);
    shortcutButton.setEnabled (browser->isReady());

    // An appearance problem takes the status line over from the capture's or processor's text
    // until it clears.
    if (appearance.statusMessage().isNotEmpty())
        statusLabel.setText ("Appearance: " + appearance.statusMessage(), juce::dontSendNotification);
    else
        statusLabel.setText (capturing ? capture.statusText() : processor.getStatusText(), juce::dontSendNotification);

    // Seconds written so far, to one decimal, against a fixed limit of 120s.
    recordTimeLabel.setText (juce::String ((double) capture.framesWritten() / framesPerSecond, 1) + "s / 120s",
                             juce::dontSendNotification);

    waveEditor.refresh();
    updateSelectionDisplay();

    const auto& clip = processor.getClip();
    // An empty clip shows the keyed placeholder instead of a file name.
    sampleLabel.setText (clip.getLength() > 0 ? juce::File (processor.getSamplePath()).getFileName()
                                              : appearance.label ("emptySample"),
                         juce::dontSendNotification);
    destinationLabel.setText (appearance.label ("destination") + "  " + processor.getSampleFolder(),
                              juce::dontSendNotification);

    updateEnabledStates (capturing);
    // Saved on every tick, so the processor always holds the current size, scroll, selection and
    // zoom for the next window that opens.
    saveEditorState();
    repaint (meterStrip);
}

void KorvidEditor::updateRecordButton (bool capturing, bool paused)
{
    const auto ready = browser->isReady();
    const auto& capture = processor.getCapture();

    // There are four faces. Capturing and paused gives recordPreparing, capturing alone gives
    // recordPause, paused alone gives recordResume, and neither gives record.
    const auto* key = capturing ? (paused ? "recordPreparing" : "recordPause")
                                : (paused ? "recordResume" : "record");
    setKeyedText (recordButton, key);
    // Never enabled while capturing and paused. Otherwise it is enabled to start a take when the
    // browser is ready and nothing is capturing, or to pause while the capture is recording.
    recordButton.setEnabled (! (capturing && paused) && ((ready && ! capturing) || capture.isRecording()));
    // Stop stays available while a take is paused as well as while it runs.
    stopRecordButton.setEnabled (capturing || paused);
}

KorvidEditor::EditsAllowed KorvidEditor::editsAllowed (bool capturing) const
{
    const auto& clip = processor.getClip();
    // While capturing, every flag is false, so no edit can touch the clip under a take.
    const auto editable = ! capturing;

    // Each flag comes from the clip: it has samples, its selection is more than a cursor, its undo
    // or redo history is non-empty, and its clipboard holds at least one sample.
    return { editable && clip.getLength() > 0,
             editable && ! clip.selection.isCursor(),
             editable && ! clip.undoHistory.empty(),
             editable && ! clip.redoHistory.empty(),
             editable && clip.clipboard != nullptr && clip.clipboard->getNumSamples() > 0 };
}

void KorvidEditor::updateEnabledStates (bool capturing)
{
    const auto allowed = editsAllowed (capturing);
    const auto withClip = allowed.withClip;

    for (auto* control : std::initializer_list<juce::Component*> {
             &playButton, &stopPlayButton, &revealButton, &exportButton, &selectAllButton, &processButton,
             &cursorButton, &zoomInButton, &zoomOutButton, &fitButton, &selectionOnlyToggle, &newClipButton,
             &inField, &outField, &loopToggle })
        control->setEnabled (withClip);

    // Appending records from the browser, so it also needs the browser to be ready.
    appendButton.setEnabled (withClip && browser->isReady());

    for (auto* button : { &cutButton, &copyButton, &deleteButton, &trimButton })
        button->setEnabled (allowed.withSelection);

    undoButton.setEnabled (allowed.undo);
    redoButton.setEnabled (allowed.redo);
    pasteButton.setEnabled (allowed.paste);
    // Opening a file needs only that no take is running, even when the clip is empty.
    openButton.setEnabled (! capturing);

    const auto selectionOnly = selectionOnlyToggle.getToggleState();
    setKeyedText (dragButton, selectionOnly ? "dragSelection" : "drag");
    // In selection-only mode, dragging also needs a real selection. Otherwise a clip with samples
    // is enough.
    dragButton.setEnabled (withClip && (! selectionOnly || allowed.withSelection));

    // Resynced each tick without notification, so looping changed elsewhere shows without running
    // the toggle's handler.
    loopToggle.setToggleState (processor.isLooping(), juce::dontSendNotification);
}

//==============================================================================
void KorvidEditor::updateSelectionDisplay()
{
    const auto& clip = processor.getClip();
    const auto selection = clip.selection;

    // Runs on every tick and on every selection change from the waveform, so the sampler's region
    // follows the clip's selection.
    processor.getSampler().followSelection (selection);

    // What the user is typing is left alone until it is committed.
    if (! inField.hasKeyboardFocus (true))
        inField.setText (juce::String (selection.in / framesPerSecond, 5), false);

    if (! outField.hasKeyboardFocus (true))
        outField.setText (juce::String (selection.out / framesPerSecond, 5), false);

    selectionLabel.setText ("Selected " + juce::String ((selection.out - selection.in) / framesPerSecond, 3)
                                + "s / Total " + juce::String (clip.getLength() / framesPerSecond, 3)
                                + "s  |  " + platformTexts.recordCursorHint,
                            juce::dontSendNotification);
}

void KorvidEditor::saveEditorState()
{
    // Starts from the stored state, so fields not set here keep their values.
    auto state = processor.getEditorState();
    const auto position = viewport.getViewPosition();
    const auto& selection = processor.getClip().selection;

    // Marks the state as saved, which connectBrowser reads to restore the last page rather than
    // the homepage.
    state.valid = true;
    state.width = getWidth();
    state.height = getHeight();
    state.scrollX = position.x;
    state.scrollY = position.y;
    state.in = selection.in;
    state.out = selection.out;
    state.waveStart = waveEditor.getViewStart();
    state.waveLength = waveEditor.getViewLength();
    state.selectionOnly = selectionOnlyToggle.getToggleState();
    processor.setEditorState (state);
}
