// A user's whole session with the built standalone app: started as a user
// starts it, driven only through the X server's pointer and keyboard (its test
// extension),
// and judged by what a user sees and keeps: the window, the files on disk and
// the sound in them.

#include "capture/ProcessTree.h"
#include "library/SampleCatalog.h"
#include "library/SampleMetadata.h"
#include "support/CaptureTestFiles.h"
#include "support/CaptureTestProcesses.h"
#include "support/DesktopInput.h"
#include "support/DropTargetWindow.h"
#include "support/EditorTestSupport.h"
#include "support/Eventually.h"
#include "support/LocalWebServer.h"
#include "support/Screenshots.h"
#include "support/TestPointer.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <set>
#include <thread>

using namespace testing_support;

namespace
{
    const juce::File standaloneApp { KORVID_STANDALONE };
    const juce::File dropTargetProgram { KORVID_DROP_TARGET };

    //==============================================================================
    // Small helpers: commands, waits, the process tree, the sound server.

    juce::String output (const juce::StringArray& command, int timeoutMs = 20000)
    {
        juce::ChildProcess child;

        if (! child.start (command, juce::ChildProcess::wantStdOut))
            return {};

        auto text = child.readAllProcessOutput();
        child.waitForProcessToFinish (timeoutMs);
        return text;
    }

    /** eventually(), looking every 50 ms: every look here starts a program or
        reads files, on the cores the app under test needs.
    */
    template <typename Condition>
    bool waitFor (Condition condition, int seconds)
    {
        return eventually (condition, seconds, 50);
    }

