/*
 * Tests saving a KorvidProcessor's state as JSON text with stateText and applying it with restore.
 * Loop and url apply as soon as restore runs. The sample and its selection are loaded only on the
 * next timerCallback, so every test fires the timer before it checks the clip. makeSample writes a
 * short constant WAV into a temporary folder. stateJson builds a state document by hand, so tests
 * can feed values the processor would never save. A document that is invalid as a whole changes
 * nothing, while one bad url or folder member is dropped on its own.
 */
#include "plugin/KorvidProcessor.h"
#include "support/PluginStates.h"
#include "support/TestFiles.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

using testing_support::TempFolder;
using testing_support::restore;
using testing_support::stateText;
using testing_support::writeWav;

namespace
{
    // Writes frames frames of 48 kHz stereo 16-bit audio with every sample at 0.1, so 48000 frames
    // make a one-second file.
    juce::File makeSample (const TempFolder& folder, const juce::String& name, int frames)
    {
        auto file = folder.file (name);
        writeWav (file, 48000.0, 2, frames, [] (int, juce::int64) { return 0.1f; }, 16);
        return file;
    }

    // schema defaults to 1, which restore accepts, and the tests pass 2 to build a document from
    // an unsupported version. in and out become the clip selection once the timer runs. The other
    // editor values are fixed.
    juce::String stateJson (const juce::String& url, const juce::String& folder, const juce::String& sample,
                            int in, int out, int schema = 1, bool loop = true)
    {
        // juce::JSON::toString quotes and escapes each string. The members appear in the same
        // order the first test requires of saved text.
        return "{\"loop\":" + juce::String (loop ? "true" : "false") + ",\"schema\":" + juce::String (schema)
             + ",\"url\":" + juce::JSON::toString (url) + ",\"folder\":" + juce::JSON::toString (folder)
             + ",\"sample\":" + juce::JSON::toString (sample)
             + ",\"editor\":{\"width\":900,\"height\":700,\"scrollX\":3,\"scrollY\":4,\"waveStart\":10.5,"
               "\"waveLength\":480.25,\"in\":" + juce::String (in) + ",\"out\":" + juce::String (out)
             + ",\"selectionOnly\":true}}";
    }
}

TEST (PluginState, RoundTripRestoresSampleSelectionAndView)
{
    TempFolder folder;
    const auto sample = makeSample (folder, "Kept.wav", 48000);

    KorvidProcessor source { testing_support::scratchSettings() };
    source.setCurrentUrl ("https://example.org/watch");
    source.setSampleFolder (folder.get().getFullPathName());
    ASSERT_TRUE (source.loadSampleFile (sample, true));
    source.setLoop (true);
    EditorState view;
    view.valid = true;
    view.width = 1000; view.height = 800; view.scrollX = 1; view.scrollY = 2;
    view.waveStart = 12.5; view.waveLength = 9600.0; view.in = 100; view.out = 2000; view.selectionOnly = true;
    source.setEditorState (view);

    const auto text = stateText (source);
    // Saving reads state without changing it, so two saves in a row must match.
    EXPECT_EQ (text, stateText (source)) << "saving twice must give identical bytes";

    // Members in their fixed order.
    int last = -1;
    // indexOf returns the first match of each quoted key, and each must come after the previous
    // one. The quotes keep a short key such as in from matching inside a longer name.
    for (auto* key : { "\"loop\"", "\"schema\"", "\"url\"", "\"folder\"", "\"sample\"", "\"editor\"",
                       "\"width\"", "\"height\"", "\"scrollX\"", "\"scrollY\"", "\"waveStart\"",
                       "\"waveLength\"", "\"in\"", "\"out\"", "\"selectionOnly\"" })
    {
        const auto at = text.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }

    KorvidProcessor restored { testing_support::scratchSettings() };
    restore (restored, text);
    EXPECT_TRUE (restored.isLooping());
    EXPECT_TRUE (restored.getSamplePath().isEmpty()) << "the sample waits for the timer";
    EXPECT_EQ (restored.getCurrentUrl(), "https://example.org/watch");

    // The pending sample loads here. The 100 to 2000 selection lies inside the 48000-frame clip,
    // so it is applied unchanged.
    restored.timerCallback();
    EXPECT_EQ (restored.getSamplePath(), sample.getFullPathName());
    EXPECT_EQ (restored.getClip().getLength(), 48000);
    EXPECT_EQ (restored.getClip().selection, (ClipSelection { 100, 2000 }));
    EXPECT_EQ (restored.getSampleFolder(), folder.get().getFullPathName());

    const auto editor = restored.getEditorState();
    EXPECT_TRUE (editor.valid);
    EXPECT_EQ (editor.width, 1000);
    EXPECT_EQ (editor.scrollY, 2);
    EXPECT_EQ (editor.waveStart, 12.5);
    EXPECT_EQ (editor.waveLength, 9600.0);
    EXPECT_TRUE (editor.selectionOnly);
    // The restored processor saves byte-identical text, so no member was lost, altered or
    // reordered.
    EXPECT_EQ (stateText (restored), text);
}

