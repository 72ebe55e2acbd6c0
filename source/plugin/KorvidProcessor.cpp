/*
 * Ties browser capture, an editable clip and a sampler into one plugin instance. Host state
 * arrives as JSON in setStateInformation and is stored under stateLock as pendingState.
 * timerCallback applies it later on the message thread, files finished takes and reports
 * browser-output events. Each clip change stops the preview, then saveEditAsNewWav writes a new
 * WAV with a sidecar and reloads it through loadSampleFile without adopting it, so the sampler
 * keeps playing clip.buffer. Comparing savedRevision with clip.revision decides whether the
 * current sample file still holds the clip, and paths, address, status and editor state are read
 * and written only under stateLock.
 */
#include "plugin/KorvidProcessor.h"

#include "browser/BrowserView.h"
#include "browser/HelperProcessEngine.h"
#include "core/AudioFileChecks.h"
#include "core/ClipSound.h"
#include "core/FilePaths.h"
#include "core/JsonReader.h"
#include "core/PlatformTexts.h"
#include "editing/DerivedSamples.h"
#include "editor/KorvidEditor.h"

namespace
{
    // loadSampleFile refuses any file whose length divided by its rate exceeds this: at 44100 Hz,
    // 5,336,100 frames are exactly 121 s and accepted, while one frame more is refused.
    constexpr double maxSoundSeconds = 121.0;

}

KorvidProcessor::KorvidProcessor (AppSettings settingsToUse, CaptureClientFactory captureClients,
                                  BrowserOutputFactory outputs)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      settings (std::move (settingsToUse)),
      browserOutputs (std::move (outputs)),
      capture (std::move (captureClients))
{
    // The reader that loadSampleFile opens can only decode the formats registered here.
    formatManager.registerBasicFormats();

    // One snapshot, so the homepage, folder and message all come from the same read of the store.
    const auto startSettings = settings.snapshot();
    setCurrentUrl (startSettings.homepage);
    // setSampleFolder also resumes pending catalog rows and analysis for an absolute folder, so
    // that work starts at construction.
    setSampleFolder (startSettings.recordingsFolder);

    if (startSettings.message.isNotEmpty())
        setStatus (startSettings.message);

    // The 100 ms timer applies restored state and files finished takes; state set before this only
    // waits for the first tick.
    startTimer (100);
}

KorvidProcessor::~KorvidProcessor()
{
    // Stopped first so that no timerCallback runs while the members are being torn down.
    stopTimer();
    // The run ends on its own thread; destroying the capture joins it, so a host
    // that closes mid-take neither hangs nor loses the partial file.
    capture.requestStop();
    // Reset in the body, so the view and its engine go before any member is destroyed, including
    // the output its processes play into.
    browserView.reset();
}

//==============================================================================
const juce::String KorvidProcessor::getName() const          { return "korvid"; }

void KorvidProcessor::prepareToPlay (double sampleRate, int)
{
    // The sampler and the audition voice render into the same buffer, so both are prepared at the
    // host's rate.
    sampler.prepare (sampleRate);
    audition->prepare (sampleRate);
}

void KorvidProcessor::releaseResources()                     {}

void KorvidProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    // Cleared because there is no audio input; each renderer then writes onto silence.
    if (! buffer.hasBeenCleared())
        buffer.clear();

    // Three sources share the block in turn: the clip preview, then MIDI-triggered voices over the
    // whole block from sample 0, then the library audition voice.
    sampler.renderPreview (buffer, numSamples);
    sampler.renderNextBlock (buffer, midi, 0, numSamples);
    audition->render (buffer, numSamples);
}

