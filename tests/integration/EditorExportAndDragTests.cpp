// Export and drag-out through the editor's own controls on the test display:
// the export chooser is JUCE's own dialog here, and the drag goes over XDND to
// a GTK window in another process, as it would to a workstation.

#include "library/SampleMetadata.h"
#include "support/BrowserTestSupport.h"
#include "support/DesktopInput.h"
#include "support/DropTargetWindow.h"
#include "support/EditorActionSupport.h"
#include "support/TestFiles.h"
#include "support/TestPointer.h"

using namespace testing_support;

namespace
{
    /** What a receiver checks before it takes a WAV file: the RIFF size agrees
        with the file, and every frame can be read. The number of frames, or -1.
    */
    juce::int64 completeWavFrames (const juce::File& file)
    {
        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes) || bytes.getSize() < 44)
            return -1;

        const auto* data = static_cast<const char*> (bytes.getData());

        // The RIFF size field at offset 4 counts every byte after the first 8 (the tag and the
        // field itself), so a complete 1044-byte file must store 1036 there; a file that is still
        // being written or was cut short fails this check.
        if (juce::String (data, 4) != "RIFF" || juce::ByteOrder::littleEndianInt (data + 4) + 8 != bytes.getSize())
            return -1;

        juce::WavAudioFormat wav;
        // The reader takes the released stream; passing true means the stream is also deleted if
        // the WAV reader cannot open it, so nothing leaks on failure.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        // lengthInSamples counts frames per channel, so a stereo file of 1200 frames reports 1200,
        // not 2400.
        return reader != nullptr ? reader->lengthInSamples : -1;
    }
}

// Fixture that owns a drop-target window in another process and a synthetic pointer, and drives
// the editor's drag, export, open and folder controls through real input events.
class EditorExportAndDrag : public EditorWithClip
{
protected:
    void SetUp() override
    {
        // A folder name with a space and a '#': the dropped URI must be escaped.
        folder = settings.folder.file ("my samples #1");
        // take is the clip's current sample file; tests compare drop URIs and export targets
        // against it.
        take = folder.getChildFile ("Take.wav");
        EditorWithClip::SetUp();
        open();
    }

    void setSelectionOnly (bool on)
    {
        // The toggle flips on every click, so clicking only when the state differs makes the call
        // idempotent; the assertion then waits until the toggle reports the wanted state.
        if (editor().selectionOnlyToggle.getToggleState() != on)
            desktop::click (editor().selectionOnlyToggle);

        ASSERT_TRUE (becomes ([this] { return editor().selectionOnlyToggle.getToggleState(); }, on));
    }

    /** Presses the drag button, moves 5 pixels (no drag yet), then carries the
        pointer onto the target window and releases it there: the URIs received.
    */
    juce::StringArray dragOntoTarget()
    {
        auto& button = editor().dragButton;
        const auto targetPlace = target.waitUntilShown();
        EXPECT_FALSE (targetPlace.isEmpty());
        const auto start = button.getScreenBounds().getCentre();
        // Both counts are taken before the press, so only URIs from this drag are returned and the
        // 5-pixel check compares against the folder as it was.
        const auto dropsBefore = target.droppedUris().size();
        const auto wavsBefore = wavFiles();

        pointer.moveTo (start);
        desktop::settle (60);
        pointer.press();
        // The pointer must not move until the button has seen the press, or the motion would
        // arrive before any drag could begin.
        EXPECT_TRUE (runUntil ([&] { return button.isDown(); }, 5000));

        pointer.moveTo (start + juce::Point<int> (5, 0));
        desktop::settle (200);
        // A drag that started here would write a selection file into the folder, so an unchanged
        // file list shows the small movement stayed below the drag threshold.
        EXPECT_EQ (wavFiles(), wavsBefore) << "a 5-pixel movement must not start a drag";

        const auto end = targetPlace.getCentre();

        for (int step = 1; step <= 10; ++step)
        {
            // Integer steps along a straight line, with step 10 landing exactly on the target
            // centre; for start (100,50) and end (1300,250), step 3 gives (460,110).
            pointer.moveTo (start + (end - start) * step / 10);
            desktop::settle (40);
        }

        pointer.release();
        // The result is ignored: if no drop arrives within 10 seconds, the returned array is empty
        // and the caller's size assertion fails.
        runUntil ([&] { return target.droppedUris().size() > dropsBefore; }, 10000);

        const auto uris = target.droppedUris();
        // Skips the first dropsBefore URIs, so earlier drags in the same test are not returned
        // again.
        return juce::StringArray (uris.begin() + dropsBefore, uris.size() - dropsBefore);
    }