TEST (PluginState, InvalidDocumentsChangeNothing)
{
    TempFolder folder;
    const auto sample = makeSample (folder, "S.wav", 4800);

    // The four documents are rejected for different reasons: a schema 2 object, text that is not
    // JSON, a JSON array instead of an object, and an empty string. The schema 2 document names a
    // real sample, which must still not load.
    for (const auto& text : { stateJson ("https://a.example/", "/tmp", sample.getFullPathName(), 0, 10, 2),
                               juce::String ("not json"), juce::String ("[1,2,3]"), juce::String() })
    {
        KorvidProcessor processor { testing_support::scratchSettings() };
        processor.setCurrentUrl ("https://before.example/");
        const auto before = stateText (processor);

        restore (processor, text);
        processor.timerCallback();
        EXPECT_EQ (stateText (processor), before) << text;
        EXPECT_FALSE (processor.isLooping());
        EXPECT_EQ (processor.getClip().buffer, nullptr);
    }
}

TEST (PluginState, BadMembersAreIgnoredOneByOne)
{
    struct Case { const char* url; const char* folder; const char* expectedUrl; const char* expectedFolder; };
    // A javascript or file url is dropped, and an http url in either letter case is kept. An empty
    // or relative folder is dropped, and an absolute one is kept. A dropped member keeps its
    // earlier value.
    const Case cases[] = {
        { "javascript:alert(1)", "Samples", "https://before.example/", "/before" },
        { "file:///etc/passwd", "", "https://before.example/", "/before" },
        { "HTTP://Upper.example/", "/abs/folder", "HTTP://Upper.example/", "/abs/folder" },
        { "http://plain.example/", "relative/x", "http://plain.example/", "/before" },
    };

    for (const auto& c : cases)
    {
        KorvidProcessor processor { testing_support::scratchSettings() };
        processor.setCurrentUrl ("https://before.example/");
        processor.setSampleFolder ("/before");

        // With an empty sample nothing loads, so only the url, folder, loop and editor members are
        // under test.
        restore (processor, stateJson (c.url, c.folder, "", 0, 0));
        processor.timerCallback();
        EXPECT_EQ (processor.getCurrentUrl(), c.expectedUrl) << c.url;
        EXPECT_EQ (processor.getSampleFolder(), c.expectedFolder) << c.folder;
        // Loop and editor state from the same document apply even when its url or folder is
        // rejected.
        EXPECT_TRUE (processor.isLooping());
        EXPECT_TRUE (processor.getEditorState().valid);
    }
}

TEST (PluginState, SelectionIsClampedAndOrderedEvenWhenTheSampleIsMissing)
{
    TempFolder folder;
    const auto sample = makeSample (folder, "Short.wav", 48000);

    KorvidProcessor processor { testing_support::scratchSettings() };
    // in 5000000 and out 10 are first put in order and then clamped to the 48000-frame clip,
    // giving 10 to 48000.
    restore (processor, stateJson ("https://x.example/", "/f", sample.getFullPathName(), 5000000, 10));
    processor.timerCallback();
    EXPECT_EQ (processor.getClip().selection, (ClipSelection { 10, 48000 }));

    const auto missing = folder.file ("Gone.wav");
    // Gone.wav is never written, so the load fails and the earlier 48000-frame clip stays. The
    // reversed 30 to 20 selection is still put in order and applied to that clip.
    restore (processor, stateJson ("https://x.example/", "/f", missing.getFullPathName(), 30, 20));
    processor.timerCallback();
    EXPECT_EQ (processor.getStatusText(), "Sample missing, unreadable, or longer than 121 seconds: " + missing.getFullPathName());
    EXPECT_EQ (processor.getClip().getLength(), 48000);
    EXPECT_EQ (processor.getClip().selection, (ClipSelection { 20, 30 }));
}

TEST (PluginState, ASecondStateBeforeTheTimerReplacesTheFirst)
{
    TempFolder folder;
    const auto first = makeSample (folder, "First.wav", 4800);
    const auto second = makeSample (folder, "Second.wav", 9600);

    KorvidProcessor processor { testing_support::scratchSettings() };
    restore (processor, stateJson ("https://first.example/", "/first", first.getFullPathName(), 1, 2));
    // restore rejects the javascript url at once, so the first url survives. This document's
    // sample, selection and folder replace the first one's pending values.
    restore (processor, stateJson ("javascript:void(0)", "/second", second.getFullPathName(), 3, 4));
    processor.timerCallback();

    EXPECT_EQ (processor.getSamplePath(), second.getFullPathName());
    EXPECT_EQ (processor.getClip().selection, (ClipSelection { 3, 4 }));
    EXPECT_EQ (processor.getCurrentUrl(), "https://first.example/");
    EXPECT_EQ (processor.getSampleFolder(), "/second");

    // Nothing left pending.
    processor.newBlankClip();
    processor.timerCallback();
    EXPECT_EQ (processor.getClip().buffer, nullptr);
}

TEST (PluginState, AStateWithoutSampleLeavesTheClipAlone)
{
    TempFolder folder;
    const auto sample = makeSample (folder, "Here.wav", 4800);

    KorvidProcessor processor { testing_support::scratchSettings() };
    ASSERT_TRUE (processor.loadSampleFile (sample, true));
    processor.newBlankClip();
    ASSERT_TRUE (processor.loadSampleFile (sample, true));
    // Compared by pointer below, so the clip must keep this exact buffer.
    const auto buffer = processor.getClip().buffer;

    restore (processor, stateJson ("https://x.example/", "/f", "", 1, 2));
    processor.timerCallback();
    EXPECT_EQ (processor.getClip().buffer, buffer);
    // A state without a sample does not apply its 1 to 2 selection either.
    EXPECT_EQ (processor.getClip().selection, (ClipSelection { 0, 0 }));
}