// tailSeconds equals the longest sample loadSampleFile accepts, so a note's full sample can ring
// out.
double KorvidProcessor::getTailLengthSeconds() const         { return tailSeconds; }
bool KorvidProcessor::acceptsMidi() const                    { return true; }
bool KorvidProcessor::producesMidi() const                   { return false; }
bool KorvidProcessor::hasEditor() const                      { return true; }
int KorvidProcessor::getNumPrograms()                        { return 1; }
int KorvidProcessor::getCurrentProgram()                     { return 0; }
void KorvidProcessor::setCurrentProgram (int)                {}
const juce::String KorvidProcessor::getProgramName (int)     { return {}; }
void KorvidProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* KorvidProcessor::createEditor()
{
    // The editor holds a reference to this processor; the host takes ownership of the returned
    // pointer.
    return std::make_unique<KorvidEditor> (*this).release();
}

void KorvidProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The loop flag is atomic and read outside stateLock, which guards only the texts, paths and
    // editor state.
    const auto looping = sampler.loop.load();
    auto document = std::make_unique<juce::DynamicObject>();
    auto editor = std::make_unique<juce::DynamicObject>();

    {
        // Held only while copying fields, because the editor and host threads read and assign them
        // too.
        const juce::ScopedLock sl (stateLock);
        document->setProperty ("loop", looping);
        // setStateInformation rejects any block whose schema is not 1.
        document->setProperty ("schema", 1);
        document->setProperty ("url", currentUrl);
        document->setProperty ("folder", sampleFolder);
        document->setProperty ("sample", samplePath);

        editor->setProperty ("width", editorState.width);
        editor->setProperty ("height", editorState.height);
        editor->setProperty ("scrollX", editorState.scrollX);
        editor->setProperty ("scrollY", editorState.scrollY);
        editor->setProperty ("waveStart", editorState.waveStart);
        editor->setProperty ("waveLength", editorState.waveLength);
        editor->setProperty ("in", editorState.in);
        editor->setProperty ("out", editorState.out);
        editor->setProperty ("selectionOnly", editorState.selectionOnly);
    }

    document->setProperty ("editor", juce::var (editor.release()));
    // Written over several lines with up to 15 decimal places, so the double wave positions keep
    // their precision.
    const auto text = juce::JSON::toString (juce::var (document.release()), false, 15);
    // Written without a terminating zero; setStateInformation strips any that a host appends.
    destData.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void KorvidProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Hosts may call this on any thread: validate and store only; the timer
    // loads the sample and sets the selection on the message thread.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // Some hosts hand back the block with a terminating zero.
    const auto* bytes = static_cast<const char*> (data);
    // The conversion is sound because a non-positive size has already returned.
    auto size = static_cast<size_t> (sizeInBytes);

    // For example, a 12-byte block ending in two zero bytes is parsed as 10 bytes.
    while (size > 0 && bytes[size - 1] == '\0')
        --size;

    juce::var state;

    // A parse failure, a non-object or a schema other than 1 rejects the whole block, leaving
    // every field as it was.
    if (JsonReader::parse (bytes, size, state).failed() || ! state.isObject() || JsonReader::toInt (state["schema"]) != 1)
        return;

    // The loop flag is atomic and is applied at once, outside the lock.
    sampler.loop = static_cast<bool> (state["loop"]);

    const juce::ScopedLock sl (stateLock);
    // The address and folder are applied now, so the getters report them before the timer runs.
    applyAddressAndFolder (state);

    // Integers go through JsonReader::toInt, while the wave positions and selectionOnly convert
    // directly from var.
    if (const auto& editor = state["editor"]; editor.isObject())
    {
        editorState.valid = true;
        editorState.width = JsonReader::toInt (editor["width"]);
        editorState.height = JsonReader::toInt (editor["height"]);
        editorState.scrollX = JsonReader::toInt (editor["scrollX"]);
        editorState.scrollY = JsonReader::toInt (editor["scrollY"]);
        editorState.waveStart = editor["waveStart"];
        editorState.waveLength = editor["waveLength"];
        editorState.in = JsonReader::toInt (editor["in"]);
        editorState.out = JsonReader::toInt (editor["out"]);
        editorState.selectionOnly = editor["selectionOnly"];
    }

    // The sample is not loaded here: loading changes the clip and the sampler, which
    // applyPendingState does from the timer.
    pendingState = std::move (state);
}

