#pragma once

#include "appearance/Appearance.h"
#include "appearance/AppearanceLookAndFeel.h"
#include "core/FallbackFontLookAndFeel.h"
#include "plugin/KorvidProcessor.h"
#include "editor/DragButton.h"
#include "editor/FocusReturn.h"
#include "editing/WaveEditor.h"
#include "settings/AppSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class BrowserView;

/** The plugin's editor window: a painted title band with the input level, the
    menu bar, a scrolling workspace (browser toolbar, the embedded browser with
    its divider, the recording row, the editing rows, the waveform and the
    sample column) and a footer.

    It owns its controls and its look, never the audio, the clip or the
    browser: those belong to the processor, which outlives any number of
    editors. The browser view is only parented here while the window is open.
    A 15 Hz timer brings every text and enabled state up to date from the
    processor. Message thread only.
*/
class KorvidEditor : public juce::AudioProcessorEditor,
                     public juce::Timer,
                     public juce::MenuBarModel
{
public:
    explicit KorvidEditor (KorvidProcessor& processor);
    ~KorvidEditor() override;

    //==============================================================================
    /** The handle under the browser pane that sets the pane's height. */
    class BrowserDivider : public juce::Component
    {
    public:
        BrowserDivider();

        /** Index 0 while hovered or dragged, index 1 otherwise. */
        juce::Colour colours[2] { juce::Colour (0xff7ce5b8), juce::Colour (0xff38564a) };
        std::function<int()> getHeight;
        std::function<void (int newHeight, bool finished)> onResize;
        int startScreenY = 0;
        int startHeight = 220;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
    };

    /** A viewport that tells its owner when the visible part moved. */
    class ScrollViewport : public juce::Viewport
    {
    public:
        std::function<void()> onVisibleAreaChanged;

        void visibleAreaChanged (const juce::Rectangle<int>&) override
        {
            if (onVisibleAreaChanged != nullptr)
                onVisibleAreaChanged();
        }
    };

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void focusOfChildComponentChanged (FocusChangeType) override;

    /** One tick of the live display; the timer calls it 15 times a second. */
    void timerCallback() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    //==============================================================================
    /** Places every workspace control and then the native browser window. */
    void layoutWorkspace();

    /** Pushes the appearance's colours, texts and fonts into the look and the controls. */
    void applyAppearance();

    /** Sets the pane's height (100..1000), lays out again and, once a drag ends,
        stores the height in the shared settings.
    */
    void resizeBrowserPane (int height, bool finished);

    /** Keeps a looping preview on the selection and shows the selection. */
    void updateSelectionDisplay();

    /** Writes the window's size, scroll position and views into the processor. */
    void saveEditorState();

    //==============================================================================
    // Menus and actions. Every action checks what it needs itself, so it may run
    // while its control is disabled (menus and waveform keys reach it too).

    /** Sets every control's action; called once, after the controls are set up. */
    void wireActions();

    /** Opens the Process pop-up under its button. */
    void showProcessMenu();

    void navigateFromAddressBar();
    void goHome();
    void openShortcutWindow (bool fromCurrentPage);

    /** Shows the address in the address bar and opens it. */
    void openAddress (const juce::String& url);

    /** Shows a message that answers the user: newer than what the pages begun
        so far will say of themselves, so their late word does not replace it.
    */
    void showMessage (const juce::String& text);

    /** Starts a take once the page has named its playing media. */
    void startTake (bool appendAtEnd);

    void runEdit (EditOp op);
    void undoAction();
    void redoAction();
    void copyAction();
    void selectAllAction();
    void placeRecordCursor();

    /** The waveform's keys while it has the focus; true when the key was used. */
    bool handleWaveformKey (const juce::KeyPress& key);

    /** Return in the IN or OUT field, or the field losing the focus. */
    void commitSelectionField (juce::TextEditor& field);

    void chooseSampleFolder();
    void chooseExportFile();
    void chooseAudioFile();
    void confirmNewClip();
    void openLibrary();
    void openLibrarySample (const juce::File& file);
    void showLegal (bool privacy);

    /** appearance.json beside the settings file that the processor uses. */
    static juce::File appearanceFileFor (const AppSettings& settings);

    /** The start size from a user area of the primary display (or none). */
    static juce::Rectangle<int> startSizeFor (const juce::Rectangle<int>* userArea);

    /** The area of the title band that the level meter covers. */
    static constexpr int meterX = 24, meterY = 53, meterWidth = 230, meterHeight = 4;

    /** What a tick repaints: the meter with a margin, and nothing else. */
    static inline const juce::Rectangle<int> meterStrip { 20, 52, 240, 8 };

    /** Below this width the tagline is left out. */
    static constexpr int taglineMinWidth = 850;

    //==============================================================================
    // Everything below is public for the editor's own parts (menus, actions,
    // timer) and for the tests that drive the window as a user does.

    KorvidProcessor& processor;

    // Titles carry emoji, which labels draw from a fallback font.
    juce::SharedResourcePointer<FallbackFontLookAndFeel> fallbackFonts;

    Appearance appearance;
    AppearanceLookAndFeel lookAndFeel;
    AppSettings settings;
    juce::MenuBarComponent menuBar;
    juce::Component workspace;
    ScrollViewport viewport;
    BrowserDivider divider;
    int browserHeight = AppSettings::defaultBrowserHeight;
    std::vector<Bookmark> menuShortcuts;
    BrowserView* browser = nullptr;
    juce::TextEditor addressBar;
    bool addressTyped = false;   // the address bar holds what the user typed, not yet sent: pages leave it alone

    juce::TextButton backButton { "<" }, forwardButton { ">" }, reloadButton { "Reload" }, goButton { "Go" },
                     homeButton { "Home" }, shortcutButton { "+ Shortcut" }, recordButton { "RECORD" },
                     stopRecordButton { "STOP REC" }, playButton { "Play" }, stopPlayButton { "Stop playing" },
                     sampleFolderButton { "Sample folder..." }, revealButton { "Show WAV" },
                     appendButton { "APPEND TAKE" }, undoButton { "Undo" }, redoButton { "Redo" }, cutButton { "Cut" },
                     copyButton { "Copy" }, pasteButton { "Paste" }, deleteButton { "Delete" }, trimButton { "Trim" },
                     selectAllButton { "Select all" }, processButton { "Process..." }, cursorButton { "Place rec cursor" },
                     exportButton { "Export WAV..." }, openButton { "Open audio..." }, newClipButton { "New blank clip..." },
                     zoomInButton { "+" }, zoomOutButton { "-" }, fitButton { "Fit" };
    juce::ToggleButton selectionOnlyToggle { "Export selection only" }, loopToggle { "Loop playback" };

    juce::TextEditor inField, outField;
    juce::Label inCaption { {}, "IN (s)" }, outCaption { {}, "OUT (s)" }, selectionLabel;
    DragButton dragButton { "DRAG WAV TO DAW" };
    juce::Label statusLabel, messageLabel, sampleLabel, destinationLabel, recordTimeLabel;
    WaveEditor waveEditor;
    FocusReturn waveformFocus { *this, waveEditor };   // the edit keys after an edit chosen from a menu
    juce::HyperlinkButton socialLink, websiteLink;
    juce::TextButton privacyButton { "Privacy" };
    juce::TooltipWindow tooltipWindow { this, 700 };
    std::unique_ptr<juce::FileChooser> fileChooser;
    int tickCount = 0;

private:
    juce::PopupMenu bookmarksMenu();
    void editMenuItemSelected (int id);
    void shortcutItemSelected (int id);
    void openSettingsWindow();
    void openSettingsFolder();
    void openAppearance (bool folderOnly);
    void afterHistoryStep();

    /** Makes the file the clip and shows all of it; a refusal leaves the window as it was. */
    void openSample (const juce::File& file);
    void launchChooser (std::unique_ptr<juce::FileChooser> chooser, int chooserFlags,
                        std::function<void (const juce::FileChooser&)> onChosen);

    struct ThemedControl
    {
        juce::Button* button;
        const char* key;
    };

    /** The controls that take their text (and picture) from an appearance label. */
    std::vector<ThemedControl> themedControls();

    void addWorkspaceChildren();
    void setUpControls();
    void connectBrowser (const AppSettings::Snapshot& startSettings);
    void restoreWaveView (const EditorState& state);
    void setKeyedText (juce::Button& button, const juce::String& key);
    void updateRecordButton (bool capturing, bool paused);
    void updateEnabledStates (bool capturing);

    /** What the clip and the capture allow at this moment: the controls and the
        menus are enabled from the same answer.
    */
    struct EditsAllowed
    {
        bool withClip, withSelection, undo, redo, paste;
    };

    EditsAllowed editsAllowed (bool capturing) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvidEditor)
};
