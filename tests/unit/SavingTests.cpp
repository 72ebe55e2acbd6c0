/*
 * Tests how the processor stores edited audio. Each edit, undo and redo writes a new WAV and
 * sidecar into the sample folder and leaves existing files alone. Drags and exports write files on
 * demand, and any failure leaves the disk unchanged. The Saving fixture loads a 1000-frame take
 * with one source. Helpers read written WAVs back and compare them with clip frames, and snapshot
 * records every file under the temporary folder to prove what changed. Later suites cover merging
 * sources on paste, ClipState::writeWav's chunk layout and refusals, and the length limits on edit
 * file names.
 */
#include "plugin/KorvidProcessor.h"
#include "support/TestSettings.h"
#include "editing/DerivedSamples.h"
#include "editing/EditOperations.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>

using testing_support::TempFolder;

namespace
{
    constexpr double rate = ClipFormat::sampleRate;

    // The two channels have different amplitudes, so swapped channels would fail the comparison.
    float takeValue (int channel, juce::int64 frame)
    {
        return (channel == 0 ? 0.5f : -0.25f) * std::sin (static_cast<float> (frame) * 0.01f);
    }

    juce::var makeSources (std::initializer_list<const char*> urls)
    {
        juce::Array<juce::var> list;

        for (auto* url : urls)
        {
            auto source = std::make_unique<juce::DynamicObject>();
            source->setProperty ("url", url);
            source->setProperty ("title", juce::String ("Page ") + url);
            source->setProperty ("capturedAt", "2026-12-15T10:00:00.000Z");
            list.add (juce::var (source.release()));
        }

        return list;
    }

    // Compact JSON with 15 decimal places, so two lists compare as exact text.
    juce::String oneLine (const juce::var& value)  { return juce::JSON::toString (value, true, 15); }

    /** A 24-bit sample file with a sidecar naming its sources. */
    juce::File writeSample (const juce::File& file, int frames, const juce::var& sources)
    {
        // Creates the sample folder if needed; the fixture's folder does not exist until this
        // call.
        file.getParentDirectory().createDirectory();
        testing_support::writeWav (file, rate, 2, frames, takeValue);
        SampleMetadata info;
        info.kind = SampleKinds::recording;
        info.sources = sources;
        // Uses EXPECT because this helper returns a value, which ASSERT's early return would not
        // allow.
        EXPECT_TRUE (writeSampleMetadata (file, info).isEmpty());
        return file;
    }

    struct WavContents
    {
        int bits = 0;
        double sampleRate = 0;
        int channels = 0;
        juce::AudioBuffer<float> audio;
    };

    WavContents readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        // With the second argument true, the reader owns and deletes the stream it was given.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        WavContents contents;

        // The reader is null when the file is missing or not a readable WAV.
        if (reader == nullptr)
        {
            ADD_FAILURE() << "cannot read " << file.getFullPathName();
            return contents;
        }

        contents.bits = static_cast<int> (reader->bitsPerSample);
        contents.sampleRate = reader->sampleRate;
        contents.channels = static_cast<int> (reader->numChannels);
        contents.audio.setSize (contents.channels, static_cast<int> (reader->lengthInSamples));
        // Reads every frame of both channels from the start of the file.
        reader->read (&contents.audio, 0, contents.audio.getNumSamples(), 0, true, true);
        return contents;
    }

    /** Checks a written file against frames start to end - 1 of a clip buffer. */
    void expectWavHolds (const juce::File& file, const ClipBuffer& clip, int start, int end)
    {
        const auto contents = readWav (file);
        EXPECT_EQ (contents.bits, 24);
        EXPECT_EQ (contents.sampleRate, rate);
        ASSERT_EQ (contents.channels, 2);
        ASSERT_EQ (contents.audio.getNumSamples(), end - start);

        // The tolerance is one 24-bit step (1/8388608), so only rounding from the 24-bit format is
        // allowed.
        for (int c = 0; c < 2; ++c)
            for (int i = start; i < end; ++i)
                ASSERT_NEAR (contents.audio.getSample (c, i - start), clip.getSample (c, i), 1.0 / 8388608.0)
                    << "channel " << c << " frame " << i;
    }

    /** Every file below a folder with its bytes: what "nothing changed on disk" compares. */
    std::map<juce::String, std::string> snapshot (const juce::File& root)
    {
        // Keys are full paths, so snapshots taken at different times can be compared file by file.
        std::map<juce::String, std::string> files;

        // Recursive, and folders are included, so a new empty folder also shows as a change.
        for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
        {
            // The folder's catalog is a database that every write updates.
            if (entry.getFile().getFileName().startsWith ("korvid-library.sqlite3"))
                continue;

            juce::MemoryBlock bytes;
            // Folders record "(folder)" and empty files an empty string, so both still appear in
            // the map.
            const auto isFile = entry.getFile().existsAsFile() && entry.getFile().loadFileAsData (bytes);
            files[entry.getFile().getFullPathName()] = ! isFile ? "(folder)"
                                                     : bytes.isEmpty() ? std::string()
                                                     : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
        }

        return files;
    }

    juce::Array<juce::File> wavFilesIn (const juce::File& folder)
    {
        // Only the folder itself, not subfolders, sorted so that counts and order are stable.
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
        files.sort();
        return files;
    }

    bool nameMatches (const juce::File& file, const std::string& pattern)
    {
        // regex_match must match the whole name, so the pattern also pins the start and the ".wav"
        // ending.
        return std::regex_match (file.getFileName().toStdString(), std::regex (pattern));
    }
}