void KorvidProcessor::applyAddressAndFolder (const juce::var& state)
{
    const auto url = state["url"].toString();

    if (url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("http://"))
        currentUrl = url;

    const auto folder = state["folder"].toString();

    // An empty or relative folder is ignored, and an absolute one is stored as its full path.
    if (FilePaths::isAbsolute (folder))
        sampleFolder = FilePaths::absoluteFile (folder).getFullPathName();
}

void KorvidProcessor::applyPendingState()
{
    juce::var state;

    {
        const juce::ScopedLock sl (stateLock);
        // The swap leaves pendingState void, so each restored state is applied once, and a later
        // restore queues a new one.
        std::swap (state, pendingState);

        if (state.isVoid())
            return;

        applyAddressAndFolder (state);
    }

    // The lock is released first; loadSampleFile and setStatus take it themselves for short
    // assignments.
    const auto sample = state["sample"].toString();

    // A state without an absolute sample path restores the address and folder only.
    if (! FilePaths::isAbsolute (sample))
        return;

    // The selection is set after loading, because adopting a file replaces the clip.
    loadSampleFile (FilePaths::absoluteFile (sample), true);

    if (const auto& editor = state["editor"]; editor.isObject())
        clip.setSelection (JsonReader::toInt (editor["in"]), JsonReader::toInt (editor["out"]));
}

EditorState KorvidProcessor::getEditorState() const
{
    const juce::ScopedLock sl (stateLock);
    return editorState;
}

void KorvidProcessor::setEditorState (const EditorState& state)
{
    const juce::ScopedLock sl (stateLock);
    editorState = state;
}

bool KorvidProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    // Only instrument layouts pass: a disabled input with a mono or stereo output.
    return layouts.getMainInputChannelSet().isDisabled()
        && (output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo());
}

void KorvidProcessor::timerCallback()
{
    // An exception here would end the message loop and, with it, every later
    // state and take: whatever ran out of memory stays undone and says so.
    try
    {
        // Restored state is applied before a finished take is filed.
        applyPendingState();
        fileFinishedTake();

        // Checked on every tick; a status message is shown when the output reports the event.
        if (browserOutput != nullptr && browserOutput->takeDefaultRestored())
            setStatus (platformTexts.browserOutputWasDefault);

        if (browserOutput != nullptr && browserOutput->takeReopened())
            setStatus (platformTexts.browserOutputReopened);
    }
    catch (const std::bad_alloc&)
    {
        // Only allocation failure is caught here; it becomes the status text and the timer keeps
        // running.
        setStatus (ClipMessages::outOfMemory);
    }
}

//==============================================================================
bool KorvidProcessor::loadSampleFile (const juce::File& file, bool adoptAsClip)
try
{
    // A null reader stands for a missing or unreadable file.
    const auto reader = AudioFileChecks::openReader (formatManager, file);

    // At 48 kHz, 5,808,001 frames come to just over 121 s and are refused.
    if (reader == nullptr
        || reader->sampleRate <= 0.0
        || reader->lengthInSamples < 1
        || static_cast<double> (reader->lengthInSamples) / reader->sampleRate > maxSoundSeconds)
    {
        setStatus ("Sample missing, unreadable, or longer than 121 seconds: " + file.getFullPathName());
        return false;
    }

    // Without adopting, the file is taken to hold the clip already, so the clip and currentInfo
    // stay as the caller left them.
    if (adoptAsClip)
    {
        const auto loaded = clip.loadFromReader (*reader);

        if (loaded.failed())
        {
            setStatus (loaded.getErrorMessage());
            return false;
        }

        // currentInfo is replaced from the file only when the file becomes the clip.
        currentInfo = readSampleMetadata (file);
    }

    // The clip holds this file's sound now (an adopted file was decoded into
    // it, an edit was saved from it): the sampler plays the clip's own buffer
    // rather than a second decoded copy of the file.
    sampler.setSound (clip.buffer != nullptr ? std::make_unique<ClipSound> (clip.buffer).release() : nullptr);

    // The preview plays the same buffer as the sampler's sound.
    sampler.setPreviewBuffer (clip.buffer);
    // This marks the current sample as holding the clip, so saveEditAsNewWav writes nothing until
    // the revision changes.
    savedRevision = clip.revision;

    const juce::ScopedLock sl (stateLock);
    // Assigned under the lock, since getSamplePath is read by other threads.
    samplePath = file.getFullPathName();
    status = "Sample loaded | MIDI note 60 at original pitch | drag WAV to your DAW";
    return true;
}
catch (const std::bad_alloc&)
{
    // The function-try-block turns allocation failure while decoding into a status message and a
    // refused load.
    setStatus (ClipMessages::outOfMemory);
    return false;
}

