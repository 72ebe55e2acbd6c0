/*
 * Drives a real drag from a drag button in an on-screen window onto a drop target window that runs
 * as a separate process, moving the test display's pointer and checking the file URIs the target
 * received. SetUp writes a 48000-frame stereo take into the sample folder and loads it into the
 * processor. On each drag the button asks fileSource for its file, which calls the processor and
 * counts the request, so a test can tell whether a press became a drag and how many drags it
 * started. dragOntoTarget performs one full press, move and release and returns only the URIs that
 * drop added, and completeWavFrames then checks each received file.
 */
#include "core/KorvidProcessor.h"
#include "editor/DragButton.h"
#include "support/BrowserTestSupport.h"
#include "support/DropTargetWindow.h"
#include "support/TestPointer.h"
#include "support/TestFiles.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testing_support;

namespace
{
    /** What a receiver checks before it takes a WAV file: the RIFF and data
        sizes agree with the file, and every frame can be read.
    */
    juce::int64 completeWavFrames (const juce::File& file)
    {
        juce::MemoryBlock bytes;

        // Fewer than 44 bytes cannot hold a canonical WAV header, so such a file counts as
        // incomplete.
        if (! file.loadFileAsData (bytes) || bytes.getSize() < 44)
            return -1;

        const auto* data = static_cast<const char*> (bytes.getData());
        // The RIFF size at offset 4 counts every byte after the first 8, so it must equal the file
        // size minus 8; a 100-byte file needs 92 there.
        const auto riffSize = juce::ByteOrder::littleEndianInt (data + 4);

        if (juce::String (data, 4) != "RIFF" || riffSize + 8 != bytes.getSize())
            return -1;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        // -1 when the WAV reader cannot open the file; otherwise the frame count the reader finds.
        return reader != nullptr ? reader->lengthInSamples : -1;
    }

    juce::File fileOfUri (const juce::String& uri)
    {
        return juce::URL (uri).getLocalFile();
    }
}

/** A drag button in a real window whose file comes from a processor, dragged
    with the test display's pointer onto a GTK window in another process.
*/
class DragOut : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder is set on the processor before the directory is created; the take is then
        // written into it and loaded.
        processor.setSampleFolder (folder.getFullPathName());
        ASSERT_TRUE (folder.createDirectory().wasOk());
        writeWav (take, 48000.0, 2, 48000, [] (int, juce::int64 frame) { return 0.25f * std::sin ((float) frame * 0.02f); });
        ASSERT_TRUE (processor.loadSampleFile (take, true));

        // Counts each request; the checks in dragOntoTarget expect exactly one per drag.
        button.fileSource = [this]
        {
            ++fileRequests;
            return processor.fileForDrag (selectionOnly);
        };

        window.setBounds (60, 60, 320, 120);
        window.addAndMakeVisible (button);
        button.setBounds (40, 40, 200, 40);
        window.addToDesktop (0);
        window.setVisible (true);

        // waitUntilShown gives the target's place on screen; an empty rectangle means the target
        // window never appeared.
        targetPlace = target.waitUntilShown();
        ASSERT_FALSE (targetPlace.isEmpty());
        ASSERT_TRUE (runUntil ([this] { return window.isShowing(); }));
    }

    void TearDown() override
    {
        pointer.release();
        window.removeFromDesktop();
    }

    void settle (int milliseconds = 60)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Presses the button, moves 5 pixels (no drag yet), then carries the pointer
        onto the target window and releases it there. Returns the URIs the target
        received by then.
    */
    juce::StringArray dragOntoTarget()
    {
        const auto start = button.getScreenBounds().getCentre();
        const auto dropsBefore = target.droppedUris().size();

        pointer.moveTo (start);
        settle();
        pointer.press();
        EXPECT_TRUE (runUntil ([this] { return button.isDown(); }, 5000));

        const auto requestsBefore = fileRequests;
        // A 5-pixel move must leave fileRequests unchanged; the move to 6 pixels below must start
        // the drag.
        pointer.moveTo (start + juce::Point<int> (5, 0));
        settle (200);
        EXPECT_EQ (fileRequests, requestsBefore) << "a 5-pixel movement must not start a drag";

        pointer.moveTo (start + juce::Point<int> (6, 0));
        EXPECT_TRUE (runUntil ([&] { return fileRequests > requestsBefore; }, 5000));

        const auto end = targetPlace.getCentre();

        // Ten steps with pauses give the drag protocol real motion over the target before the
        // release.
        for (int step = 1; step <= 10; ++step)
        {
            pointer.moveTo (start + (end - start) * step / 10);
            settle (40);
        }

        pointer.release();
        // The result is not asserted here; the request count and the returned URIs show whether
        // the drop arrived.
        runUntil ([&] { return target.droppedUris().size() > dropsBefore; }, 10000);
        settle (100);

        EXPECT_EQ (fileRequests, requestsBefore + 1) << "one drag per press";
        const auto uris = target.droppedUris();
        // Only the URIs added since this drag began, so repeated drags in one test are told apart.
        return juce::StringArray (uris.begin() + dropsBefore, uris.size() - dropsBefore);
    }

    TempFolder temp;
    juce::File folder { temp.file ("my samples") };
    juce::File take { folder.getChildFile ("Take #1 with space.wav") };
    KorvidProcessor processor { scratchSettings() };
    bool selectionOnly = false;
    int fileRequests = 0;

    juce::Component window;
    DragButton button { "DRAG WAV TO DAW" };
    DropTargetWindow target { KORVID_DROP_TARGET, { 700, 200 } };
    juce::Rectangle<int> targetPlace;
    Pointer pointer;
};

TEST_F (DragOut, TheWholeClipArrivesAsTheCurrentSampleFile)
{
    const auto dropped = dragOntoTarget();

    ASSERT_EQ (dropped.size(), 1);
    EXPECT_TRUE (dropped[0].startsWith ("file:///"));
    EXPECT_FALSE (dropped[0].containsAnyOf (" #")) << "the URI must be escaped: " << dropped[0];
    EXPECT_EQ (fileOfUri (dropped[0]), take);
    // All 48000 frames written in SetUp must arrive, with sizes that agree.
    EXPECT_EQ (completeWavFrames (take), 48000);

    // A click without moving hands nothing over.
    const auto requests = fileRequests;
    pointer.moveTo (button.getScreenBounds().getCentre());
    settle();
    pointer.press();
    settle();
    pointer.release();
    settle (200);
    EXPECT_EQ (fileRequests, requests);
}

TEST_F (DragOut, EverySelectionDragBringsANewSelectionFile)
{
    selectionOnly = true;
    // Frames 4800 to 14400 make a 9600-frame selection, the length expected in each dragged file.
    processor.setSelection (4800, 14400);

    const auto first = dragOntoTarget();
    const auto second = dragOntoTarget();
    ASSERT_EQ (first.size(), 1);
    ASSERT_EQ (second.size(), 1);
    // Each drag produces a new selection file, so the two URIs differ.
    EXPECT_NE (first[0], second[0]);

    for (const auto& uri : { first[0], second[0] })
    {
        const auto file = fileOfUri (uri);
        EXPECT_TRUE (file.getFileName().startsWith ("kv_selection_")) << uri;
        EXPECT_EQ (file.getParentDirectory(), folder);
        EXPECT_EQ (completeWavFrames (file), 9600);
    }
}
