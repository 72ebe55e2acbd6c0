/*
 * Builds the plug-in's editor window: the menu bar, a scrolling workspace that holds the browser
 * view owned by the processor, the recording and editing controls, and a divider that resizes the
 * browser pane. The constructor wires the browser's callbacks, restores the last window size,
 * scroll position and waveform view from the processor's editor state, runs one timer tick so
 * everything is filled in before showing, and then starts a 15 Hz timer. The destructor saves the
 * state again and hands the browser back to the processor, so the page survives the window. The
 * browser pane height is clamped to the settings' limits and written to the settings file only
 * when a divider drag finishes.
 */
#include "editor/KorvidEditor.h"

#include "browser/BrowserView.h"
#include "core/PlatformTexts.h"
#include "editor/PublisherLinks.h"

namespace
{
    // These limits bound setResizeLimits, the first-open size from startSizeFor and any size
    // restored from the editor state.
    constexpr int minWidth = 640, minHeight = 440, maxWidth = 2000, maxHeight = 1600;
    // The colour of the address bar's placeholder text.
    const juce::Colour mutedTextColour (0xff94b0a2);
}

KorvidEditor::KorvidEditor (KorvidProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      processor (processorToUse),
      appearance (appearanceFileFor (processorToUse.getSettings())),
      lookAndFeel (appearance),
      settings (processorToUse.getSettings()),
      waveEditor (processorToUse),
      socialLink ({}, juce::URL (PublisherLinks::socialAddress)),
      websiteLink (PublisherLinks::websiteName, juce::URL (PublisherLinks::websiteAddress))
{
    const auto startSettings = settings.snapshot();
    menuBar.setModel (this);
    divider.setComponentID ("browser-divider");
    // A stored height outside the settings' limits is clamped, not rejected.
    browserHeight = juce::jlimit (AppSettings::minBrowserHeight, AppSettings::maxBrowserHeight, startSettings.browserHeight);

    // The processor owns the view and may already have one from an earlier window. That view is
    // reused here, with its page.
    browser = &processor.getOrCreateBrowserView();

    // Colours, fonts and keyed texts come from applyAppearance, before the window shows.
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (menuBar);
    addWorkspaceChildren();

    // The viewport shows the workspace but does not own it.
    viewport.setViewedComponent (&workspace, false);
    viewport.setScrollBarsShown (true, true, false, false);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);
    viewport.setComponentID ("workspace-viewport");
    // The browser's native window must follow the workspace when it scrolls, since it is not drawn
    // by the component tree.
    viewport.onVisibleAreaChanged = [this] { browser->updateNativeBounds(); };
    addAndMakeVisible (viewport);

    socialLink.setComponentID ("copyright-instagram");
    socialLink.setTooltip (PublisherLinks::socialTooltip);
    websiteLink.setComponentID ("brand-website");
    privacyButton.setComponentID ("privacy-policy");
    addAndMakeVisible (socialLink);
    addAndMakeVisible (websiteLink);
    addAndMakeVisible (privacyButton);

    // The divider reads and changes browserHeight only through these callbacks.
    divider.getHeight = [this] { return browserHeight; };
    divider.onResize = [this] (int height, bool finished) { resizeBrowserPane (height, finished); };

    connectBrowser (startSettings);

    waveEditor.onSelectionChanged = [this] { updateSelectionDisplay(); };
    setUpControls();
    wireActions();

    if (startSettings.message.isNotEmpty())
        messageLabel.setText (startSettings.message, juce::dontSendNotification);

    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    auto size = startSizeFor (display != nullptr ? &display->userArea : nullptr);
    const auto state = processor.getEditorState();

    // A saved size, marked by a width above 0, wins over the first-open size, clamped to the same
    // limits.
    if (state.width > 0)
        size = { juce::jlimit (minWidth, maxWidth, state.width), juce::jlimit (minHeight, maxHeight, state.height) };

    setSize (size.getWidth(), size.getHeight());
    selectionOnlyToggle.setToggleState (state.selectionOnly, juce::dontSendNotification);

    // One direct tick fills in the texts and enabled states before the window shows. The waveform
    // view, scroll position and appearance are then restored over that, and the state is saved
    // before the 15 Hz timer starts.
    timerCallback();
    restoreWaveView (state);
    viewport.setViewPosition (state.scrollX, state.scrollY);
    applyAppearance();
    saveEditorState();
    startTimerHz (15);
}