bool KorvidProcessor::newBlankClip()
{
    // Refused while a take runs, because the clip must not change then.
    if (isCaptureActive())
        return false;

    // A finished take or pending state is handled first, so neither lands in the blank clip
    // afterwards.
    timerCallback();
    stopPreview();
    // After this, no take will be inserted and the paused state is over.
    insertIntoClip = false;
    pausedForEditing = false;

    // The sound and preview are detached around the clear, so neither keeps playing the old clip.
    sampler.setSound (nullptr);
    clip.clear();
    sampler.setPreviewBuffer (nullptr);
    // A blank clip counts as saved, so nothing is written until its first change.
    savedRevision = clip.revision;

    currentInfo = {};
    clipboardSources = juce::var();

    const juce::ScopedLock sl (stateLock);
    samplePath.clear();
    libraryMessage.clear();
    status = "New blank clip | ready to record";
    return true;
}

void KorvidProcessor::setStatus (const juce::String& text)
{
    const juce::ScopedLock sl (stateLock);
    status = text;
}

juce::String KorvidProcessor::getStatusText() const
{
    const juce::ScopedLock sl (stateLock);
    // For example, "Sample loaded" with a library message "Catalog busy" reads "Sample loaded |
    // Catalog busy".
    return libraryMessage.isEmpty() ? status : status + " | " + libraryMessage;
}

void KorvidProcessor::writeSidecar (const juce::File& wavFile, const SampleMetadata& info)
{
    // A row the catalog takes only later may still fail then; the status says so
    // if this instance is still there.
    auto reportLater = [weakThis = juce::WeakReference<KorvidProcessor> (this)] (const juce::String& failure)
    {
        // callAsync moves the assignment to the message thread, whatever thread reports the
        // failure.
        juce::MessageManager::callAsync ([weakThis, failure]
        {
            if (auto* self = weakThis.get())
            {
                const juce::ScopedLock sl (self->stateLock);
                self->libraryMessage = failure;
            }
        });
    };

    // An empty message means the sidecar was written; only then is the file queued for analysis.
    auto message = writeSampleMetadata (wavFile, info, std::move (reportLater));

    if (message.isEmpty())
        soundAnalysis->analyseFile (wavFile);

    const juce::ScopedLock sl (stateLock);
    // Replaces any earlier library message; an empty one clears it from the status line.
    libraryMessage = std::move (message);
}

juce::String KorvidProcessor::getSamplePath() const
{
    const juce::ScopedLock sl (stateLock);
    return samplePath;
}

juce::String KorvidProcessor::getSampleFolder() const
{
    const juce::ScopedLock sl (stateLock);
    return sampleFolder;
}

void KorvidProcessor::setSampleFolder (const juce::String& folder)
{
    {
        const juce::ScopedLock sl (stateLock);
        sampleFolder = folder;
    }

    // Analysis, and rows waiting for a locked catalog, that a quit or crash cut short go on.
    if (FilePaths::isAbsolute (folder))
    {
        // Both services are shared by every instance in the process through SharedResourcePointer.
        pendingRows->resumeFolder (juce::File (folder));
        soundAnalysis->analyseFolder (juce::File (folder));
    }
}