//==============================================================================
class Saving : public ::testing::Test
{
protected:
    // Sets the folder before writing the take, so that the take is inside the sample folder.
    void SetUp() override
    {
        processor.setSampleFolder (folder.getFullPathName());
        take = writeSample (folder.getChildFile ("Take.wav"), 1000, makeSources ({ "a" }));
        ASSERT_TRUE (processor.loadSampleFile (take, true));
    }

    const ClipState& clip() const  { return processor.getClip(); }

    // Declared before folder, because folder's initialiser uses temp and members are built in
    // declaration order.
    TempFolder temp;
    juce::File folder = temp.file ("samples");
    KorvidProcessor processor { testing_support::scratchSettings() };
    juce::File take;
};

TEST_F (Saving, AnEditBecomesANewFileNamedAfterItsSample)
{
    const auto before = snapshot (temp.get());
    const auto original = clip().buffer;
    // Selects the first 100 of the take's 1000 frames.
    processor.setSelection (0, 100);

    ASSERT_TRUE (processor.applyEdit (EditOp::deleteSelection));
    EXPECT_EQ (processor.getStatusText(), "Edit saved as a new WAV | original recordings kept");

    const juce::File edit (processor.getSamplePath());
    EXPECT_EQ (edit.getParentDirectory(), folder);
    // The name is the sample's base, "_edit_", then 12 lower-case hex digits.
    EXPECT_TRUE (nameMatches (edit, "Take_edit_[0-9a-f]{12}\\.wav")) << edit.getFileName();
    expectWavHolds (edit, *clip().buffer, 0, 900);

    const auto info = readSampleMetadata (edit);
    EXPECT_EQ (info.kind, "Edit");
    EXPECT_EQ (info.parent, take.getFullPathName());
    // The 100 deleted frames leave 900.
    EXPECT_DOUBLE_EQ (info.seconds, 900 / rate);
    EXPECT_EQ (oneLine (info.sources), oneLine (makeSources ({ "a" })));
    EXPECT_EQ (processor.getCurrentInfo().path, edit.getFullPathName());
    // The saved revision matches the clip's, so nothing is left unsaved.
    EXPECT_EQ (processor.getSavedRevision(), clip().revision);

    // The sample and its sidecar are untouched; the preview plays the very buffer
    // the clip holds, and the history holds the one it replaced.
    for (const auto& [path, bytes] : before)
        EXPECT_TRUE (snapshot (temp.get())[path] == bytes) << path;

    // Compares buffer pointers: the preview shares the clip's buffer instead of holding a copy.
    EXPECT_EQ (processor.getSampler().getPreviewBuffer(), clip().buffer);
    // The undo history keeps the 1000-frame buffer that was in the clip before the delete.
    EXPECT_EQ (clip().undoHistory.back().buffer, original);

    // Names grow by one suffix per generation.
    processor.setSelection (0, 0);
    // The current sample is now the edit, so the new name adds a second suffix to the edit's base.
    ASSERT_TRUE (processor.applyEdit (EditOp::reverse));
    const juce::File second (processor.getSamplePath());
    EXPECT_TRUE (nameMatches (second, edit.getFileNameWithoutExtension().toStdString() + "_edit_[0-9a-f]{12}\\.wav"))
        << second.getFileName();
    EXPECT_EQ (readSampleMetadata (second).parent, edit.getFullPathName());
}

