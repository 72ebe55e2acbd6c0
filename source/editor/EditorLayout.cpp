// The editor's geometry and painting: the window, the workspace rows and the
// title band.

#include "editor/KorvidEditor.h"

#include "browser/BrowserView.h"

namespace
{
    using Area = juce::Rectangle<int>;

    // Each control placed this way loses 2 pixels on every side. That leaves a 4-pixel gap between
    // neighbours cut from the same row.
    void place (juce::Component& component, Area piece)
    {
        component.setBounds (piece.reduced (2));
    }
}

void KorvidEditor::resized()
{
    const auto width = getWidth(), height = getHeight();

    // Positions are fixed in pixels. jmax(1, …) keeps sizes positive when the window is narrower
    // than the margins, so a width of 40 gives a menu bar 1 pixel wide.
    menuBar.setBounds (24, 68, juce::jmax (1, width - 48), 26);
    // The viewport starts under the menu bar, and height - 150 puts its bottom edge 46 pixels
    // above the window's bottom.
    viewport.setBounds (16, 104, juce::jmax (1, width - 32), juce::jmax (1, height - 150));

    // The footer band is 26 pixels high and sits 36 pixels above the bottom. The social link takes
    // up to 270 pixels from its left end.
    Area footer (24, height - 36, juce::jmax (1, width - 48), 26);
    socialLink.setBounds (footer.removeFromLeft (juce::jmin (270, footer.getWidth())));
    place (privacyButton, footer.removeFromRight (80));
    websiteLink.setBounds (footer.removeFromRight (150));

    // The workspace is at least 960 wide; otherwise it is the viewport width less its scroll bar.
    // Its height is browserHeight plus 504: the rows above the waveform use 226 of those (16
    // margin, 34, 8, 14, 24, 38, 30, 32, 30), which leaves 278.
    workspace.setSize (juce::jmax (960, viewport.getWidth() - viewport.getScrollBarThickness()), browserHeight + 504);
    layoutWorkspace();
}

void KorvidEditor::layoutWorkspace()
{
    // Rows are cut from the top in order, and each cut shrinks area. Reordering these lines moves
    // rows, and every row added takes height from the waveform.
    auto area = workspace.getLocalBounds().reduced (8);

    auto toolbar = area.removeFromTop (34);
    place (backButton, toolbar.removeFromLeft (36));
    place (forwardButton, toolbar.removeFromLeft (36));
    place (reloadButton, toolbar.removeFromLeft (64));
    // Buttons on the right are taken from the right edge inward. The address bar gets what
    // remains, less 4 pixels at each end.
    place (shortcutButton, toolbar.removeFromRight (100));
    place (homeButton, toolbar.removeFromRight (64));
    place (goButton, toolbar.removeFromRight (48));
    addressBar.setBounds (toolbar.reduced (4, 0));

    area.removeFromTop (8);
    browser->setBounds (area.removeFromTop (browserHeight));
    divider.setBounds (area.removeFromTop (14));
    messageLabel.setBounds (area.removeFromTop (24));

    auto recordRow = area.removeFromTop (38);
    place (recordButton, recordRow.removeFromLeft (168));
    place (stopRecordButton, recordRow.removeFromLeft (80));
    place (appendButton, recordRow.removeFromLeft (116));
    recordTimeLabel.setBounds (recordRow.removeFromLeft (108));
    place (sampleFolderButton, recordRow.removeFromRight (140));
    statusLabel.setBounds (recordRow.reduced (6, 0));

    sampleLabel.setBounds (area.removeFromTop (30));

    auto editRow = area.removeFromTop (32);

    for (auto* button : { &undoButton, &redoButton, &cutButton, &copyButton, &pasteButton, &deleteButton, &trimButton })
        place (*button, editRow.removeFromLeft (64));

    place (selectAllButton, editRow.removeFromLeft (92));
    place (processButton, editRow.removeFromLeft (104));
    place (cursorButton, editRow.removeFromLeft (140));

    auto selectionRow = area.removeFromTop (30);
    inCaption.setBounds (selectionRow.removeFromLeft (52));
    place (inField, selectionRow.removeFromLeft (92));
    outCaption.setBounds (selectionRow.removeFromLeft (60));
    place (outField, selectionRow.removeFromLeft (92));
    selectionLabel.setBounds (selectionRow);

    // The 194-pixel column is cut from the 278 pixels left below the rows. Its pieces total 270
    // (36, 26, 34, 26, four of 30, 28).
    auto column = area.removeFromRight (194);
    place (dragButton, column.removeFromTop (36));
    selectionOnlyToggle.setBounds (column.removeFromTop (26));
    auto playRow = column.removeFromTop (34);
    place (playButton, playRow.removeFromLeft (86));
    place (stopPlayButton, playRow);
    loopToggle.setBounds (column.removeFromTop (26));

    for (auto* button : { &exportButton, &openButton, &revealButton, &newClipButton })
        place (*button, column.removeFromTop (30));

    auto zoomRow = column.removeFromTop (28);
    place (zoomInButton, zoomRow.removeFromLeft (48));
    place (zoomOutButton, zoomRow.removeFromLeft (48));
    place (fitButton, zoomRow);

    destinationLabel.setBounds (area.removeFromBottom (26));
    // The waveform gets whatever is left after the column and the destination label at the bottom.
    place (waveEditor, area);

    // The browser's native bounds are updated after every setBounds call, so they match the final
    // layout.
    browser->updateNativeBounds();
}