    void pause (double seconds)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds ((int) (seconds * 1000)));
    }

    std::set<int> processTree (int root)
    {
        std::set<int> tree;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
            if (const auto pid = entry.getFile().getFileName().getIntValue(); ProcessTree::contains (root, pid))
                tree.insert (pid);

        return tree;
    }

    /** Playback streams on the sound server whose process is in the given set. */
    int streamsOf (const std::set<int>& pids)
    {
        const auto lines = juce::StringArray::fromLines (output ({ "pactl", "list", "sink-inputs" }));
        auto count = 0;

        for (const auto& line : lines)
            if (line.trim().startsWith ("application.process.id"))
                if (pids.count (line.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false).getIntValue()) != 0)
                    ++count;

        return count;
    }

    struct Wav
    {
        double sampleRate = 0;
        int channels = 0;
        int bits = 0;
        juce::int64 frames = 0;
    };

    Wav readWav (const juce::File& file)
    {
        juce::WavAudioFormat format;
        Wav wav;

        if (auto reader = std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true)))
        {
            wav.sampleRate = reader->sampleRate;
            wav.channels = (int) reader->numChannels;
            wav.bits = (int) reader->bitsPerSample;
            wav.frames = reader->lengthInSamples;
        }

        return wav;
    }

    juce::Array<juce::File> finishedWavs (const juce::File& folder)
    {
        juce::Array<juce::File> wavs;

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.wav"))
            if (! f.getFileName().endsWith (".partial.wav"))
                wavs.add (f);

        return wavs;
    }

    int countOfKind (const juce::File& folder, const juce::String& kind)
    {
        auto count = 0;

        for (const auto& wav : finishedWavs (folder))
            if (sidecarFileFor (wav).existsAsFile() && readSampleMetadata (wav).kind == kind)
                ++count;

        return count;
    }

    /** A top-level window's place and size on the screen, as xdotool reports them. */
    juce::Rectangle<int> windowGeometry (const juce::String& window)
    {
        const auto geometry = juce::StringArray::fromLines (output ({ "xdotool", "getwindowgeometry", "--shell", window }));
        const auto value = [&geometry] (const char* key)
        {
            for (const auto& line : geometry)
                if (line.startsWith (juce::String (key) + "="))
                    return line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
            return 0;
        };

        return { value ("X"), value ("Y"), value ("WIDTH"), value ("HEIGHT") };
    }

    //==============================================================================
    /** The standalone app as a user runs it: its process, its window and the
        editor inside it. Points are given in the editor's workspace, the
        scrolling area below the menu bar, as the layout places its controls.
    */
    class RunningApp
    {
    public:
        RunningApp (const juce::File& executable, const juce::File& home, const std::vector<std::string>& extraEnvironment = {})
        {
            // A home of its own: a fresh settings folder, as on a first start.
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
            ::setenv ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);
            process = std::make_unique<SpawnedProcess> (std::vector<std::string> { executable.getFullPathName().toStdString() }, extraEnvironment);
        }

        int pid() const   { return process->pid(); }

        bool waitForWindow()
        {
            return waitFor ([this]
            {
                const auto ids = juce::StringArray::fromLines (output ({ "xdotool", "search", "--onlyvisible", "--pid", juce::String (pid()), "--name", "korvid" }).trim());

                for (const auto& id : ids)
                {
                    // The editor is the large window; the standalone wrapper adds its
                    // title bar above and a thin border around it.
                    if (const auto geometry = windowGeometry (id); geometry.getWidth() >= 640 && geometry.getHeight() >= 440)
                    {
                        window = id;
                        frame = geometry;
                        return true;
                    }
                }

                return false;
            }, 60);
        }

        /** The editor's top left on the screen, for an editor of the given size. */
        void placeEditor (int editorWidth, int editorHeight)
        {
            const auto border = (frame.getWidth() - editorWidth) / 2;
            editor = { frame.getX() + border, frame.getBottom() - border - editorHeight };
        }

        juce::Point<int> inEditor (int x, int y) const       { return editor + juce::Point<int> (x, y); }
        juce::Point<int> inWorkspace (int x, int y) const    { return inEditor (16 + x, 104 + y); }
        juce::Rectangle<int> inWorkspace (juce::Rectangle<int> r) const   { return r + inWorkspace (0, 0); }
        juce::Point<int> closeButton() const                 { return { frame.getRight() - 14, frame.getY() + 13 }; }

        std::set<int> tree() const   { return processTree (pid()); }

        /** The browser's processes: the app's tree without the app, whose own
            output (the standalone's audio device) is a stream of its own.
        */
        std::set<int> browserTree() const
        {
            auto pids = tree();
            pids.erase (pid());
            return pids;
        }

        std::unique_ptr<SpawnedProcess> process;
        juce::String window;
        juce::Rectangle<int> frame;
        juce::Point<int> editor;
    };

    Pointer& pointer()
    {
        static Pointer testDisplayPointer;
        return testDisplayPointer;
    }

    void moveTo (juce::Point<int> p)   { pointer().moveTo (p); pause (0.05); }

    void click (juce::Point<int> p)
    {
        moveTo (p);
        pause (0.15);
        pointer().press();
        pointer().release();
        pause (0.2);
    }

    /** A press, a movement in steps as a hand makes it, and a release. */
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        moveTo (from);
        pause (0.15);
        pointer().press();

        for (int step = 1; step <= 10; ++step)
        {
            moveTo (from + (to - from) * step / 10);
            pause (0.03);
        }

        pause (0.15);
        pointer().release();
        pause (0.2);
    }

    /** The whole test screen. */
    void screenshot (const juce::String& name)
    {
        saveScreenshot (grabScreen (juce::Desktop::getInstance().getDisplays().getTotalBounds (false)), "journey/" + name);
    }

    /** The text a user reads in a part of the screen (read from a 3x enlargement). */
    juce::String readScreen (juce::Rectangle<int> area)
    {
        return readText (grabScreen (area).rescaled (area.getWidth() * 3, area.getHeight() * 3, juce::Graphics::highResamplingQuality));
    }

    //==============================================================================
    // The places the layout gives controls at the start size (1120 x 860 on the
    // 1600 x 1000 test screen) with the browser pane at its 220 pixels.
    constexpr int editorWidth = 1120, editorHeight = 860;

    struct Places
    {
        static juce::Point<int> addressBar()     { return { 500, 25 }; }
        static juce::Point<int> recordButton()   { return { 92, 327 }; }
        static juce::Point<int> stopRecord()     { return { 216, 327 }; }
        static juce::Point<int> dragButton()     { return { 975, 456 }; }
        static juce::Point<int> selectionOnly()  { return { 900, 487 }; }

        static juce::Rectangle<int> messageLine()  { return { 8, 284, 1064, 24 }; }
        static juce::Rectangle<int> statusLine()   { return { 480, 308, 452, 38 }; }
        static juce::Rectangle<int> sampleLine()   { return { 8, 346, 1064, 30 }; }
        static juce::Rectangle<int> folderLine()   { return { 8, 690, 870, 26 }; }

        /** The waveform's drawing area, within its own margins. */
        static juce::Rectangle<int> waveform()   { return { 10, 440, 866, 248 }; }

        static juce::Point<int> waveformAt (double proportion, double height = 0.4)
        {
            const auto area = waveform().reduced (1, 0);
            return { area.getX() + juce::roundToInt (proportion * (area.getWidth() - 1)),
                     area.getY() + juce::roundToInt (height * area.getHeight()) };
        }
    };

    //==============================================================================
    class UserJourney : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (standaloneApp.existsAsFile()) << standaloneApp.getFullPathName();
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_TRUE (samples.createDirectory());

            // The tone is made in the page (an oscillator), so nothing of it is
            // fetched while it plays: a media file streamed from the test server
            // ran dry on a loaded machine and went quiet mid-take.
            server.page ("/tone.html",
                         "<!doctype html><html><head><title>Journey Tone Page</title></head>"
                         "<body style='background:#203040;color:white'><h1>Journey tone</h1><script>"
                         "const context = new AudioContext ({ sampleRate: 48000 });"
                         "const tone = context.createOscillator(); const level = context.createGain();"
                         "tone.frequency.value = 1000; level.gain.value = 0.5;"
                         "tone.connect (level).connect (context.destination); tone.start();"
                         "context.resume();"
                         "</script></body></html>");
            server.page ("/home.html", "<!doctype html><html><head><title>Home</title></head><body>home</body></html>");

            writeSettings (server.url ("/home.html"));
        }

        void writeSettings (const juce::String& homepage)
        {
            auto settingsFile = home.getChildFile (".config/vorquist/korvid/settings.json");
            settingsFile.getParentDirectory().createDirectory();

            auto* document = new juce::DynamicObject();
            document->setProperty ("schemaVersion", 1);
            document->setProperty ("homepage", homepage);
            document->setProperty ("searchProvider", "google");
            document->setProperty ("restoreLastPage", false);
            document->setProperty ("browserHeight", 220);
            document->setProperty ("recordingsFolder", samples.getFullPathName());
            document->setProperty ("bookmarks", juce::Array<juce::var>());
            ASSERT_TRUE (settingsFile.replaceWithText (juce::JSON::toString (juce::var (document))));
        }

        juce::TemporaryFile scratch;
        juce::File folder { scratch.getFile() };
        juce::File home { folder.getChildFile ("home") };
        juce::File samples { folder.getChildFile ("samples") };
        LocalWebServer server;
    };

    TEST_F (UserJourney, RecordEditFindAndDragOutASample)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();

        // 1. The app starts with a fresh settings folder and shows its window.
        RunningApp app (standaloneApp, home);
        ASSERT_TRUE (app.waitForWindow()) << "no window";
        app.placeEditor (editorWidth, editorHeight);
        ASSERT_TRUE (waitFor ([&] { return readScreen (app.inWorkspace (Places::messageLine())).contains ("ready"); }, 60))
            << readScreen (app.inWorkspace (Places::messageLine()));
        screenshot ("1-started");

        // 2. The address of the tone page, typed and sent with Return.
        click (app.inWorkspace (Places::addressBar().x, Places::addressBar().y));
        desktop::pressKeys ("ctrl+a");
        desktop::typeText (server.url ("/tone.html"));
        desktop::pressKeys ("Return");

        ASSERT_TRUE (waitFor ([&] { return streamsOf (app.browserTree()) > 0; }, 60)) << "the page's tone never reached the sound server";
        screenshot ("2-page-playing");

        // A sound from elsewhere on the machine, which no take may hold.
        auto otherTone = juce::File::createTempFile (".wav");
        writeStereo16 (otherTone, sineFrames (440.0, 60.0, 0.5));
        auto otherPlayer = startPlayer (otherTone, 200);

        // 3. RECORD, about three seconds, RECORD again to pause: the take is filed.
        pause (1.0);
        click (app.inWorkspace (Places::recordButton().x, Places::recordButton().y));
        pause (3.0);
        click (app.inWorkspace (Places::recordButton().x, Places::recordButton().y));
        ASSERT_TRUE (waitFor ([&] { return countOfKind (samples, "Recording") == 1; }, 30)) << "the paused take was not filed";
        pause (1.0);
        screenshot ("3-paused");

        const auto firstTake = finishedWavs (samples)[0];
        const auto firstTakeFrames = readWav (firstTake).frames;
        EXPECT_NEAR ((double) firstTakeFrames / 48000.0, 3.0, 1.0);

        // 4. The middle second dragged across and deleted; resumed for about two
        //    seconds, then STOP REC.
        const auto takeSeconds = (double) firstTakeFrames / 48000.0;
        drag (app.inWorkspace (Places::waveformAt ((takeSeconds / 2 - 0.5) / takeSeconds).x, Places::waveformAt (0).y),
              app.inWorkspace (Places::waveformAt ((takeSeconds / 2 + 0.5) / takeSeconds).x, Places::waveformAt (0).y));
        desktop::pressKeys ("Delete");
        ASSERT_TRUE (waitFor ([&] { return countOfKind (samples, "Edit") == 1; }, 20)) << "Delete wrote no edit";
        screenshot ("4-deleted");

        click (app.inWorkspace (Places::recordButton().x, Places::recordButton().y));
        // A busy machine may take a second or more to start the capture: the
        // two seconds count from when the window says it records (a STOP REC
        // sent before left a take of a few frames, or none).
        ASSERT_TRUE (waitFor ([&] { return readScreen (app.inWorkspace (Places::statusLine())).contains ("Recording this browser"); }, 30))
            << readScreen (app.inWorkspace (Places::statusLine()));
        pause (2.0);
        click (app.inWorkspace (Places::stopRecord().x, Places::stopRecord().y));
        ASSERT_TRUE (waitFor ([&] { return countOfKind (samples, "Recording") == 2 && countOfKind (samples, "Edit") == 2; }, 30))
            << "the resumed take was not filed into the clip";
        otherPlayer.reset();
        screenshot ("4-stopped");

        // 5. Undo and redo from the keyboard, once the waveform has focus; then the
        //    library finds the takes by the page's title and opens one.
        click (app.inWorkspace (Places::waveformAt (0.9).x, Places::waveformAt (0.9).y));
        desktop::pressKeys ("ctrl+z");
        ASSERT_TRUE (waitFor ([&] { return countOfKind (samples, "Edit") == 3; }, 20)) << "Ctrl+Z wrote no file";
        desktop::pressKeys ("ctrl+y");
        ASSERT_TRUE (waitFor ([&] { return countOfKind (samples, "Edit") == 4; }, 20)) << "Ctrl+Y wrote no file";
        screenshot ("5-undo-redo");

        // The menu is a window of its own: its item is clicked once it shows.
        const auto windowsShown = [&] { return juce::StringArray::fromLines (output ({ "xdotool", "search", "--onlyvisible", "--pid",
                                                                                       juce::String (app.pid()), "" }).trim()).size(); };
        const auto windowsBeforeMenu = windowsShown();
        click (app.inEditor (325, 81));   // the menu bar's "Library"
        ASSERT_TRUE (waitFor ([&] { return windowsShown() > windowsBeforeMenu; }, 20)) << "the Library menu did not open";
        click (app.inEditor (365, 110));  // its one item, "Browse samples..."
        juce::String library;
        ASSERT_TRUE (waitFor ([&] { library = output ({ "xdotool", "search", "--onlyvisible", "--name", "korvid sample library" }).trim();
                                    return library.isNotEmpty(); }, 20)) << "no library window";
        pause (1.0);
        const auto libraryWindow = library.upToFirstOccurrenceOf ("\n", false, false);
        const auto libraryPlace = windowGeometry (libraryWindow).getPosition();

        click (libraryPlace + juce::Point<int> (268, 59));   // the search field
        desktop::typeText ("Journey Tone");
        const auto listed = [&] { return readScreen ({ libraryPlace.x, libraryPlace.y + 90, 700, 300 }); };
        EXPECT_TRUE (waitFor ([&] { const auto text = listed(); return text.contains ("Recording") && text.contains ("Edit"); }, 20)) << listed();
        screenshot ("5-library");

        // The oldest row, the first take, opened with a double click. It is the
        // last row, below the fold once the list holds more than it shows, so
        // the list is scrolled to its end first.
        const auto rows = countOfKind (samples, "Recording") + countOfKind (samples, "Edit");
        const auto listTop = 167, listBottom = 426, rowHeight = 48;
        moveTo (libraryPlace + juce::Point<int> (300, listTop + rowHeight));
        pause (0.2);

        for (int step = 0; step < 10; ++step)
            output ({ "xdotool", "click", "5" });

        pause (0.5);
        moveTo (libraryPlace + juce::Point<int> (84, std::min (listTop + rowHeight * rows, listBottom) - rowHeight / 2));
        pause (0.2);
        pointer().doubleClick();
        pause (1.0);

        // Escape closes the library window once it has the keyboard again.
        const auto libraryOpen = [] { return output ({ "xdotool", "search", "--onlyvisible", "--name", "korvid sample library" }).trim().isNotEmpty(); };

        for (int attempt = 0; attempt < 5 && libraryOpen(); ++attempt)
        {
            output ({ "xdotool", "windowactivate", libraryWindow });
            pause (0.5);
            desktop::pressKeys ("Escape");
            waitFor ([&] { return ! libraryOpen(); }, 3);
        }

        ASSERT_FALSE (libraryOpen()) << "the library window did not close";
        EXPECT_TRUE (waitFor ([&] { const auto line = readScreen (app.inWorkspace (Places::sampleLine()));
                                    return line.contains (firstTake.getFileNameWithoutExtension().substring (0, 20)) && ! line.contains ("_edit_"); }, 20))
            << readScreen (app.inWorkspace (Places::sampleLine()));
        screenshot ("5-opened-from-library");

        // 6. "Export selection only", a region, and the drag button dragged onto a
        //    drop target: it receives a new selection file.
        DropTargetWindow target (dropTargetProgram.getFullPathName(), { 1250, 120 });
        const auto targetPlace = target.waitUntilShown();
        ASSERT_FALSE (targetPlace.isEmpty()) << "no drop target";

        click (app.inWorkspace (Places::selectionOnly().x, Places::selectionOnly().y));
        drag (app.inWorkspace (Places::waveformAt (0.2).x, Places::waveformAt (0.2).y),
              app.inWorkspace (Places::waveformAt (0.6).x, Places::waveformAt (0.6).y));
        drag (app.inWorkspace (Places::dragButton().x, Places::dragButton().y), targetPlace.getCentre());
        ASSERT_TRUE (waitFor ([&] { return target.droppedUris().size() > 0; }, 20)) << "nothing was dropped";
        screenshot ("6-dragged");

        const auto droppedFile = juce::URL (target.droppedUris()[0]).getLocalFile();
        EXPECT_TRUE (droppedFile.getFileName().startsWith ("kv_selection_")) << droppedFile.getFullPathName();
        EXPECT_TRUE (droppedFile.existsAsFile());
        EXPECT_GT (readWav (droppedFile).frames, 0);

        // 7. The window's close button: the app and everything it started end.
        const auto tree = app.tree();
        EXPECT_GE (tree.size(), 3u) << "the browser helper and its web processes";
        click (app.closeButton());
        ASSERT_TRUE (waitFor ([&] { return ! processRuns (app.pid()); }, 60)) << "the app did not exit";
        app.process->wait();
        EXPECT_TRUE (waitFor ([&] { return std::none_of (tree.begin(), tree.end(), processRuns); }, 15)) << "processes left behind";

        const auto journeySeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        std::cout << "journey took " << journeySeconds << " s" << std::endl;

        // What the user keeps: complete 48 kHz stereo files with their sidecars,
        // all in the catalog; the takes hold the page's tone and nothing else.
        const auto wavs = finishedWavs (samples);
        const auto catalog = searchCatalog (samples, "", "", 0, false);
        EXPECT_TRUE (catalog.error.isEmpty()) << catalog.error;
        EXPECT_EQ (catalog.entries.size(), (size_t) wavs.size());

        for (const auto& wav : wavs)
        {
            SCOPED_TRACE (wav.getFileName());
            const auto audio = readWav (wav);
            EXPECT_EQ (audio.sampleRate, 48000.0);
            EXPECT_EQ (audio.channels, 2);
            // Complete: every frame the header promises is in the file, behind a header of its own.
            const auto dataBytes = audio.frames * audio.channels * audio.bits / 8;
            EXPECT_GT (audio.frames, 0);
            EXPECT_GE (wav.getSize(), dataBytes + 44);
            EXPECT_LT (wav.getSize(), dataBytes + 256);

            const auto metadata = readSampleMetadata (wav);
            ASSERT_TRUE (sidecarFileFor (wav).existsAsFile());
            ASSERT_TRUE (metadata.sources.isArray());
            ASSERT_GE (metadata.sources.size(), 1);
            EXPECT_EQ (metadata.sources[0]["url"].toString(), server.url ("/tone.html"));
            EXPECT_EQ (metadata.sources[0]["title"].toString(), "Journey Tone Page");

            if (metadata.kind != "Recording")
                EXPECT_TRUE (juce::File (metadata.parent).existsAsFile()) << metadata.parent;

            if (metadata.kind == "Recording")
            {
                // The tone's level in quarter seconds: a take may join the page's
                // playback anywhere, so its phase is not continuous across takes.
                juce::StringArray levels;
                auto loud = 0;

                const auto take = readCaptureFile (wav);

                for (std::int64_t start = 0; start + 12000 <= take.numFrames(); start += 12000)
                {
                    const auto level = toneLevel (take.samples, start, 12000, 1000.0);
                    levels.add (juce::String (level, 2));
                    loud += level > 0.3 ? 1 : 0;
                }

                std::cout << wav.getFileName() << ": 1 kHz by quarter second " << levels.joinIntoString (" ") << std::endl;

                // Every quarter second carries the page's tone: a gap, a lost block
                // or a silent take shows as a quiet window.
                EXPECT_GE (loud * 4, levels.size() * 3) << levels.joinIntoString (" ");
                EXPECT_LT (toneLevel (take.samples, 0, take.numFrames(), 440.0), 1.0e-3);
            }
        }

        // The state the app kept on closing names the last clip and its folder,
        // and a second start shows them.
        juce::String keptState;

        for (const auto& f : home.findChildFiles (juce::File::findFiles, true, "*.settings"))
        {
            juce::MemoryBlock state;

            if (auto xml = juce::parseXML (f))
                for (auto* value : xml->getChildIterator())
                    if (value->getStringAttribute ("name") == "filterState" && state.fromBase64Encoding (value->getStringAttribute ("val")))
                        keptState = state.toString();
        }

        const auto kept = juce::JSON::parse (keptState);
        const juce::File lastSample (kept["sample"].toString());
        EXPECT_TRUE (lastSample.existsAsFile()) << keptState;
        EXPECT_EQ (kept["folder"].toString(), samples.getFullPathName());

        RunningApp again (standaloneApp, home);
        ASSERT_TRUE (again.waitForWindow());
        again.placeEditor (editorWidth, editorHeight);
        EXPECT_TRUE (waitFor ([&] { return readScreen (again.inWorkspace (Places::sampleLine())).contains (lastSample.getFileNameWithoutExtension().substring (0, 12)); }, 30))
            << readScreen (again.inWorkspace (Places::sampleLine()));
        // At this size the folder line lies half below the visible workspace,
        // where no reading is sure: the wheel brings it up into full view.
        // Notches sent while a busy machine is still placing and laying out the
        // new window may leave the line where it was (it stayed half hidden for
        // 30 s once), so the wheel turns until the line reads whole.
        moveTo (again.inWorkspace (Places::folderLine().getCentreX(), Places::folderLine().getY() + 4));
        const auto folderArea = again.inWorkspace (Places::folderLine().withTop (Places::folderLine().getY() - 200));
        EXPECT_TRUE (waitFor ([&]
        {
            pointer().press (5);
            pointer().release (5);
            return readScreen (folderArea).contains (samples.getFileName());
        }, 30)) << readScreen (folderArea);
        screenshot ("7-second-start");
        again.process->kill (SIGTERM);
        again.process->wait();
    }

    TEST_F (UserJourney, WithoutTheBrowserHelperTheAppStartsAndSaysWhy)
    {
        // The app alone, without the helper program that is installed beside it.
        const auto lonely = folder.getChildFile ("lonely").getChildFile ("korvid");
        ASSERT_TRUE (lonely.getParentDirectory().createDirectory());
        ASSERT_TRUE (standaloneApp.copyFileTo (lonely));
        ASSERT_TRUE (lonely.setExecutePermission (true));

        RunningApp app (lonely, home);
        ASSERT_TRUE (app.waitForWindow());
        app.placeEditor (editorWidth, editorHeight);
        EXPECT_TRUE (waitFor ([&] { return readScreen (app.inWorkspace (Places::messageLine())).contains ("Could not start WebKitGTK"); }, 30))
            << readScreen (app.inWorkspace (Places::messageLine()));
        screenshot ("no-helper");
        EXPECT_TRUE (processRuns (app.pid()));
        app.process->kill (SIGTERM);
        app.process->wait();
    }

    TEST_F (UserJourney, WithoutASoundServerRecordingSaysWhyAndWritesNothing)
    {
        writeSettings (server.url ("/tone.html"));
        RunningApp app (standaloneApp, home, { "PULSE_SERVER=unix:" + folder.getChildFile ("no-server").getFullPathName().toStdString() });
        ASSERT_TRUE (app.waitForWindow());
        app.placeEditor (editorWidth, editorHeight);
        ASSERT_TRUE (waitFor ([&] { return readScreen (app.inWorkspace (Places::messageLine())).contains ("ready"); }, 60))
            << readScreen (app.inWorkspace (Places::messageLine()));
        pause (1.0);

        click (app.inWorkspace (Places::recordButton().x, Places::recordButton().y));
        EXPECT_TRUE (waitFor ([&] { return readScreen (app.inWorkspace (Places::statusLine())).contains ("PulseAudio or PipeWire"); }, 30))
            << readScreen (app.inWorkspace (Places::statusLine()));
        screenshot ("no-sound-server");
        EXPECT_TRUE (processRuns (app.pid()));
        EXPECT_TRUE (finishedWavs (samples).isEmpty());
        app.process->kill (SIGTERM);
        app.process->wait();
    }
}