TEST_F (Saving, UndoAndRedoEachWriteANewFile)
{
    processor.setSelection (0, 100);
    ASSERT_TRUE (processor.applyEdit (EditOp::cut));
    const juce::File edit (processor.getSamplePath());

    // false undoes the cut and writes the restored audio as a new file, whose parent is the cut's
    // file.
    ASSERT_TRUE (processor.undoRedo (false));
    const juce::File undone (processor.getSamplePath());
    EXPECT_NE (undone, edit);
    EXPECT_EQ (readSampleMetadata (undone).parent, edit.getFullPathName());
    // Undo brings back all 1000 frames.
    expectWavHolds (undone, *clip().buffer, 0, 1000);

    ASSERT_TRUE (processor.undoRedo (true));
    const juce::File redone (processor.getSamplePath());
    expectWavHolds (redone, *clip().buffer, 0, 900);
    // Four files now: the take, the cut, the undone audio and the redone audio.
    EXPECT_EQ (wavFilesIn (folder).size(), 4);

    // Nothing left to redo: nothing is written and the current sample stays.
    EXPECT_FALSE (processor.undoRedo (true));
    EXPECT_EQ (wavFilesIn (folder).size(), 4);
    EXPECT_EQ (processor.getSamplePath(), redone.getFullPathName());
}

TEST_F (Saving, UnwritableSampleFolderChangesNothingOnDisk)
{
    // Root writes anywhere: a folder path under a regular file cannot be created.
    const auto blocker = temp.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
    // The folder path under a regular file can never be created, so every save has to fail.
    processor.setSampleFolder (blocker.getChildFile ("samples").getFullPathName());

    const auto before = snapshot (temp.get());
    const auto previewBefore = processor.getSampler().getPreviewBuffer();
    processor.setSelection (0, 100);

    EXPECT_FALSE (processor.applyEdit (EditOp::deleteSelection));
    EXPECT_EQ (processor.getStatusText(), "Cannot save edited audio. Choose a writable sample folder.");

    processor.setStatus ({});
    processor.setSelection (0, 0);
    EXPECT_FALSE (processor.applyEdit (EditOp::silence));
    EXPECT_EQ (processor.getStatusText(), "Cannot save edited audio. Choose a writable sample folder.");

    processor.setStatus ({});
    EXPECT_FALSE (processor.undoRedo (false));
    EXPECT_EQ (processor.getStatusText(), "Cannot save edited audio. Choose a writable sample folder.");

    processor.setSelection (0, 100);
    // Both kinds of drag return an empty File when nothing can be written.
    EXPECT_EQ (processor.fileForDrag (true), juce::File());
    EXPECT_EQ (processor.fileForDrag (false), juce::File());

    // Not even a partial file or a sidecar is left behind.
    EXPECT_TRUE (snapshot (temp.get()) == before);

    // The edited clip stays in memory; the old sample stays current and playing.
    EXPECT_EQ (clip().getLength(), 900);
    // The clip now differs from what was last saved.
    EXPECT_NE (processor.getSavedRevision(), clip().revision);
    EXPECT_EQ (processor.getSamplePath(), take.getFullPathName());
    EXPECT_EQ (processor.getSampler().getPreviewBuffer(), previewBefore);
}

TEST_F (Saving, WholeClipDragWritesOnlyWhatIsNotYetSaved)
{
    const auto untouched = snapshot (temp.get());
    // The unedited clip is already on disk, so a whole-clip drag returns the take itself without
    // writing anything.
    EXPECT_EQ (processor.fileForDrag (false), take);
    EXPECT_TRUE (snapshot (temp.get()) == untouched);

    // An edit whose save failed is written by the next drag, once.
    const auto blocker = temp.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    processor.setSampleFolder (blocker.getChildFile ("samples").getFullPathName());
    processor.setSelection (0, 100);
    // The save fails, but the edit stays in memory as unsaved.
    ASSERT_FALSE (processor.applyEdit (EditOp::deleteSelection));
    processor.setSampleFolder (folder.getFullPathName());

    // With a writable folder back, the drag writes the pending edit and makes that file current.
    const auto dragged = processor.fileForDrag (false);
    ASSERT_TRUE (dragged.existsAsFile());
    EXPECT_TRUE (nameMatches (dragged, "Take_edit_[0-9a-f]{12}\\.wav"));
    expectWavHolds (dragged, *clip().buffer, 0, 900);
    EXPECT_EQ (processor.getSamplePath(), dragged.getFullPathName());

    const auto afterFirst = snapshot (temp.get());
    // A second drag finds nothing new to save and returns the same file.
    EXPECT_EQ (processor.fileForDrag (false), dragged);
    EXPECT_TRUE (snapshot (temp.get()) == afterFirst);
}