void KorvidEditor::paint (juce::Graphics& g)
{
    // The colour is painted first so it shows when there is no image. fillDestination scales the
    // image to cover the window and crops what spills over.
    g.fillAll (appearance.colour ("background"));

    if (const auto background = appearance.image ("background"); background.isValid())
        g.drawImage (background, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);

    const Area titleArea (24, 12, 240, 36);
    g.setColour (appearance.colour ("accent"));
    g.setFont (appearance.font ("titleSize"));

    // A valid logo image replaces the title text in the same 240 by 36 area.
    if (const auto logo = appearance.image ("logo"); logo.isValid())
        g.drawImage (logo, titleArea.toFloat(), juce::RectanglePlacement::centred);
    else
        g.drawFittedText (appearance.brandingText ("title"), titleArea, juce::Justification::centredLeft, 1);

    // The tagline starts at x 270, right of the title, and is skipped below taglineMinWidth.
    if (getWidth() >= taglineMinWidth)
    {
        g.setColour (appearance.colour ("muted"));
        g.setFont (appearance.font ("taglineSize"));
        g.drawText (appearance.brandingText ("tagline"), Area (270, 14, 450, 32), juce::Justification::centredLeft, true);
    }

    // The capture level is clamped to 0..1 and scales the filled part of the meter. Level 0.5 on a
    // 100-pixel meter fills 50, and level 0 still fills 1 pixel.
    const auto level = juce::jlimit (0.0f, 1.0f, processor.getCapture().level());
    g.setColour (appearance.colour ("button"));
    g.fillRoundedRectangle ((float) meterX, (float) meterY, (float) meterWidth, (float) meterHeight, 2.0f);
    g.setColour (appearance.colour ("accent"));
    g.fillRoundedRectangle ((float) meterX, (float) meterY, juce::jmax (1.0f, level * (float) meterWidth), (float) meterHeight, 2.0f);
}

//==============================================================================
std::vector<KorvidEditor::ThemedControl> KorvidEditor::themedControls()
{
    // Each entry pairs a control with its appearance key, and applyAppearance sets every one of
    // these controls' text from it.
    return {
        { &backButton, "back" }, { &forwardButton, "forward" }, { &reloadButton, "refresh" }, { &goButton, "navigate" },
        { &homeButton, "home" }, { &shortcutButton, "bookmark" }, { &recordButton, "record" },
        { &stopRecordButton, "stopRecord" }, { &playButton, "play" }, { &stopPlayButton, "stopPlay" },
        { &sampleFolderButton, "sampleFolder" }, { &revealButton, "reveal" }, { &appendButton, "append" },
        { &undoButton, "undo" }, { &redoButton, "redo" }, { &cutButton, "cut" }, { &copyButton, "copy" },
        { &pasteButton, "paste" }, { &deleteButton, "delete" }, { &trimButton, "trim" },
        { &selectAllButton, "selectAll" }, { &processButton, "process" }, { &cursorButton, "cursor" },
        { &exportButton, "export" }, { &openButton, "open" }, { &newClipButton, "newClip" },
        { &zoomInButton, "zoomIn" }, { &zoomOutButton, "zoomOut" }, { &fitButton, "fit" },
        { &selectionOnlyToggle, "selectionOnly" }, { &loopToggle, "loop" }, { &dragButton, "drag" }
    };
}

void KorvidEditor::setKeyedText (juce::Button& button, const juce::String& key)
{
    // The key is also stored on the button under AppearanceLookAndFeel's property, so it travels
    // with the control.
    button.setButtonText (appearance.label (key));
    button.getProperties().set (AppearanceLookAndFeel::appearanceKeyProperty, key);
}