juce::String KorvidProcessor::getCurrentUrl() const
{
    const juce::ScopedLock sl (stateLock);
    return currentUrl;
}

void KorvidProcessor::setCurrentUrl (const juce::String& url)
{
    const juce::ScopedLock sl (stateLock);
    currentUrl = url;
}

juce::String KorvidProcessor::getLibraryMessage() const
{
    const juce::ScopedLock sl (stateLock);
    return libraryMessage;
}

//==============================================================================
// Editing, saving and exporting

bool KorvidProcessor::isCaptureActive() const
{
    // Every clip-changing operation checks this first.
    return capture.isRunning();
}

juce::File KorvidProcessor::createSampleFolder() const
{
    const auto path = getSampleFolder();

    // An empty or relative folder yields File(), and each caller reports that in its own way.
    if (! FilePaths::isAbsolute (path))
        return {};

    const auto folder = FilePaths::absoluteFile (path);
    // createDirectory also succeeds when the folder already exists.
    return folder.createDirectory().wasOk() ? folder : juce::File();
}

bool KorvidProcessor::applyEdit (EditOp op)
{
    if (isCaptureActive())
    {
        setStatus ("Stop recording before editing.");
        return false;
    }

    // The preview stops before the clip changes.
    stopPreview();

    // A copy, so that a clipboard replaced during the edit can be detected.
    const auto clipboardBefore = clip.clipboard;
    const auto result = clip.applyEdit (op);

    // A Cut copies before its checks, so even a refused Cut has replaced the
    // clipboard; the sources must describe what is on it.
    if (clip.clipboard != clipboardBefore)
        clipboardSources = currentInfo.sources.clone();

    if (result.failed())
    {
        setStatus (result.getErrorMessage());
        return false;
    }

    // A paste merges the clipboard's sources into the clip's, so the derived file records both
    // origins.
    if (op == EditOp::paste && clipboardSources.isArray())
        currentInfo.sources = DerivedSamples::mergeSources (currentInfo.sources, clipboardSources);

    // On failure, saveEditAsNewWav has already set the status.
    if (! saveEditAsNewWav())
        return false;

    setStatus ("Edit saved as a new WAV | original recordings kept");
    return true;
}

bool KorvidProcessor::copySelection()
try
{
    // During a take, or when nothing is copied, clipboardSources stays as it was.
    if (isCaptureActive() || ! clip.copySelection())
        return false;

    // Cloned, so later changes to currentInfo.sources leave the clipboard's record alone.
    clipboardSources = currentInfo.sources.clone();
    return true;
}
catch (const std::bad_alloc&)
{
    setStatus (ClipMessages::outOfMemory);
    return false;
}

bool KorvidProcessor::undoRedo (bool redo)
{
    if (isCaptureActive())
        return false;

    stopPreview();

    // When there is nothing to undo or redo, no file is written.
    if (! (redo ? clip.redo() : clip.undo()))
        return false;

    // The undone or redone clip becomes yet another file; the earlier files stay.
    return saveEditAsNewWav();
}

void KorvidProcessor::setSelection (int a, int b)
{
    clip.setSelection (a, b);
}

bool KorvidProcessor::saveEditAsNewWav()
{
    // An equal revision means the current sample already holds the clip, for example right after
    // loadSampleFile.
    if (clip.revision == savedRevision)
        return true;

    const auto folder = createSampleFolder();

    if (folder == juce::File())
    {
        setStatus ("Cannot save edited audio. Choose a writable sample folder.");
        return false;
    }

    // The current sample becomes the new file's parent.
    const auto parent = getSamplePath();
    const auto target = DerivedSamples::newEditFile (folder, parent);
    const auto written = clip.writeWav (target, false);

    if (written.failed())
    {
        setStatus (written.getErrorMessage());
        return false;
    }

    // Frames are converted at the clip's fixed rate, not at the rate of any file.
    const auto seconds = clip.getLength() / static_cast<double> (ClipFormat::sampleRate);
    // The sidecar is written and reread before loading, because loadSampleFile without adopting
    // keeps currentInfo as set here.
    writeSidecar (target, DerivedSamples::derivedMetadata (currentInfo, SampleKinds::edit, parent, seconds));
    currentInfo = readSampleMetadata (target);
    // Not adopted: the clip is already in memory, so loading only points the sampler and
    // samplePath at the new file and records the revision.
    return loadSampleFile (target, false);
}