TEST_F (Saving, EverySelectionDragWritesANewFile)
{
    // Selects 480 frames, which the seconds check below expects to be 0.01 s.
    processor.setSelection (100, 580);
    const auto revision = clip().revision;

    // Each selection drag writes a new file, even when the selection and audio are unchanged.
    const auto first = processor.fileForDrag (true);
    const auto second = processor.fileForDrag (true);
    ASSERT_TRUE (first.existsAsFile());
    ASSERT_TRUE (second.existsAsFile());
    EXPECT_NE (first, second);

    for (const auto& file : { first, second })
    {
        EXPECT_TRUE (nameMatches (file, "kv_selection_[0-9a-f]{12}\\.wav")) << file.getFileName();
        EXPECT_EQ (file.getParentDirectory(), folder);
        expectWavHolds (file, *clip().buffer, 100, 580);

        const auto info = readSampleMetadata (file);
        EXPECT_EQ (info.kind, "Selection export");
        EXPECT_EQ (info.parent, take.getFullPathName());
        EXPECT_DOUBLE_EQ (info.seconds, 0.01);
        EXPECT_EQ (oneLine (info.sources), oneLine (makeSources ({ "a" })));
    }

    EXPECT_EQ (processor.getSamplePath(), take.getFullPathName());
    // A selection drag neither edits the clip nor changes which sample is current.
    EXPECT_EQ (clip().revision, revision);
    EXPECT_EQ (processor.getSavedRevision(), revision);

    // A cursor with no width cannot be exported; the drag returns an empty File and sets a status
    // message.
    processor.setSelection (300, 300);
    const auto before = snapshot (temp.get());
    EXPECT_EQ (processor.fileForDrag (true), juce::File());
    EXPECT_EQ (processor.getStatusText(), "Select audio before exporting a selection.");
    EXPECT_TRUE (snapshot (temp.get()) == before);
}

TEST_F (Saving, ExportWritesTheChosenFileAndKeepsTheCurrentSample)
{
    const auto target = folder.getChildFile ("kv-export.wav");
    const auto revision = processor.getSavedRevision();

    // Per the comment further down, the second argument means the user confirmed replacing an
    // existing file; here the target does not exist yet.
    ASSERT_TRUE (processor.exportWav (target, false));
    EXPECT_EQ (processor.getStatusText(), "Exported WAV: " + target.getFullPathName());
    expectWavHolds (target, *clip().buffer, 0, 1000);
    auto info = readSampleMetadata (target);
    EXPECT_EQ (info.kind, "Export");
    EXPECT_EQ (info.parent, take.getFullPathName());
    // With no selection, the whole 1000-frame clip is exported.
    EXPECT_DOUBLE_EQ (info.seconds, 1000 / rate);
    EXPECT_EQ (oneLine (info.sources), oneLine (makeSources ({ "a" })));

    // The user confirmed replacing an exported file: the selection takes its place.
    processor.setSelection (200, 440);
    // The 240 selected frames replace the earlier export, so the kind becomes Selection export and
    // the length 0.005 s.
    ASSERT_TRUE (processor.exportWav (target, true));
    expectWavHolds (target, *clip().buffer, 200, 440);
    info = readSampleMetadata (target);
    EXPECT_EQ (info.kind, "Selection export");
    EXPECT_DOUBLE_EQ (info.seconds, 0.005);

    EXPECT_EQ (processor.getSamplePath(), take.getFullPathName());
    EXPECT_EQ (processor.getSavedRevision(), revision);
    // Only the take and the export file exist: exporting never makes the export the current
    // sample.
    EXPECT_EQ (wavFilesIn (folder).size(), 2);

    processor.setSelection (10, 10);
    const auto before = snapshot (temp.get());
    // An empty selection is refused even when replacement is confirmed.
    EXPECT_FALSE (processor.exportWav (folder.getChildFile ("other.wav"), true));
    EXPECT_EQ (processor.getStatusText(), "Select audio before exporting a selection.");
    EXPECT_TRUE (snapshot (temp.get()) == before);
}