KorvidEditor::~KorvidEditor()
{
    // The timer is stopped first, so no tick runs during teardown, and then the final sizes and
    // views are saved.
    stopTimer();
    saveEditorState();

    // The view and its page outlive this window: it leaves while the window
    // still exists, so its native window is handed back cleanly, and from now
    // on it only tells the processor where it is.
    browser->onStatus = nullptr;
    // Captures the processor, not this editor, so the callback stays valid after the window has
    // gone.
    browser->onUrlChanged = [&owner = processor] (const juce::String& url) { owner.setCurrentUrl (url); };
    workspace.removeChildComponent (browser);

    viewport.onVisibleAreaChanged = nullptr;
    // Callbacks and models that point back at this editor are detached before its members are
    // destroyed.
    viewport.setViewedComponent (nullptr, false);
    menuBar.setModel (nullptr);
    setLookAndFeel (nullptr);
    fileChooser.reset();
}

//==============================================================================
void KorvidEditor::addWorkspaceChildren()
{
    // Children are added in this order, so each lies above the ones before it.
    juce::Component* const children[] {
        browser, &addressBar,
        &backButton, &forwardButton, &reloadButton, &goButton, &homeButton, &shortcutButton,
        &recordButton, &stopRecordButton, &playButton, &stopPlayButton, &sampleFolderButton, &revealButton,
        &dragButton, &statusLabel, &messageLabel, &sampleLabel, &destinationLabel, &recordTimeLabel, &waveEditor,
        &appendButton, &undoButton, &redoButton, &cutButton, &copyButton, &pasteButton, &deleteButton,
        &trimButton, &selectAllButton, &processButton, &cursorButton, &exportButton, &openButton,
        &newClipButton, &zoomInButton, &zoomOutButton, &fitButton,
        &selectionOnlyToggle, &inField, &outField, &inCaption, &outCaption, &selectionLabel,
        // The divider comes last so that it lies on top.
        &loopToggle, &divider
    };

    for (auto* child : children)
        workspace.addAndMakeVisible (child);
}

void KorvidEditor::setUpControls()
{
    addressBar.setComponentID ("browser-address");
    addressBar.setTextToShowWhenEmpty ("Search the web or enter a URL", mutedTextColour);

    playButton.setComponentID ("sample-play");
    stopPlayButton.setComponentID ("sample-stop");
    cursorButton.setComponentID ("place-record-cursor");
    newClipButton.setComponentID ("new-blank-clip");
    loopToggle.setComponentID ("sample-loop");
    inField.setComponentID ("selection-start");
    outField.setComponentID ("selection-end");

    loopToggle.setTooltip ("Repeat the selected IN/OUT region. With no selection, repeat the whole clip. Press Play to start.");
    stopPlayButton.setTooltip ("Stop sample playback immediately, including loops. This is separate from Stop Rec.");
    waveEditor.setTooltip (platformTexts.waveformTooltip);
    newClipButton.setTooltip ("Clear the current clip and start fresh. Saved WAV files are kept.");
    trimButton.setTooltip ("Keep only the selected audio. Drag yellow IN/OUT edges to set the region first. Undo restores the removed edges.");
    recordButton.setTooltip (platformTexts.recordButtonTooltip);
    appendButton.setTooltip ("Record another section onto the end of this sample after Stop. Originals are kept.");
    playButton.setTooltip ("Play the selected region, or from the cursor to the end. With Loop enabled and no selection, repeat the whole clip. Space plays/stops while the waveform has focus.");
    selectionOnlyToggle.setTooltip ("Export and drag only the highlighted region. Otherwise use the full edited sample.");

    // The IN and OUT fields accept at most 12 characters of digits and dots.
    for (auto* field : { &inField, &outField })
        field->setInputRestrictions (12, "0123456789.");

    loopToggle.setToggleState (processor.isLooping(), juce::dontSendNotification);
}