juce::File KorvidProcessor::fileForDrag (bool selectionOnly)
{
    // There is nothing to drag during a take or from an empty clip.
    if (isCaptureActive() || clip.getLength() == 0)
        return {};

    // A whole-clip drag first brings the current file up to date, then hands it over.
    if (! selectionOnly)
        return saveEditAsNewWav() ? juce::File (getSamplePath()) : juce::File();

    // A drag that cannot start is its own message here: no status text.
    const auto folder = createSampleFolder();

    if (folder == juce::File())
        return {};

    const auto target = DerivedSamples::newSelectionFile (folder);
    // true writes only the selection.
    const auto written = clip.writeWav (target, true);

    if (written.failed())
    {
        setStatus (written.getErrorMessage());
        return {};
    }

    writeExportSidecar (target, true);
    return target;
}

void KorvidProcessor::writeExportSidecar (const juce::File& file, bool selectionOnly)
{
    // For example, a selection from 48000 to 96000 spans 48000 frames.
    const auto frames = selectionOnly ? clip.selection.out - clip.selection.in : clip.getLength();
    const auto seconds = frames / static_cast<double> (ClipFormat::sampleRate);
    const auto* kind = selectionOnly ? SampleKinds::selectionExport : SampleKinds::exportWhole;

    // A file cannot be its own parent: an export onto the current sample keeps
    // the parent that sample had.
    const auto parent = isCurrentSample (file) ? currentInfo.parent : getSamplePath();
    writeSidecar (file, DerivedSamples::derivedMetadata (currentInfo, kind, parent, seconds));
}

bool KorvidProcessor::exportWav (const juce::File& file, bool selectionOnly)
{
    // The dialog may have been open while a take started.
    if (isCaptureActive())
        return false;

    const auto written = clip.writeWav (file, selectionOnly);

    if (written.failed())
    {
        setStatus (written.getErrorMessage());
        return false;
    }

    // The current sample no longer holds the clip: the next drag or save must
    // write the clip afresh instead of handing over the exported audio.
    if (isCurrentSample (file))
        savedRevision = neverSaved;

    writeExportSidecar (file, selectionOnly);
    setStatus ("Exported WAV: " + file.getFullPathName());
    return true;
}

bool KorvidProcessor::isCurrentSample (const juce::File& file) const
{
    const auto path = getSamplePath();
    // An empty path matches no file, so without a current sample every export counts as foreign.
    return path.isNotEmpty() && juce::File (path) == file;
}

bool KorvidProcessor::openAudioFile (const juce::File& file)
{
    if (isCaptureActive())
        return false;

    // A missing file is left to loadSampleFile, which says so in the status line.
    stopPreview();
    return loadSampleFile (file, true);
}

//==============================================================================
// Take recording