TEST_F (Saving, ExportOntoTheCurrentSampleLeavesTheNextDragToWriteTheClip)
{
    processor.setSelection (0, 100);
    ASSERT_TRUE (processor.applyEdit (EditOp::deleteSelection));
    const juce::File current (processor.getSamplePath());

    // The user confirmed replacing the current sample with a selection export.
    processor.setSelection (200, 440);
    // The current edit's file now holds only the 240 selected frames, not the 900-frame clip.
    ASSERT_TRUE (processor.exportWav (current, true));
    expectWavHolds (current, *clip().buffer, 200, 440);
    const auto info = readSampleMetadata (current);
    EXPECT_EQ (info.kind, "Selection export");
    EXPECT_EQ (info.parent, take.getFullPathName());

    const auto dragged = processor.fileForDrag (false);
    ASSERT_TRUE (dragged.existsAsFile());
    // The current file no longer holds the clip, so the drag writes a new file instead of
    // returning it.
    EXPECT_NE (dragged, current);
    expectWavHolds (dragged, *clip().buffer, 0, 900);
    // The new file's parent is the overwritten current sample.
    EXPECT_EQ (readSampleMetadata (dragged).parent, current.getFullPathName());

    const auto afterDrag = snapshot (temp.get());
    EXPECT_EQ (processor.fileForDrag (false), dragged);
    EXPECT_TRUE (snapshot (temp.get()) == afterDrag);
}

