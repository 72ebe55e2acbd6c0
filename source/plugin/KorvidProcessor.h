#pragma once

#include "capture/BrowserCapture.h"
#include "capture/BrowserOutput.h"
#include "core/AuditionVoice.h"
#include "core/ClipState.h"
#include "core/EditorState.h"
#include "core/Sampler.h"
#include "editing/EditOperations.h"
#include "library/BackgroundAnalysis.h"
#include "library/PendingCatalogRows.h"
#include "library/SampleMetadata.h"
#include "settings/AppSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

class BrowserView;
class HelperProcessEngine;

/** The plugin's audio processor: an instrument with MIDI input, no audio input
    and one mono or stereo output. It owns everything that outlives an editor
    window: the clip, the current sample and its metadata, the sampler with its
    preview player, and the status line.

    Threads: processBlock runs on the audio thread and takes no lock but the
    synthesiser's; everything else runs on the message thread. stateLock guards
    the texts and paths that the editor and the host's state calls read, and is
    held only to copy or assign them, never together with the synthesiser's lock.
*/
class KorvidProcessor : public juce::AudioProcessor,
                        private juce::Timer
{
public:
    /** Takes the first page address, the sample folder and, when the settings
        need attention, the first status text from a snapshot of the store.
    */
    /** The capture clients and the browser's sound output come from the
        platform's sound server unless factories are given (tests script
        failures with them).
    */
    explicit KorvidProcessor (AppSettings settingsToUse,
                              CaptureClientFactory captureClients = createPlatformCaptureClient,
                              BrowserOutputFactory browserOutputs = createPlatformBrowserOutput);
    ~KorvidProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The periodic work of the processor, on the message thread. The editor also
        runs it from its own timer, and some operations run it first.
    */
    void timerCallback() override;

    //==============================================================================
    // Take recording

    /** What the RECORD control shows: whether a run is active and whether the
        recording was paused so the take can be edited.
    */
    enum class TakeState
    {
        idle,       // no run, not paused
        recording,  // a run, not paused
        pausing,    // a run that was asked to pause
        paused      // no run; the paused take has been filed
    };

    /** Starts a take of the browser's process tree, inserted at the clip's end
        (appendAtEnd) or at the record cursor, or becoming the clip when there is
        none. A refused start changes nothing.
    */
    bool startRecording (std::uint32_t processId, bool appendAtEnd, const juce::String& pageTitle);

    /** Ends the running take so that it can be edited; recording then resumes. */
    void pauseForEditing();

    /** Ends the running take. */
    void stopRecording();

    TakeState getTakeState() const noexcept;

    /** The frame of the clip at which the running take will be inserted; 0 when
        the take is to become the clip.
    */
    int getTakeInsertPosition() const noexcept                { return insertIntoClip ? insertPosition : 0; }
    const BrowserCapture& getCapture() const noexcept         { return capture; }

    //==============================================================================
    // Plugin state

    EditorState getEditorState() const;
    void setEditorState (const EditorState& state);

    //==============================================================================
    // Clip, current sample and status line

    /** Makes the file the current sample that MIDI notes play; with adoptAsClip
        it also becomes the clip, without it the file must hold the clip as it
        is (an edit just saved). A file that cannot be used changes nothing but
        the status text.
    */
    bool loadSampleFile (const juce::File& file, bool adoptAsClip);

    /** Empties the clip, the clipboard and the histories, and removes the sound. */
    bool newBlankClip();

    void setStatus (const juce::String& text);

    /** The status text, followed by " | " and the library message when there is one. */
    juce::String getStatusText() const;

    /** Writes the file's sidecar and keeps what it reports for the status line. */
    void writeSidecar (const juce::File& wavFile, const SampleMetadata& info);

    juce::String getSamplePath() const;
    juce::String getSampleFolder() const;
    void setSampleFolder (const juce::String& folder);
    juce::String getCurrentUrl() const;
    void setCurrentUrl (const juce::String& url);
    juce::String getLibraryMessage() const;

    const ClipState& getClip() const noexcept                 { return clip; }
    const SampleMetadata& getCurrentInfo() const noexcept     { return currentInfo; }
    const juce::var& getClipboardSources() const noexcept     { return clipboardSources; }
    juce::int64 getSavedRevision() const noexcept             { return savedRevision; }

    //==============================================================================
    // Editing, saving and exporting. Each operation that changes the clip stops the
    // preview first and ends by writing the changed clip to a new WAV file; none of
    // them ever replaces an existing sample.

    /** Runs one edit on the clip and saves the result as a new "Edit" file. */
    bool applyEdit (EditOp op);

    /** Copies the selection and remembers the sources of the copied audio. */
    bool copySelection();

    /** Undoes (or redoes) the last edit and saves the result as a new file. */
    bool undoRedo (bool redo);

    /** Sets the clip's selection or record cursor (not an edit). */
    void setSelection (int a, int b);

    /** Writes the clip to a new "Edit" file in the sample folder and makes that file
        the current sample; does nothing when the current sample already holds the
        clip. On failure the edited clip stays in memory and the old sample current.
    */
    bool saveEditAsNewWav();

    /** The file a drag hands to the system: the up-to-date current sample, or a new
        "kv_selection_" file for the selection. Empty when there is nothing to drag.
    */
    juce::File fileForDrag (bool selectionOnly);

    /** The sidecar of an exported file: the current sample's record, kind "Export"
        or "Selection export", with the current sample as parent.
    */
    void writeExportSidecar (const juce::File& file, bool selectionOnly);

    /** Export: writes the clip (or its selection) to a file the user chose, which
        may replace that file, with its sidecar. The current sample does not change.
    */
    bool exportWav (const juce::File& file, bool selectionOnly);

    /** Open audio: the chosen file becomes the current sample and the clip. Refused
        while a take runs; otherwise the preview stops, and a file that cannot be
        used changes nothing more than the status text.
    */
    bool openAudioFile (const juce::File& file);

    //==============================================================================
    // Preview

    void startPreview();
    void stopPreview();
    void setLoop (bool shouldLoop);
    bool isLooping() const noexcept                           { return sampler.loop.load(); }

    /** The preview's play position in seconds, or -1 when it is stopped. */
    double getPreviewSeconds() const noexcept                 { return sampler.previewSeconds.load(); }

    Sampler& getSampler() noexcept                            { return sampler; }

    /** The voice through which library windows let the user hear a sample; it
        plays beside the preview and never touches the clip or a take. Shared,
        as a library window may outlive the editor that opened it.
    */
    std::shared_ptr<AuditionVoice> getAudition() const        { return audition; }

    /** The shared settings store; the editor and its dialogs take copies. */
    const AppSettings& getSettings() const noexcept           { return settings; }

    //==============================================================================
    // Browser

    /** This instance's browser view, made on the first call together with
        its sound output; it lives as long as the processor, so its page keeps
        playing while no editor is open.
    */
    BrowserView& getOrCreateBrowserView();

    /** Made anew for every instance; names the browser's profile folder. */
    const juce::String& getInstanceId() const noexcept        { return instanceId; }

    static constexpr double tailSeconds = 121.0;

private:
    void applyPendingState();
    void applyAddressAndFolder (const juce::var& state);

    /** True while a take is being recorded: the clip must not change then. */
    bool isCaptureActive() const;

    /** Files a finished take: its own "Recording" file, then the clip. */
    void fileFinishedTake();
    juce::String takeBaseName (const juce::String& pageTitle) const;

    bool isCurrentSample (const juce::File& file) const;

    /** Makes the browser's own sound output and plays the engine's processes
        into it; says in the status line when the sound server refuses it.
    */
    void openBrowserOutput (HelperProcessEngine& engine);

    /** The sample folder, created with its parents; File() when that fails. */
    juce::File createSampleFolder() const;

    // The declaration order is the order of destruction in reverse; the members
    // that later parts of the system add take their places as marked.

    AppSettings settings;
    ClipState clip;
    BrowserOutputFactory browserOutputs;
    std::unique_ptr<BrowserOutput> browserOutput;   // outlives the capture runs that record it
    BrowserCapture capture;
    // Every sample this instance files, and the folder's pending ones, are analysed
    // on the process's one analysis thread.
    juce::SharedResourcePointer<BackgroundAnalysis> soundAnalysis;
    // Rows a locked catalog did not take wait here while any instance runs.
    juce::SharedResourcePointer<PendingCatalogRows> pendingRows;
    const juce::String instanceId { juce::Uuid().toString() };
    SampleMetadata currentInfo;
    SampleMetadata pendingTakeInfo;
    juce::var clipboardSources;
    juce::String libraryMessage;
    juce::AudioFormatManager formatManager;
    Sampler sampler;
    const std::shared_ptr<AuditionVoice> audition { std::make_shared<AuditionVoice>() };
    juce::CriticalSection stateLock;
    juce::String samplePath;
    juce::String sampleFolder;
    juce::String currentUrl;
    juce::String status { "Browse | play media | record a sample" };
    juce::var pendingState;  // a restored state the timer has yet to apply; void when none
    std::unique_ptr<BrowserView> browserView;
    EditorState editorState;
    bool insertIntoClip = false;
    bool pausedForEditing = false;
    int insertPosition = 0;
    juce::int64 savedRevision = 0;

    /** A saved revision that no clip has: the current sample file is out of date. */
    static constexpr juce::int64 neverSaved = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KorvidProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvidProcessor)
};