juce::String KorvidProcessor::takeBaseName (const juce::String& pageTitle) const
{
    // The title is cut to 120 characters, made legal, and stripped of trailing dots and spaces.
    auto base = juce::File::createLegalFileName (pageTitle.substring (0, 120))
                    .trim()
                    .trimCharactersAtEnd (". ");

    if (base.isEmpty())
        base = juce::URL (getCurrentUrl()).getDomain();

    // The fallback domain is made legal and cut to 120 characters as well.
    base = juce::File::createLegalFileName (base).substring (0, 120);

    // Names are limited in bytes, not characters: a title of wide characters must
    // still leave room for the time, the id and the ".partial.wav" of the run.
    const auto suffixBytes = static_cast<int> (juce::String ("_20250131_224501_3f9a07c2.partial.wav").getNumBytesAsUTF8());

    // One character is dropped per pass, so a title of 3-byte UTF-8 characters loses 3 bytes each
    // time until base plus suffix fit maxNameBytes.
    while (base.isNotEmpty() && static_cast<int> (base.getNumBytesAsUTF8()) + suffixBytes > DerivedSamples::maxNameBytes)
        base = base.dropLastCharacters (1);

    // A base trimmed to nothing becomes "Recording".
    return base.isEmpty() ? juce::String ("Recording") : base;
}

bool KorvidProcessor::startRecording (std::uint32_t processId, bool appendAtEnd, const juce::String& pageTitle)
{
    if (isCaptureActive())
        return false;

    // Any finished take is filed first, so it does not pick up this take's insert settings.
    timerCallback();

    const auto length = clip.getLength();
    // remaining caps the frames this take may record, so the clip cannot grow past
    // ClipFormat::maxFrames.
    const auto remaining = ClipFormat::maxFrames - length;

    // An empty clip is always allowed; a full one refuses an append.
    if (length != 0 && remaining <= 0)
    {
        setStatus ("Sample is already 120 seconds long. Trim it before appending.");
        return false;
    }

    stopPreview();
    // An empty clip lets the take become the clip; otherwise the take is inserted.
    insertIntoClip = length != 0;
    // The insert point is either the clip's end or the record cursor at selection.in.
    insertPosition = appendAtEnd ? length : clip.selection.in;

    const auto folder = createSampleFolder();

    if (folder == juce::File())
    {
        setStatus ("Cannot write to sample folder. Choose another destination.");
        return false;
    }

    const auto base = takeBaseName (pageTitle);
    const auto now = juce::Time::getCurrentTime();
    // The name is base_YYYYmmdd_HHMMSS_ followed by the first 8 characters of a new uuid.
    const auto name = base + "_" + now.formatted ("%Y%m%d_%H%M%S") + "_" + juce::Uuid().toString().substring (0, 8);

    pendingTakeInfo = {};
    pendingTakeInfo.title = pageTitle.isNotEmpty() ? pageTitle : base;
    pendingTakeInfo.kind = SampleKinds::recording;
    pendingTakeInfo.created = toIsoTime (now);

    auto source = std::make_unique<juce::DynamicObject>();
    source->setProperty ("url", getCurrentUrl());
    source->setProperty ("title", pendingTakeInfo.title);
    source->setProperty ("capturedAt", pendingTakeInfo.created);
    pendingTakeInfo.sources = juce::Array<juce::var> { juce::var (source.release()) };

    // The capture writes to the new .wav in the folder and stops after remaining frames.
    if (! capture.start (processId, FilePaths::child (folder, name + ".wav"), remaining))
        return false;

    // Cleared only on a successful start, so resuming after a pause ends the paused state.
    pausedForEditing = false;
    return true;
}

void KorvidProcessor::pauseForEditing()
{
    if (! isCaptureActive())
        return;

    // Set before the stop request, so fileFinishedTake sees the pause once the run ends.
    pausedForEditing = true;
    capture.requestStop();
    setStatus ("Preparing paused audio for editing...");
}

void KorvidProcessor::stopRecording()
{
    pausedForEditing = false;
    capture.requestStop();
}

KorvidProcessor::TakeState KorvidProcessor::getTakeState() const noexcept
{
    // The two flags give the four states: a run with a pause request is pausing, and no run with
    // one is paused.
    if (capture.isRunning())
        return pausedForEditing ? TakeState::pausing : TakeState::recording;

    return pausedForEditing ? TakeState::paused : TakeState::idle;
}