TEST_F (Saving, OpenedFileOutsideTheFolderIsTheParentOfTheFirstEdit)
{
    const auto outside = temp.file ("elsewhere");
    ASSERT_TRUE (outside.createDirectory().wasOk());
    const auto opened = outside.getChildFile ("Found.wav");
    // A mono 16-bit file at 44.1 kHz holding 441 frames, outside the sample folder.
    testing_support::writeWav (opened, 44100.0, 1, 441, takeValue, 16);

    // A missing file cannot be opened.
    EXPECT_FALSE (processor.openAudioFile (outside.getChildFile ("missing.wav")));
    ASSERT_TRUE (processor.openAudioFile (opened));
    EXPECT_EQ (processor.getSamplePath(), opened.getFullPathName());
    EXPECT_EQ (processor.getCurrentInfo().kind, "Imported");
    // 441 frames at 44.1 kHz become 480 frames at the clip's rate.
    EXPECT_EQ (clip().getLength(), 480);

    processor.setSelection (0, 0);
    ASSERT_TRUE (processor.applyEdit (EditOp::fadeIn));
    const juce::File edit (processor.getSamplePath());
    // The edit goes into the sample folder, not beside the opened file.
    EXPECT_EQ (edit.getParentDirectory(), folder);
    EXPECT_TRUE (nameMatches (edit, "Found_edit_[0-9a-f]{12}\\.wav"));
    EXPECT_EQ (readSampleMetadata (edit).parent, opened.getFullPathName());
    EXPECT_EQ (readSampleMetadata (edit).title, "Found");
    // The outside folder still holds only the opened file; no sidecar was added there.
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

//==============================================================================
// The sources of copied audio travel with it into the sample it is pasted into.
class PastedSources : public Saving
{
protected:
    void SetUp() override
    {
        Saving::SetUp();
        // The donor's sources repeat "c", so the merge has a duplicate to drop.
        donor = writeSample (folder.getChildFile ("Donor.wav"), 500, makeSources ({ "b", "c", "c" }));
        receiver = writeSample (folder.getChildFile ("Receiver.wav"), 500, makeSources ({ "a", "b" }));
        // Opening the donor makes it current, so copies and cuts take its sources.
        ASSERT_TRUE (processor.openAudioFile (donor));
    }

    void pasteIntoReceiver()
    {
        ASSERT_TRUE (processor.openAudioFile (receiver));
        // A cursor at frame 250 marks where the paste goes.
        processor.setSelection (250, 250);
        ASSERT_TRUE (processor.applyEdit (EditOp::paste));
    }

    juce::File donor, receiver;
};

TEST_F (PastedSources, AreMergedWithoutDuplicates)
{
    processor.setSelection (0, 100);
    ASSERT_TRUE (processor.copySelection());
    // The clipboard keeps the donor's list exactly as it was, duplicate included.
    EXPECT_EQ (oneLine (processor.getClipboardSources()), oneLine (makeSources ({ "b", "c", "c" })));

    pasteIntoReceiver();
    // The receiver's 500 frames plus the 100 pasted make 600.
    EXPECT_EQ (clip().getLength(), 600);
    // The receiver's a and b come first, then the donor's c, listed once.
    EXPECT_EQ (oneLine (readSampleMetadata (juce::File (processor.getSamplePath())).sources),
               oneLine (makeSources ({ "a", "b", "c" })));

    // Merging made a new list: the receiver's own file keeps its sources.
    EXPECT_EQ (oneLine (readSampleMetadata (receiver).sources), oneLine (makeSources ({ "a", "b" })));
}

TEST_F (PastedSources, FollowEvenARefusedCut)
{
    // A Cut of the whole clip is refused but has already filled the clipboard.
    processor.setSelection (0, 500);
    // Cutting the whole 500 frames is refused because at least one frame must remain.
    EXPECT_FALSE (processor.applyEdit (EditOp::cut));
    EXPECT_EQ (processor.getStatusText(), "Keep at least one sample. Select a smaller region to remove.");

    pasteIntoReceiver();
    // The refused cut still filled the clipboard with all 500 donor frames: 500 + 500 = 1000.
    EXPECT_EQ (clip().getLength(), 1000);
    EXPECT_EQ (oneLine (processor.getCurrentInfo().sources), oneLine (makeSources ({ "a", "b", "c" })));
}

//==============================================================================
TEST (ClipWavWriting, WritesTwentyFourBitStereoWithoutMetadataChunks)
{
    TempFolder temp;
    ClipState clip;
    // 3001 frames with a 1001-frame selection, so both files end with an odd-sized data chunk.
    clip.buffer = testing_support::makeClip (3001, [] (int c, int i) { return takeValue (c, i); });
    clip.setSelection (1000, 2001);

    const auto whole = temp.file ("whole.wav");
    const auto part = temp.file ("part.wav");
    ASSERT_TRUE (clip.writeWav (whole, false).wasOk());
    ASSERT_TRUE (clip.writeWav (part, true).wasOk());
    expectWavHolds (whole, *clip.buffer, 0, 3001);
    expectWavHolds (part, *clip.buffer, 1000, 2001);

    // The chunks after "RIFF....WAVE": format, data and the writer's fixed-size padding only.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    juce::StringArray chunks;

    // Walks the chunks from offset 12, past "RIFF", its size and "WAVE". Each chunk is a 4-byte ID
    // and a 4-byte little-endian size.
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        chunks.add (juce::String (static_cast<const char*> (bytes.getData()) + at, 4));
        const auto size = juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + at + 4);
        // A chunk with an odd size is followed by one pad byte.
        at += 8 + size + (size & 1);
    }

    EXPECT_EQ (chunks.joinIntoString (","), "JUNK,fmt ,data");
    // Only the two WAVs exist: this call writes no sidecar and leaves no temporary file.
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

struct WriteRefusal
{
    const char* name;
    // false leaves the clip's buffer null.
    bool withClip;
    ClipSelection selection;
    bool selectionOnly;
    // Called before the snapshot, so whatever it creates counts as existing content.
    juce::String (*prepareTarget) (const juce::File& folder);  // returns the target's relative path
    // Exact error message expected.
    const char* message;
};

class ClipWavRefusal : public ::testing::TestWithParam<WriteRefusal> {};

TEST_P (ClipWavRefusal, LeavesNothingBehind)
{
    TempFolder temp;
    ClipState clip;

    if (GetParam().withClip)
        clip.buffer = testing_support::makeClip (100, [] (int c, int i) { return takeValue (c, i); });

    // Selection from the case, so a cursor-only selection can be tested.
    clip.selection = GetParam().selection;
    const auto target = temp.get().getChildFile (GetParam().prepareTarget (temp.get()));
    const auto before = snapshot (temp.get());

    EXPECT_EQ (clip.writeWav (target, GetParam().selectionOnly).getErrorMessage(), GetParam().message);
    // A refused write must leave every file and folder as it was, including the blocking folder
    // and its child.
    EXPECT_TRUE (snapshot (temp.get()) == before);
}