void KorvidEditor::applyAppearance()
{
    const auto colour = [this] (const char* key) { return appearance.colour (key); };

    // The colours are set on the editor's lookAndFeel, and sendLookAndFeelChange at the end passes
    // the change on to every child component.
    lookAndFeel.setColour (juce::ResizableWindow::backgroundColourId, colour ("background"));
    lookAndFeel.setColour (juce::TextButton::buttonColourId, colour ("button"));
    lookAndFeel.setColour (juce::TextButton::textColourOffId, colour ("text"));
    lookAndFeel.setColour (juce::TextEditor::backgroundColourId, colour ("input"));
    lookAndFeel.setColour (juce::TextEditor::textColourId, colour ("text"));
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, colour ("menu"));
    lookAndFeel.setColour (juce::PopupMenu::textColourId, colour ("text"));
    lookAndFeel.setColour (juce::Label::textColourId, colour ("text"));
    lookAndFeel.setColour (juce::ToggleButton::textColourId, colour ("text"));
    lookAndFeel.setColour (juce::ToggleButton::tickColourId, colour ("accent"));

    socialLink.setColour (juce::HyperlinkButton::textColourId, colour ("muted"));
    socialLink.setButtonText (appearance.brandingText ("copyright"));
    websiteLink.setColour (juce::HyperlinkButton::textColourId, colour ("accent"));

    for (const auto& control : themedControls())
        setKeyedText (*control.button, control.key);

    recordButton.setColour (juce::TextButton::buttonColourId, colour ("record"));
    stopPlayButton.setColour (juce::TextButton::buttonColourId, colour ("stop"));
    messageLabel.setColour (juce::Label::textColourId, colour ("muted"));
    destinationLabel.setColour (juce::Label::textColourId, colour ("muted"));

    statusLabel.setFont (appearance.font ("buttonSize"));
    sampleLabel.setFont (appearance.font ("buttonSize").withHeight (17.0f));

    inCaption.setText (appearance.label ("in"), juce::dontSendNotification);
    outCaption.setText (appearance.label ("out"), juce::dontSendNotification);

    // Entry 0 is drawn while the divider is hovered or dragged, and entry 1 otherwise.
    divider.colours[0] = colour ("accent");
    divider.colours[1] = colour ("divider");

    waveEditor.setPanelColour (colour ("panel"));
    waveEditor.setWaveformColour (colour ("waveform"));
    waveEditor.setWaveformLiveColour (colour ("waveformLive"));
    waveEditor.setSelectionColour (colour ("selection"));
    waveEditor.setGridColour (colour ("grid"));
    waveEditor.setMutedColour (colour ("muted"));
    // The colour setters only store values, so the waveform is repainted here.
    waveEditor.repaint();

    sendLookAndFeelChange();
    repaint();
}

//==============================================================================
KorvidEditor::BrowserDivider::BrowserDivider()
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void KorvidEditor::BrowserDivider::mouseDown (const juce::MouseEvent& e)
{
    // Screen coordinates stay steady while the divider itself moves.
    startScreenY = e.getScreenY();
    // Without a height callback, the drag starts from 220.
    startHeight = getHeight != nullptr ? getHeight() : 220;
}

void KorvidEditor::BrowserDivider::mouseDrag (const juce::MouseEvent& e)
{
    // Screen coordinates: the divider itself moves while it is dragged.
    if (onResize != nullptr)
        onResize (startHeight + e.getScreenY() - startScreenY, false);
}

void KorvidEditor::BrowserDivider::mouseUp (const juce::MouseEvent&)
{
    // Drags report heights with false, and release repeats the current height with true. Starting
    // at 220 and dragging down 30 pixels sends 250 with false.
    if (onResize != nullptr && getHeight != nullptr)
        onResize (getHeight(), true);
}

void KorvidEditor::BrowserDivider::paint (juce::Graphics& g)
{
    // (getHeight here is the pane's height callback; the divider's own is Component's.)
    const auto bounds = getLocalBounds();
    g.setColour (colours[isMouseOverOrDragging() ? 0 : 1]);
    // A 100 by 4 pill is centred in the divider: a width of 600 puts it at x 250.
    g.fillRoundedRectangle ((float) (bounds.getWidth() - 100) / 2.0f, (float) (bounds.getHeight() - 4) / 2.0f, 100.0f, 4.0f, 2.0f);
}