void KorvidProcessor::fileFinishedTake()
{
    const auto result = capture.takeResult();

    // Nothing is filed until the capture reports a result.
    if (! result.has_value())
        return;

    // A take with an error gets no sidecar and does not touch the clip.
    if (result->error.isNotEmpty())
    {
        setStatus (result->error);
        return;
    }

    // The take always keeps its own file, whatever becomes of the clip.
    pendingTakeInfo.seconds = static_cast<double> (capture.framesWritten()) / ClipFormat::sampleRate;
    writeSidecar (result->file, pendingTakeInfo);

    if (insertIntoClip)
    {
        // Cleared before inserting, so the next take starts fresh whatever the insert's result.
        insertIntoClip = false;
        const auto inserted = clip.insertTake (result->file, insertPosition);

        if (inserted.failed())
        {
            setStatus (inserted.getErrorMessage());
            return;
        }

        // The clip's sources come first, then the take's.
        juce::Array<juce::var> sources;

        if (const auto* existing = currentInfo.sources.getArray())
            sources.addArray (*existing);

        if (const auto* added = pendingTakeInfo.sources.getArray())
            sources.addArray (*added);

        currentInfo.sources = sources;

        if (! saveEditAsNewWav())
            return;
    }
    else
    {
        // The take becomes the clip; on failure loadSampleFile has set the status.
        if (! loadSampleFile (result->file, true))
            return;

        const auto length = clip.getLength();
        // The cursor goes to the end, so a resumed take is inserted after this one.
        clip.setSelection (length, length);
    }

    // Later messages overwrite earlier ones: a note beats silence, and silence beats the pause
    // text.
    if (pausedForEditing)
        setStatus ("Paused | edit the clip, choose a cursor position, then Resume recording");

    if (result->silent)
        setStatus ("Silent sample loaded | check media playback and browser volume");

    if (result->note.isNotEmpty())
        setStatus (result->note);
}

//==============================================================================
void KorvidProcessor::startPreview()
{
    // Plays the current selection of the clip.
    sampler.startPreview (clip.selection);
}

void KorvidProcessor::stopPreview()
{
    sampler.stopPreview();
}

void KorvidProcessor::setLoop (bool shouldLoop)
{
    sampler.loop = shouldLoop;

    // A non-negative position means the preview is playing, so it restarts to take up the new loop
    // setting.
    if (sampler.previewSeconds.load() >= 0.0)
        startPreview();
}

//==============================================================================
BrowserView& KorvidProcessor::getOrCreateBrowserView()
{
    if (browserView == nullptr)
    {
        auto engine = std::make_unique<HelperProcessEngine>();
        // The output is opened before the view exists, so the engine's environment is set before
        // its processes start.
        openBrowserOutput (*engine);

        // The profile sits beside the settings file that this instance uses.
        browserView = std::make_unique<BrowserView> (instanceId, std::move (engine),
                                                     BrowserProfiles::besideSettings (settings.getFile()));
        // Navigation updates currentUrl, which the saved state records.
        browserView->onUrlChanged = [this] (const juce::String& url) { setCurrentUrl (url); };
    }

    return *browserView;
}

void KorvidProcessor::openBrowserOutput (HelperProcessEngine& engine)
{
    // With no factory there is no browser output.
    browserOutput = browserOutputs != nullptr ? browserOutputs() : nullptr;

    if (browserOutput != nullptr && browserOutput->open (instanceId))
    {
        // Everything the browser's processes play goes there from its first frame, and nothing else does.
        engine.setEnvironment ("PULSE_SINK", browserOutput->sinkName());
        // The engine and the capture are given the same sink name.
        capture.setBrowserSink (browserOutput->sinkName());
        return;
    }

    // The browser plays where it always would, and takes follow each of its streams.
    browserOutput.reset();
    // With no own output, the capture is given an empty sink name.
    capture.setBrowserSink ({});
    setStatus (platformTexts.browserOutputRefused);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // A host-created instance uses the default settings file.
    return std::make_unique<KorvidProcessor> (AppSettings (AppSettings::defaultSettingsFile())).release();
}