// No clip gives "No audio to export." A cursor-only selection with selectionOnly set is refused. A
// target under a regular file cannot be created. A target that is a non-empty folder fails only
// when the file is being finished.
INSTANTIATE_TEST_SUITE_P (Cases, ClipWavRefusal, ::testing::Values (
    WriteRefusal { "NoClip", false, {}, false, [] (const juce::File&) { return juce::String ("out.wav"); },
                   "No audio to export." },
    WriteRefusal { "CursorOnly", true, { 40, 40 }, true, [] (const juce::File&) { return juce::String ("out.wav"); },
                   "Select audio before exporting a selection." },
    WriteRefusal { "FolderIsARegularFile", true, {}, false,
                   [] (const juce::File& folder)
                   {
                       folder.getChildFile ("plain").replaceWithText ("x");
                       return juce::String ("plain/out.wav");
                   },
                   "Cannot create WAV file." },
    WriteRefusal { "TargetIsAFolder", true, {}, false,
                   [] (const juce::File& folder)
                   {
                       folder.getChildFile ("out.wav").createDirectory();
                       folder.getChildFile ("out.wav/inside").replaceWithText ("x");
                       return juce::String ("out.wav");
                   },
                   "Cannot finish exported WAV." }),
    [] (const auto& test) { return std::string (test.param.name); });

//==============================================================================
struct NameCase
{
    const char* name;
    // Becomes the sample's path inside the folder, or an empty path when empty.
    juce::String sampleName;  // without extension
    // The part of the name expected before "_edit_".
    juce::String expectedBase;
};

class EditFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P (EditFileName, KeepsTheBaseWithinCharacterAndByteLimits)
{
    TempFolder temp;
    const auto samplePath = GetParam().sampleName.isEmpty() ? juce::String()
                                                            : temp.file (GetParam().sampleName + ".wav").getFullPathName();
    // An empty samplePath leaves the base empty, so the name starts directly with "_edit_".
    const auto file = DerivedSamples::newEditFile (temp.get(), samplePath);

    EXPECT_EQ (file.getParentDirectory(), temp.get());
    const auto name = file.getFileName();
    EXPECT_TRUE (name.startsWith (GetParam().expectedBase + "_edit_")) << name;
    // "_edit_" is 6 characters, the hex part 12 and ".wav" 4, which adds 22 to the base.
    EXPECT_EQ (name.length(), GetParam().expectedBase.length() + 22);
    // The whole name may take at most 234 bytes in UTF-8.
    EXPECT_LE (name.getNumBytesAsUTF8(), 234u);
}

namespace
{
    juce::String repeated (const char* utf8, int times)
    {
        return juce::String::repeatedString (juce::String::fromUTF8 (utf8), times);
    }
}

// The base is cut to 140 characters: 200 become 140, and exactly 140 stay. For 3-byte characters
// the byte limit decides: 70 give 210 + 22 = 232 bytes, but 71 would give 235, over 234.
INSTANTIATE_TEST_SUITE_P (Cases, EditFileName, ::testing::Values (
    NameCase { "Short", "Take", "Take" },
    NameCase { "NoSample", "", "" },
    NameCase { "LongAsciiCutTo140", repeated ("a", 200), repeated ("a", 140) },
    NameCase { "ExactlyTheCharacterLimit", repeated ("b", 140), repeated ("b", 140) },
    // 3-byte characters: 140 of them would not fit 255 bytes once suffixed.
    NameCase { "WideCharactersCutToTheByteLimit", repeated ("\xe9\x9f\xb3", 80), repeated ("\xe9\x9f\xb3", 70) }),
    [] (const auto& test) { return std::string (test.param.name); });

TEST_F (Saving, SampleWithAWideNameCanStillBeEdited)
{
    // 72 wide characters: the sample and its sidecar fit, but the name with an
    // edit suffix would leave no room for the edit's sidecar.
    const auto wide = writeSample (folder.getChildFile (repeated ("\xe9\x9f\xb3", 72) + ".wav"), 300, makeSources ({}));
    // Opening it makes the wide-named file the current sample.
    ASSERT_TRUE (processor.openAudioFile (wide));
    processor.setSelection (0, 0);

    // newEditFile's byte limit shortens the 72-character base (71 would need 235 bytes), so the
    // edit and its sidecar can still be written.
    ASSERT_TRUE (processor.applyEdit (EditOp::gainPlus3dB));
    EXPECT_EQ (processor.getStatusText(), "Edit saved as a new WAV | original recordings kept");
    EXPECT_EQ (readSampleMetadata (juce::File (processor.getSamplePath())).kind, "Edit");
}