    juce::StringArray wavFiles() const
    {
        juce::StringArray names;

        // Lists only top-level WAV files; the case-sensitive sort makes two snapshots comparable
        // with EXPECT_EQ.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.wav"))
            names.add (file.getFileName());

        names.sort (false);
        return names;
    }

    /** Clicks the button, and in JUCE's own chooser with that title types the
        name and clicks the action (confirming an overwrite when asked). With
        beforeChoosing, that runs while the chooser is still open.
    */
    void choose (juce::Button& opener, const juce::String& title, const juce::String& verb,
                 const juce::String& name, const std::function<void()>& beforeChoosing = {})
    {
        if (juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "a dialog program is installed here, so the chooser is not JUCE's own";

        desktop::click (opener);
        juce::FileChooserDialogBox* dialog = nullptr;
        ASSERT_TRUE (runUntil ([&] { return (dialog = findWindowOf<juce::FileChooserDialogBox>()) != nullptr; }));
        ASSERT_EQ (dialog->getName(), title);

        // Expects the file browser to be the first child of the dialog's content component.
        auto* browserComponent = dynamic_cast<juce::FileBrowserComponent*> (dialog->getContentComponent()->getChildComponent (0));
        ASSERT_NE (browserComponent, nullptr);
        EXPECT_EQ (browserComponent->getRoot(), folder);
        juce::TextEditor* nameBox = nullptr;

        // If several visible text editors exist, the last one in child order becomes the name box.
        for (auto* child : browserComponent->getChildren())
            if (auto* box = dynamic_cast<juce::TextEditor*> (child); box != nullptr && box->isShowing())
                nameBox = box;

        ASSERT_NE (nameBox, nullptr);
        ASSERT_TRUE (desktop::focus (*nameBox));
        // Selecting all first makes the typed name replace any text the chooser put there.
        desktop::pressKeys ("ctrl+a");
        desktop::typeText (name);
        ASSERT_TRUE (becomes ([&] { return nameBox->getText(); }, name));

        if (beforeChoosing)
            beforeChoosing();

        // Decided before the click, because after a save the file exists anyway; only Save on an
        // existing file brings up the overwrite question.
        const auto replacing = verb == "Save" && folder.getChildFile (name).existsAsFile();
        desktop::click (*findButton (*dialog, verb));

        if (replacing)
        {
            juce::AlertWindow* question = nullptr;
            ASSERT_TRUE (runUntil ([&] { return (question = findWindowOf<juce::AlertWindow>()) != nullptr; }));
            desktop::screenshot (*question, "export-overwrite-question");
            desktop::click (*findButton (*question, "Overwrite"));
        }

        // Waiting for the dialog to close and then for posted messages lets the chooser's result
        // callback finish before the caller checks files or processor state.
        ASSERT_TRUE (runUntil ([&] { return findWindowOf<juce::FileChooserDialogBox>() == nullptr; }));
        ASSERT_TRUE (runPostedMessages());
    }

    void exportAs (const juce::String& name, const std::function<void()>& beforeSaving = {})
    {
        choose (editor().exportButton, "Export edited audio as WAV", "Save", name, beforeSaving);
    }

    DropTargetWindow target { KORVID_DROP_TARGET, { 1250, 200 } };
    Pointer pointer;
};

TEST_F (EditorExportAndDrag, TheWholeClipArrivesAsTheCurrentSampleAndEachSelectionDragAsANewFile)
{
    // The clip is unchanged, so the drop hands over the current sample file itself, all 48000
    // frames.
    const auto dropped = dragOntoTarget();
    ASSERT_EQ (dropped.size(), 1);
    EXPECT_FALSE (dropped[0].containsAnyOf (" #")) << "the URI must be escaped: " << dropped[0];
    EXPECT_EQ (juce::URL (dropped[0]).getLocalFile(), take);
    EXPECT_EQ (completeWavFrames (take), 48000);
    EXPECT_EQ (wavFiles(), juce::StringArray ("Take.wav")) << "an unchanged clip drags without writing";

    // 14400 - 4800 = 9600 frames, which is what each selection file must contain.
    processor->setSelection (4800, 14400);
    setSelectionOnly (true);
    desktop::screenshot (editor(), "editor-drag-selection");
    const auto first = dragOntoTarget();
    const auto second = dragOntoTarget();
    ASSERT_EQ (first.size(), 1);
    ASSERT_EQ (second.size(), 1);
    // Each selection drag writes its own new file rather than reusing the previous one.
    EXPECT_NE (first[0], second[0]);

    for (const auto& uri : { first[0], second[0] })
    {
        const auto file = juce::URL (uri).getLocalFile();
        EXPECT_TRUE (file.getFileName().startsWith ("kv_selection_")) << uri;
        EXPECT_EQ (file.getParentDirectory(), folder);
        EXPECT_EQ (completeWavFrames (file), 9600);
    }

    // A click without a drag hands nothing over.
    const auto before = wavFiles();
    // Press and release without moving gives no drag, so no file is written.
    desktop::click (editor().dragButton);
    EXPECT_EQ (wavFiles(), before);
}

TEST_F (EditorExportAndDrag, ExportWritesTheSelectionOrTheWholeClipWithItsKind)
{
    // 36000 - 12000 = 24000 frames for the selection-only export.
    processor->setSelection (12000, 36000);
    setSelectionOnly (true);
    exportAs ("part.wav");
    EXPECT_EQ (completeWavFrames (folder.getChildFile ("part.wav")), 24000);
    EXPECT_EQ (readSampleMetadata (folder.getChildFile ("part.wav")).kind, "Selection export");
    EXPECT_EQ (processor->getStatusText(), "Exported WAV: " + folder.getChildFile ("part.wav").getFullPathName());

    setSelectionOnly (false);
    exportAs ("whole.wav");
    EXPECT_EQ (completeWavFrames (folder.getChildFile ("whole.wav")), 48000);
    EXPECT_EQ (readSampleMetadata (folder.getChildFile ("whole.wav")).kind, "Export");

    // A take that starts while the chooser is open makes the choice write nothing.
    exportAs ("during-take.wav", [this] { startTake(); });
    // Starting a take while the chooser is open leaves capture running and cancels the write.
    EXPECT_TRUE (processor->getCapture().isRunning());
    EXPECT_FALSE (folder.getChildFile ("during-take.wav").exists());
}

TEST_F (EditorExportAndDrag, ADragAfterAnExportOntoTheCurrentSampleHandsOverTheWholeClip)
{
    processor->setSelection (12000, 36000);
    setSelectionOnly (true);
    // Exporting the selection over Take.wav replaces it with 24000 frames, so it no longer matches
    // the 48000-frame clip.
    exportAs ("Take.wav");
    ASSERT_EQ (completeWavFrames (take), 24000);
    EXPECT_EQ (readSampleMetadata (take).parent, "") << "the file keeps the parent it had";

    setSelectionOnly (false);
    const auto dropped = dragOntoTarget();
    ASSERT_EQ (dropped.size(), 1);
    const auto file = juce::URL (dropped[0]).getLocalFile();
    // Since the current sample file now differs from the clip, the whole-clip drag must write and
    // hand over a new file.
    EXPECT_NE (file, take);
    EXPECT_EQ (completeWavFrames (file), 48000);
}

TEST_F (EditorExportAndDrag, OpenAudioMakesTheChosenFileTheClipUnlessATakeStartedMeanwhile)
{
    const auto other = folder.getChildFile ("Other.wav");
    // 22050 frames at 44100 Hz is half a second; the expected clip length of 24000 is that same
    // half second at 48000 frames per second.
    testing_support::writeWav (other, 44100.0, 1, 22050, [] (int, juce::int64) { return 0.25f; });
    const auto third = folder.getChildFile ("Third.wav");
    testing_support::writeWav (third, 48000.0, 2, 1200, [] (int, juce::int64) { return 0.5f; });

    choose (editor().openButton, "Open audio (up to 120 seconds)", "Open", "Other.wav");
    EXPECT_EQ (processor->getSamplePath(), other.getFullPathName());
    EXPECT_EQ (clip().getLength(), 24000);

    choose (editor().openButton, "Open audio (up to 120 seconds)", "Open", "Third.wav", [this] { startTake(); });
    // Third.wav was chosen after the take started, so the sample path still names Other.wav.
    EXPECT_EQ (processor->getSamplePath(), other.getFullPathName());
}

TEST_F (EditorExportAndDrag, TheSampleFolderChooserSetsThisInstancesFolder)
{
    const auto picked = folder.getChildFile ("picked");
    // The subfolder must exist before the folder chooser can select it by name.
    ASSERT_TRUE (picked.createDirectory().wasOk());

    choose (editor().sampleFolderButton, "Choose the folder for recordings (for example your FL Studio project samples folder)",
            "Open", "picked");
    EXPECT_EQ (processor->getSampleFolder(), picked.getFullPathName());
    // Only this instance's folder changes; the stored recordings folder keeps its earlier value.
    EXPECT_EQ (settings.store.snapshot().recordingsFolder, folder.getFullPathName()) << "the default stays as it was";
}