void KorvidEditor::connectBrowser (const AppSettings::Snapshot& startSettings)
{
    // A page that was restored, or that the running browser shows, is the one
    // to show again; otherwise the user starts from the homepage.
    const auto restoredPage = processor.getEditorState().valid || browser->isReady() || startSettings.restoreLastPage;
    // A restored or running page shows its current URL. A fresh start shows the homepage from the
    // settings.
    const auto startText = restoredPage ? processor.getCurrentUrl() : startSettings.homepage;
    addressBar.setText (startText, false);

    browser->onUrlChanged = [this] (const juce::String& url)
    {
        // While the user is typing an address, page changes do not overwrite the field, though the
        // processor still records the URL.
        if (! addressTyped)
            addressBar.setText (url, false);

        processor.setCurrentUrl (url);
    };
    browser->onStatus = [this] (const juce::String& text) { messageLabel.setText (text, juce::dontSendNotification); };

    // Once the browser exists it keeps its page: reopening the window must not
    // load it again.
    if (! browser->creationStarted())
        browser->navigate (startText);
}

void KorvidEditor::restoreWaveView (const EditorState& state)
{
    // A missing, zero, negative or non-finite saved view leaves the waveform's own view in place.
    if (! (state.waveLength > 0.0 && std::isfinite (state.waveStart) && std::isfinite (state.waveLength)))
        return;

    const auto n = static_cast<double> (processor.getClip().getLength());
    // The length is at least 1 and at most the clip length. For example, with a clip of 1000
    // samples, a saved length of 5000 becomes 1000 and a saved length of 0.5 becomes 1. A clip
    // under 2 samples allows only a length of 1.
    const auto length = state.waveLength < 1.0 ? 1.0 : juce::jmin (state.waveLength, n < 2.0 ? 1.0 : n);
    // The start is kept so the view stays inside the clip. With 1000 samples and a length of 1000,
    // a saved start of 300 becomes 0, and a negative start becomes 0.
    const auto start = state.waveStart < 0.0 ? 0.0 : juce::jmin (state.waveStart, juce::jmax (n - length, 0.0));
    waveEditor.setView (start, length);
}

//==============================================================================
juce::File KorvidEditor::appearanceFileFor (const AppSettings& store)
{
    return store.getFile().getSiblingFile ("appearance.json");
}

juce::Rectangle<int> KorvidEditor::startSizeFor (const juce::Rectangle<int>* userArea)
{
    const auto area = userArea != nullptr ? *userArea : juce::Rectangle<int> (1280, 900);
    // The window is the work area less margins, between the minimums and 1120 by 860. A 1920 by
    // 1080 work area gives 1120 by 860. With no display, the assumed 1280 by 900 area gives 1120
    // by 800.
    return { juce::jlimit (minWidth, 1120, area.getWidth() - 80), juce::jlimit (minHeight, 860, area.getHeight() - 100) };
}

void KorvidEditor::resizeBrowserPane (int height, bool finished)
{
    // Relaid out on every drag step, so the pane follows the divider as it moves.
    browserHeight = juce::jlimit (AppSettings::minBrowserHeight, AppSettings::maxBrowserHeight, height);
    resized();

    // The settings file is written only once the drag finishes, not on each step. A failed write
    // shows on the processor's status line.
    if (! finished)
        return;

    const auto saved = settings.setBrowserHeight (browserHeight);

    if (saved.failed())
        processor.setStatus (saved.getErrorMessage());
}
