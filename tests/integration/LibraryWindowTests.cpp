#include "library/AnalysisStore.h"
#include "library/BackgroundAnalysis.h"
#include "core/FileDrag.h"
#include "library/AuditionLevel.h"
#include "library/LibraryPanel.h"
#include "plugin/KorvidProcessor.h"
#include "support/BrowserTestSupport.h"
#include "support/DesktopInput.h"
#include "support/DropTargetWindow.h"
#include "support/SoundOutput.h"
#include "support/TestSettings.h"
#include "support/RawCatalog.h"
#include "support/TestPointer.h"
#include "support/PlantedSounds.h"
#include "support/Screenshots.h"
#include "support/SyntheticSounds.h"
#include "support/TestFiles.h"

#include <ctime>
#include <X11/keysym.h>
#include <sqlite3.h>
#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    constexpr const char* windowTitle = "korvid sample library";

    juce::var sourceList (std::initializer_list<std::pair<const char*, const char*>> titlesAndUrls)
    {
        juce::Array<juce::var> sources;

        for (const auto& [title, url] : titlesAndUrls)
        {
            auto source = std::make_unique<juce::DynamicObject>();
            source->setProperty ("url", url);
            source->setProperty ("title", title);
            source->setProperty ("capturedAt", "2026-01-01T00:00:00.000Z");
            sources.add (juce::var (source.release()));
        }

        return sources;
    }

    /** Rows are listed newest first: a higher number is newer. */
    SampleMetadata row (const juce::File& folder, int number, const juce::String& title,
                        const juce::String& kind = "Recording", juce::var sources = juce::Array<juce::var>())
    {
        const auto created = juce::String::formatted ("2026-01-01T%02d:%02d:00.000+00:00", number / 60, number % 60);
        return { folder.getChildFile (title + ".wav").getFullPathName(), title, kind, {}, created, 2.5, sources };
    }

    /** Every text the status label shows, with the time it appeared. */
    struct StatusTexts : juce::Label::Listener
    {
        void labelTextChanged (juce::Label* label) override
        {
            texts.add (label->getText());
            times.add (juce::Time::getMillisecondCounterHiRes());
        }

        void clear()  { texts.clear(); times.clear(); }

        juce::StringArray texts;
        juce::Array<double> times;
    };

    /** The open library window; a closed one is hidden until it is deleted. */
    juce::DialogWindow* findLibraryWindow()
    {
        auto* window = dynamic_cast<juce::DialogWindow*> (desktop::findWindow (windowTitle));
        return window != nullptr && window->isVisible() ? window : nullptr;
    }

    /** The visible desktop window that is neither the library window nor a tooltip: an open menu. */
    juce::Component* findOpenMenu()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = desktop.getNumComponents(); --i >= 0;)
        {
            auto* component = desktop.getComponent (i);

            if (component->isVisible() && component->getName() != windowTitle && component->getNumChildComponents() > 0)
                return component;
        }

        return nullptr;
    }
}

class LibraryWindow : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (auto* stillOpen = findLibraryWindow())
            stillOpen->closeButtonPressed();

        runUntil ([] { return findLibraryWindow() == nullptr; });
        desktop::settle (50);
    }

    void fill (const std::vector<SampleMetadata>& rows)
    {
        for (const auto& r : rows)
            ASSERT_TRUE (upsertSample (temp.get(), r).isEmpty());
    }

    void fillNumbered (int count)
    {
        std::vector<SampleMetadata> rows;

        for (int i = 0; i < count; ++i)
            rows.push_back (row (temp.get(), i, "Take " + juce::String (i).paddedLeft ('0', 3)));

        fill (rows);
    }

    /** Opens the window as the editor's menu does; the message loop has not run yet. */
    void open()
    {
        openLibraryWindow (temp.get(),
                           [this] (const juce::File& file) { opened.push_back (file); },
                           [this] (const juce::String& url) { openedUrls.add (url); },
                           audition);
        window = findLibraryWindow();
        ASSERT_NE (window, nullptr);
        panel = dynamic_cast<LibraryPanel*> (window->getContentComponent());
        ASSERT_NE (panel, nullptr);
        status().addListener (&statusTexts);
    }

    void openAndWaitFor (const juce::String& statusText)
    {
        open();
        ASSERT_TRUE (waitForStatus (statusText)) << status().getText();
    }

    bool waitForStatus (const juce::String& text)
    {
        return runUntil ([this, text] { return status().getText() == text; });
    }

    template <typename ComponentType>
    ComponentType& child (const juce::String& id)
    {
        auto* found = dynamic_cast<ComponentType*> (panel->findChildWithID (id));
        jassert (found != nullptr);
        return *found;
    }

    juce::Label& status()           { return child<juce::Label> ("library-status"); }
    std::function<juce::String()> statusText()   { return [this] { return status().getText(); }; }
    std::function<juce::String()> detailsText()  { return [this] { return details().getText(); }; }
    juce::TextEditor& details()     { return child<juce::TextEditor> ("library-details"); }
    juce::ListBox& list()           { return child<juce::ListBox> ("library-list"); }

    juce::Button& button (const juce::String& text)
    {
        for (auto* c : panel->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == text)
                return *b;

        ADD_FAILURE() << "no button " << text;
        return *dynamic_cast<juce::Button*> (panel->getChildren().getFirst());
    }

    void clickAt (juce::Component& component, juce::Point<int> local, int clicks = 1, int hoverMs = 0)
    {
        // The press goes out once the component has heard the pointer arrive;
        // the pointer keeps moving, as a window mapped under a still pointer may
        // not hear of it.
        int step = 0;
        ASSERT_TRUE (runUntil ([&]
        {
            input.moveTo (component.localPointToGlobal (local + juce::Point<int> (step++ % 2, 0)));
            desktop::settle (20);
            return component.isMouseOver (true);
        }, 10000));

        desktop::settle (hoverMs);

        // A hand holds the button for a moment; a menu only takes a click
        // whose press it has seen.
        for (int i = 0; i < clicks; ++i)
        {
            input.press();
            desktop::settle (40);
            input.release();
            desktop::settle (20);
        }

        desktop::settle (60);
    }

    void pressKey (unsigned long keySym)
    {
        input.holdKey (keySym);
        input.releaseKey (keySym);
    }

    void click (juce::Component& component)     { clickAt (component, component.getLocalBounds().getCentre()); }

    // A menu highlights the item under the pointer on a timer of its own.
    void clickMenuItem (juce::Component& item)  { clickAt (item, item.getLocalBounds().getCentre(), 1, 150); }

    void clickRow (int row, int clicks = 1)
    {
        auto& listBox = list();
        clickAt (listBox, listBox.getRowPosition (row, true).getCentre(), clicks);
    }

    /** Types lower-case letters and digits, whose key symbols are their own
        codes; returns when the last key reached the display.
    */
    double typeText (const juce::String& text, int pauseMs = 40)
    {
        auto lastKey = 0.0;

        for (auto character : text)
        {
            pressKey (static_cast<unsigned long> (character));
            lastKey = juce::Time::getMillisecondCounterHiRes();
            desktop::settle (pauseMs);
        }

        return lastKey;
    }

    double typeKey (char character)    { return typeText (juce::String::charToString (character), 0); }

    /** Clicks the component until a menu opens, and returns the menu. The
        first click on a window that the window manager has not yet focused
        may only focus it.
    */
    juce::Component* openMenuWith (juce::Component& component)
    {
        juce::Component* menu = nullptr;

        for (int attempt = 0; attempt < 5 && menu == nullptr; ++attempt)
        {
            click (component);
            runUntil ([&menu] { return (menu = findOpenMenu()) != nullptr; }, 3000);
        }

        desktop::settle (100);
        return menu;
    }

    /** Opens a combo box's menu with the mouse and picks the item at the index. */
    void choose (const juce::String& comboId, int itemIndex)
    {
        auto* menu = openMenuWith (child<juce::ComboBox> (comboId));
        ASSERT_NE (menu, nullptr);
        auto* item = menu->getChildComponent (itemIndex);
        ASSERT_NE (item, nullptr);
        clickMenuItem (*item);
    }

    juce::StringArray titlesShown() const
    {
        juce::StringArray titles;

        for (const auto& entry : panel->getEntries())
            titles.add (entry.title);

        return titles;
    }

    void screenshot (const juce::String& name)
    {
        desktop::settle (100);
        saveScreenshot (renderInSoftware (*window), name);
    }

    TempFolder temp;
    Pointer input;
    std::shared_ptr<AuditionVoice> audition;
    juce::DialogWindow* window = nullptr;
    LibraryPanel* panel = nullptr;
    StatusTexts statusTexts;
    std::vector<juce::File> opened;
    juce::StringArray openedUrls;
};

//==============================================================================
TEST_F (LibraryWindow, OpensAsTheLibraryAndClosesWithEscape)
{
    open();

    // Until the first result arrives, paging stays as it was built and indexing waits.
    EXPECT_EQ (status().getText(), "Searching...");
    EXPECT_TRUE (button ("Previous").isEnabled());
    EXPECT_TRUE (button ("Next").isEnabled());
    EXPECT_FALSE (button ("Index existing WAVs").isEnabled());

    for (auto* text : { "Open in editor", "Open source page...", "Show WAV" })
        EXPECT_FALSE (button (text).isEnabled()) << text;

    EXPECT_EQ (panel->getWidth(), 850);
    EXPECT_EQ (panel->getHeight(), 620);
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isResizable());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff111817));
    EXPECT_EQ (child<juce::Label> ("library-folder").getText(), "Sample folder: " + temp.get().getFullPathName());
    EXPECT_EQ (child<juce::TextEditor> ("library-search").getTextToShowWhenEmpty(), "Search titles, filenames or source URLs");

    ASSERT_TRUE (waitForStatus ("Page 1 | 0 samples"));
    EXPECT_FALSE (button ("Previous").isEnabled());
    EXPECT_FALSE (button ("Next").isEnabled());
    EXPECT_TRUE (button ("Index existing WAVs").isEnabled());
    EXPECT_TRUE (temp.file (SampleCatalog::databaseFileName).existsAsFile());
    screenshot ("library-empty");

    // Escape closes the window even while the search field has the keyboard.
    click (child<juce::TextEditor> ("library-search"));
    pressKey (XK_Escape);
    EXPECT_TRUE (runUntil ([] { return findLibraryWindow() == nullptr; }));
}

TEST_F (LibraryWindow, PreviousAndNextFollowThePages)
{
    fillNumbered (250);
    openAndWaitFor ("Page 1 | 100 samples | more available");
    EXPECT_FALSE (button ("Previous").isEnabled());
    EXPECT_TRUE (button ("Next").isEnabled());
    EXPECT_EQ (titlesShown()[0], "Take 249");
    screenshot ("library-page1");

    click (button ("Next"));
    ASSERT_TRUE (waitForStatus ("Page 2 | 100 samples | more available"));
    EXPECT_TRUE (button ("Previous").isEnabled());
    EXPECT_TRUE (button ("Next").isEnabled());
    EXPECT_EQ (titlesShown()[0], "Take 149");

    // A take filed meanwhile goes to the top of the first page: Next carries
    // on after the last row shown instead of showing that row again.
    fill ({ row (temp.get(), 900, "Take filed meanwhile") });
    click (button ("Next"));
    ASSERT_TRUE (waitForStatus ("Page 3 | 50 samples"));
    EXPECT_TRUE (button ("Previous").isEnabled());
    EXPECT_FALSE (button ("Next").isEnabled());
    EXPECT_EQ (titlesShown()[0], "Take 049");
    EXPECT_EQ (titlesShown()[49], "Take 000");

    click (button ("Previous"));
    EXPECT_TRUE (waitForStatus ("Page 2 | 100 samples | more available"));
    EXPECT_EQ (titlesShown()[0], "Take 149");
}

TEST_F (LibraryWindow, TypingSearchesOnceAfterAPauseFromTheFirstPage)
{
    fillNumbered (250);
    fill ({ row (temp.get(), 100, "Zebra crossing", "Edit", sourceList ({ { "Street", "https://zoo.example/zebra" } })) });
    openAndWaitFor ("Page 1 | 100 samples | more available");
    click (button ("Next"));
    ASSERT_TRUE (waitForStatus ("Page 2 | 100 samples | more available"));

    click (child<juce::TextEditor> ("library-search"));
    ASSERT_TRUE (runUntil ([this] { return child<juce::TextEditor> ("library-search").hasKeyboardFocus (true); }));
    statusTexts.clear();
    const auto lastKey = typeText ("zeb");

    ASSERT_TRUE (waitForStatus ("Page 1 | 1 samples"));
    EXPECT_EQ (statusTexts.texts, (juce::StringArray { "Searching...", "Page 1 | 1 samples" }));
    EXPECT_GE (statusTexts.times[0] - lastKey, 240.0);
    EXPECT_EQ (titlesShown(), juce::StringArray { "Zebra crossing" });
    EXPECT_FALSE (button ("Previous").isEnabled());
    EXPECT_FALSE (button ("Next").isEnabled());
    screenshot ("library-search");
}

TEST_F (LibraryWindow, IndexingErrorTakesThePlaceOfThePageText)
{
    fillNumbered (3);
    writeWav (temp.file ("loose.wav"), 48000.0, 2, 480, [] (int, juce::int64) { return 0.0f; }, 16);
    openAndWaitFor ("Page 1 | 3 samples");

    RawCatalog other (temp.get());
    // The analyser may be writing the samples' analyses; the lock is taken once it is done.
    ASSERT_TRUE (runUntil ([&other] { return other.execute ("BEGIN IMMEDIATE"); }));
    click (button ("Index existing WAVs"));
    EXPECT_TRUE (becomes (statusText(), "Indexing existing WAVs (metadata only)..."));
    EXPECT_FALSE (button ("Index existing WAVs").isEnabled());

    ASSERT_TRUE (waitForStatus (CatalogMessages::indexingBusy));
    EXPECT_EQ (panel->getEntries().size(), 3u);
    EXPECT_TRUE (button ("Index existing WAVs").isEnabled());
    screenshot ("library-index-error");

    ASSERT_TRUE (other.execute ("ROLLBACK"));
    click (button ("Index existing WAVs"));
    EXPECT_TRUE (waitForStatus ("Page 1 | 4 samples"));
}

TEST_F (LibraryWindow, AResultOvertakenByTypingIsNeverShown)
{
    // In a catalog written by an older korvid, whose text index the window has
    // only begun to build, a text that matches one row among many makes the
    // search walk them all, which leaves time to type while it runs.
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ (sqlite3_open_v2 (temp.file (SampleCatalog::databaseFileName).getFullPathName().toRawUTF8(), &raw,
                                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        const std::unique_ptr<sqlite3, decltype (&sqlite3_close)> older (raw, &sqlite3_close);
        ASSERT_EQ (sqlite3_exec (raw, "PRAGMA journal_mode=WAL; "
                                      "CREATE TABLE samples(path TEXT PRIMARY KEY,title TEXT NOT NULL,kind TEXT,"
                                      "parent TEXT,created TEXT,seconds REAL,sources TEXT); "
                                      "CREATE INDEX samples_date ON samples(created DESC,path); "
                                      "CREATE INDEX samples_title ON samples(title COLLATE NOCASE,path); "
                                      "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<60000) "
                                      "INSERT INTO samples(path,title,kind,created,sources) "
                                      "SELECT '/hay/'||i||'.wav','hay '||i,'Recording',printf('2025-%08d',i),'[]' FROM n; "
                                      "INSERT INTO samples(path,title,kind,created,sources) "
                                      "VALUES('/needle.wav','needle in a haystack','Recording','2024-01-01','[]'); COMMIT;",
                                 nullptr, nullptr, nullptr), SQLITE_OK);
    }

    openAndWaitFor ("Page 1 | 100 samples | more available");
    click (child<juce::TextEditor> ("library-search"));
    typeText ("needle");
    ASSERT_TRUE (waitForStatus ("Searching..."));
    statusTexts.clear();
    typeKey ('z');

    ASSERT_TRUE (waitForStatus ("Page 1 | 0 samples"));
    // The running search for "needle" found its row, but only the answer to
    // "needlez" is shown.
    EXPECT_EQ (statusTexts.texts, juce::StringArray { "Page 1 | 0 samples" });
}

//==============================================================================
struct FilterCase
{
    int itemIndex;                    // in the filter box's menu
    std::vector<const char*> titles;  // newest first
};

class LibraryFilter : public LibraryWindow, public ::testing::WithParamInterface<FilterCase> {};

TEST_P (LibraryFilter, ListsTheChosenKinds)
{
    fill ({ row (temp.get(), 1, "rec", SampleKinds::recording), row (temp.get(), 2, "edit", SampleKinds::edit),
            row (temp.get(), 3, "export", SampleKinds::exportWhole), row (temp.get(), 4, "part", SampleKinds::selectionExport),
            row (temp.get(), 5, "old", SampleKinds::imported) });
    openAndWaitFor ("Page 1 | 5 samples");
    choose ("library-filter", GetParam().itemIndex);

    const auto& expected = GetParam().titles;
    ASSERT_TRUE (waitForStatus ("Page 1 | " + juce::String (expected.size()) + " samples"));
    EXPECT_EQ (titlesShown(), juce::StringArray (expected.data(), (int) expected.size()));
}

INSTANTIATE_TEST_SUITE_P (Kinds, LibraryFilter, ::testing::Values (
    FilterCase { 0, { "old", "part", "export", "edit", "rec" } },
    FilterCase { 1, { "rec" } },
    FilterCase { 2, { "edit" } },
    FilterCase { 3, { "part", "export" } },
    FilterCase { 4, { "old" } }));

TEST_F (LibraryWindow, SortsNewestFirstOrByTitle)
{
    fill ({ row (temp.get(), 1, "banana"), row (temp.get(), 2, "Apple"), row (temp.get(), 3, "cherry") });
    openAndWaitFor ("Page 1 | 3 samples");
    EXPECT_EQ (titlesShown(), (juce::StringArray { "cherry", "Apple", "banana" }));

    choose ("library-sort", 1);
    ASSERT_TRUE (runUntil ([this] { return titlesShown() == juce::StringArray { "Apple", "banana", "cherry" }; }))
        << titlesShown().joinIntoString (", ");

    choose ("library-sort", 0);
    EXPECT_TRUE (runUntil ([this] { return titlesShown() == juce::StringArray { "cherry", "Apple", "banana" }; }));
}

//==============================================================================
TEST_F (LibraryWindow, DetailsTellWhereASampleCameFrom)
{
    auto derived = row (temp.get(), 2, "Derived", SampleKinds::edit,
                        sourceList ({ { "First page", "https://a.example/one" }, { "Second page", "http://b.example/two" } }));
    derived.parent = temp.file ("Parent.wav").getFullPathName();
    auto unknown = row (temp.get(), 1, "Unknown", SampleKinds::imported);
    unknown.seconds = 0.0;
    fill ({ derived, unknown });
    openAndWaitFor ("Page 1 | 2 samples");

    clickRow (1);
    EXPECT_TRUE (becomes (detailsText(), unknown.path + "\nSource unknown (not recorded for this file).\n"));
    EXPECT_TRUE (button ("Open in editor").isEnabled());
    EXPECT_TRUE (button ("Show WAV").isEnabled());
    EXPECT_FALSE (button ("Open source page...").isEnabled());
    screenshot ("library-details-unknown");

    clickRow (0);
    EXPECT_TRUE (becomes (detailsText(), derived.path + "\nFirst page | https://a.example/one\nSecond page | http://b.example/two\n"
                                         "Derived from: " + derived.parent));
    EXPECT_TRUE (button ("Open source page...").isEnabled());
    screenshot ("library-details-derived");
}

TEST_F (LibraryWindow, SourceMenuOffersEveryWebAddressOnce)
{
    fill ({ row (temp.get(), 1, "Sourced", SampleKinds::recording,
                 sourceList ({ { "Video", "https://v.example/watch?v=1" }, { "Same video", "https://v.example/watch?v=1" },
                               { "Archive", "ftp://files.example/take.wav" }, { "", "HTTP://blog.example/post" } })) });
    openAndWaitFor ("Page 1 | 1 samples");
    clickRow (0);
    EXPECT_TRUE (runUntil ([this] { return details().getText().contains ("Archive | ftp://files.example/take.wav"); }));

    auto* menu = openMenuWith (button ("Open source page..."));
    ASSERT_NE (menu, nullptr);
    saveScreenshot (renderInSoftware (*menu), "library-source-menu");
    ASSERT_EQ (menu->getNumChildComponents(), 2);

    clickMenuItem (*menu->getChildComponent (1));
    ASSERT_TRUE (runUntil ([this] { return ! openedUrls.isEmpty(); }));
    EXPECT_EQ (openedUrls, juce::StringArray { "HTTP://blog.example/post" });
}

TEST_F (LibraryWindow, OpensExistingFilesAndReportsMissingOnes)
{
    auto present = row (temp.get(), 2, "Present");
    auto missing = row (temp.get(), 1, "Missing");
    writeWav (juce::File (present.path), 48000.0, 2, 480, [] (int, juce::int64) { return 0.0f; }, 16);
    fill ({ present, missing });
    openAndWaitFor ("Page 1 | 2 samples");

    clickRow (0, 2);
    ASSERT_TRUE (runUntil ([this] { return ! opened.empty(); }));
    EXPECT_EQ (opened, std::vector<juce::File> { juce::File (present.path) });

    clickRow (1);
    EXPECT_TRUE (runUntil ([this] { return details().getText().startsWith (juce::File (panel->getEntries()[1].path).getFullPathName()); }));
    click (button ("Open in editor"));
    EXPECT_TRUE (becomes (statusText(), "File missing. Restore it to its original folder, then Refresh."));
    EXPECT_EQ (opened.size(), 1u);

    click (button ("Refresh"));
    ASSERT_TRUE (waitForStatus ("Page 1 | 2 samples"));
    EXPECT_EQ (titlesShown(), (juce::StringArray { "Present", "Missing" }));
}

TEST_F (LibraryWindow, ClosingWhileIndexingKeepsTheCommittedRows)
{
    // Enough files that indexing is still running when the window closes.
    constexpr int files = 5000;
    const auto first = temp.file ("take 0.wav");
    writeWav (first, 48000.0, 2, 48, [] (int, juce::int64) { return 0.0f; }, 16);

    for (int i = 1; i < files; ++i)
        ASSERT_TRUE (first.copyFileTo (temp.file ("take " + juce::String (i) + ".wav")));

    openAndWaitFor ("Page 1 | 0 samples");
    RawCatalog other (temp.get());
    click (button ("Index existing WAVs"));
    ASSERT_TRUE (becomes (statusText(), "Indexing existing WAVs (metadata only)..."));
    ASSERT_TRUE (runUntil ([&other] { return other.rows() > 0; }));

    pressKey (XK_Escape);
    ASSERT_TRUE (runUntil ([] { return findLibraryWindow() == nullptr; }));
    desktop::settle (200);

    // Whatever was entered before the window closed is committed, and no
    // more than the folder holds.
    const auto rows = other.rows();
    EXPECT_GT (rows, 0);
    EXPECT_LT (rows, files);
    RecordProperty ("rowsIndexedBeforeClosing", rows);
}


//==============================================================================
/** The library heard through a processor that plays on the sound server, whose
    output the test records as a user would hear it.
*/
class LibraryAudition : public LibraryWindow
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        audition = processor.getAudition();
        ASSERT_TRUE (output.getError().isEmpty()) << output.getError();
    }

    /** A tone of its own frequency for each sample, so the recording tells them apart. */
    SampleMetadata toneSample (int number, const juce::String& title, double hz, double dbfs, double seconds = 2.0)
    {
        auto entry = row (temp.get(), number, title);
        const auto amplitude = (float) juce::Decibels::decibelsToGain (dbfs);
        writeWav (juce::File (entry.path), 48000.0, 2, (juce::int64) (seconds * 48000.0), [=] (int, juce::int64 frame)
        {
            return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) frame / 48000.0);
        }, 24);
        entry.seconds = seconds;
        return entry;
    }

    /** The level of the tone over the steps where it is the loudest thing heard,
        in dBFS, or -infinity when it was never heard.
    */
    static double heardLevel (const std::vector<double>& tone, const std::vector<double>& other)
    {
        std::vector<double> heard;

        for (size_t i = 0; i < tone.size(); ++i)
            if (tone[i] > 0.01 && tone[i] > 4.0 * other[i])
                heard.push_back (tone[i]);

        if (heard.size() < 3)
            return -std::numeric_limits<double>::infinity();

        // The middle of the steps, away from the fades at either end.
        std::sort (heard.begin(), heard.end());
        return juce::Decibels::gainToDecibels (heard[heard.size() / 2]);
    }

    /** The first step at which the tone is heard, or -1. */
    static int firstHeard (const std::vector<double>& tone)
    {
        for (size_t i = 0; i < tone.size(); ++i)
            if (tone[i] > 0.01)
                return (int) i;

        return -1;
    }

    KorvidProcessor processor { scratchSettings() };
    ProcessorOutput output { processor };
    OutputRecording recording;
};

TEST_F (LibraryAudition, SelectingPlaysEachSampleAtAnEvenLevelAndSpaceStopsIt)
{
    // A quiet and a loud sample, 20 dB apart.
    fill ({ toneSample (2, "quiet", 1000.0, -30.0), toneSample (1, "loud", 1500.0, -10.0),
            toneSample (0, "third", 2000.0, -20.0) });
    openAndWaitFor ("Page 1 | 3 samples");

    clickRow (0);
    ASSERT_TRUE (runUntil ([this] { return audition->isPlaying(); }));
    EXPECT_TRUE (runUntil ([this] { return child<juce::Button> ("library-play").getButtonText() == "Stop"; }));
    ASSERT_TRUE (runUntil ([this] { return child<SampleOverview> ("library-overview").hasWaveform(); }));

    // Down moves to the next row and plays it; the time from the key to the
    // sound's first block is what the user waits for, with the device's buffer.
    ASSERT_TRUE (runUntil ([this] { return ! audition->isPlaying(); }, 10000));
    const auto startsBefore = audition->getLastStartTime();
    pressKey (XK_Down);
    const auto keyTime = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (runUntil ([&] { return audition->getLastStartTime() != startsBefore; }));
    ASSERT_EQ (list().getSelectedRow(), 1);
    RecordProperty ("keyToFirstBlockMs", juce::String (audition->getLastStartTime() - keyTime, 1).toStdString());
    RecordProperty ("deviceLatencyMs", juce::String (output.outputLatencyMs(), 1).toStdString());
    screenshot ("library-audition");

    // Space stops it at once and plays it again.
    desktop::settle (300);
    pressKey (XK_space);
    ASSERT_TRUE (runUntil ([this] { return ! audition->isPlaying(); }));
    EXPECT_TRUE (runUntil ([this] { return child<juce::Button> ("library-play").getButtonText() == "Play"; }));
    desktop::settle (300);

    const auto frames = recording.frames();
    const auto quiet = toneLevels (frames, 1000.0), loud = toneLevels (frames, 1500.0);
    const auto quietLevel = heardLevel (quiet, loud), loudLevel = heardLevel (loud, quiet);

    // Both come out at the target loudness: a 1 kHz sine's peak in both
    // channels reads as its loudness, and the loudness weighting hears 1.5 kHz
    // a little louder than 1 kHz, so that tone's peak sits that much lower.
    const auto weighting = [] (double hz)
    {
        juce::AudioBuffer<float> tone (2, 48000);

        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));

        tone.copyFrom (1, 0, tone, 0, 0, tone.getNumSamples());
        return AuditionLevel::measureLoudness (tone, 48000.0);
    };

    EXPECT_NEAR (quietLevel, AuditionLevel::targetLoudness, 1.0);
    EXPECT_NEAR (loudLevel + weighting (1500.0) - weighting (1000.0), quietLevel, 0.5);
    EXPECT_LT (firstHeard (quiet), firstHeard (loud));
    RecordProperty ("levels", (juce::String (quietLevel, 2) + " " + juce::String (loudLevel, 2)).toStdString());

    // Space on the row plays it again; with playing on select off, moving on stays silent.
    pressKey (XK_space);
    ASSERT_TRUE (runUntil ([this] { return audition->isPlaying(); }));
    click (child<juce::ToggleButton> ("library-play-on-select"));
    ASSERT_FALSE (audition->playOnSelect.load());
    clickRow (2);
    ASSERT_TRUE (runUntil ([this] { return ! audition->isPlaying(); }));
    ASSERT_TRUE (runUntil ([this] { return child<SampleOverview> ("library-overview").hasWaveform(); }));
    desktop::settle (300);
    EXPECT_FALSE (audition->isPlaying());
    audition->playOnSelect = true;
}

TEST_F (LibraryWindow, ARowDraggedOutDeliversItsWav)
{
    // A folder name with a space and a '#': the dropped URI must be escaped.
    const auto folder = temp.file ("my samples #1");
    ASSERT_TRUE (folder.createDirectory());
    auto entry = row (folder, 1, "Dragged take");
    writeWav (juce::File (entry.path), 48000.0, 2, 4800, [] (int, juce::int64) { return 0.1f; }, 16);
    ASSERT_TRUE (upsertSample (temp.get(), entry).isEmpty());

    DropTargetWindow target { KORVID_DROP_TARGET, { 1250, 200 } };
    openAndWaitFor ("Page 1 | 1 samples");
    const auto targetPlace = target.waitUntilShown();
    ASSERT_FALSE (targetPlace.isEmpty());

    // The press goes out once the row itself has heard the pointer, its place
    // read anew each time: the window manager may still be placing the library
    // window, and a press over the list's empty space selects nothing.
    auto& listBox = list();
    const auto rowCentre = [&] { return listBox.localPointToGlobal (listBox.getRowPosition (0, true).getCentre()); };
    int wiggle = 0;
    ASSERT_TRUE (runUntil ([&]
    {
        input.moveTo (rowCentre() + juce::Point<int> (wiggle++ % 2, 0));
        desktop::settle (20);
        return listBox.isMouseOver (true) && listBox.getRowContainingPosition (listBox.getMouseXYRelative().x,
                                                                              listBox.getMouseXYRelative().y) == 0;
    }, 10000));
    const auto start = rowCentre();
    const auto end = targetPlace.getCentre();
    input.press();
    ASSERT_TRUE (runUntil ([&] { return listBox.getSelectedRow() == 0; }))
        << "pressed at " << start.toString() << ", row now at "
        << listBox.localAreaToGlobal (listBox.getRowPosition (0, true)).toString();

    for (int step = 1; step <= 10; ++step)
    {
        input.moveTo (start + (end - start) * step / 10);
        desktop::settle (40);
    }

    // The button goes up once the target has answered the drag: on a busy
    // machine the answer may come later than a release sent at once, and the
    // drag then ends without a drop. The pointer keeps moving, as each motion
    // tells the target where the drag is.
    ASSERT_TRUE (runUntil ([&]
    {
        input.moveTo (end + juce::Point<int> (wiggle++ % 2, 0));
        desktop::settle (40);
        return target.dragIsOver();
    }, 10000));
    input.release();
    ASSERT_TRUE (runUntil ([&] { return ! target.droppedUris().isEmpty(); }, 10000));
    EXPECT_EQ (target.droppedUris(), juce::StringArray (FileDrag::entryFor (juce::File (entry.path))));
}

//==============================================================================
/** A library whose samples have been analysed: the tests plant the analyses in
    the catalog as the analyser writes them.
*/
class LibraryBySound : public LibraryWindow
{
protected:
    using Planted = PlantedSound;

    /** Files the samples, newest last, each with its analysis. */
    void plant (const std::vector<Planted>& samples)
    {
        int number = 0;

        for (const auto& p : samples)
        {
            auto entry = row (temp.get(), ++number, p.title);
            entry.seconds = p.seconds;
            ASSERT_TRUE (upsertSample (temp.get(), entry).isEmpty());
            store (p);
        }

        SampleCatalog catalog (temp.get());
        ASSERT_EQ (LibraryQueries (catalog).prepare(), "");
    }

    /** Writes the sample's analysis as the analyser does, over any earlier one. */
    void store (const Planted& p)
    {
        SampleCatalog catalog (temp.get());
        ASSERT_TRUE (AnalysisStore::prepare (catalog).isEmpty());
        ASSERT_TRUE (AnalysisStore::store (catalog, temp.file (juce::String (p.title) + ".wav").getFullPathName(),
                                           p.analysis()).isEmpty());
    }

    bool waitForTitles (const juce::StringArray& expected)
    {
        const auto shown = runUntil ([&] { return titlesShown() == expected; });

        if (! shown)
            ADD_FAILURE() << "shown: " << titlesShown().joinIntoString (", ") << "\nwanted: " << expected.joinIntoString (", ");

        return shown;
    }

    /** Replaces a field's text as a user does: click, select all, type. */
    void typeInto (const juce::String& fieldId, const juce::String& text)
    {
        auto& field = child<juce::TextEditor> (fieldId);
        click (field);
        desktop::pressKeys ("ctrl+a");
        desktop::pressKeys ("BackSpace");
        typeText (text);
    }

    /** Clicks the column caption at the index: 0 tempo, 1 key, 2 loudness, 3 length. */
    void clickCaption (size_t column)
    {
        auto& header = child<juce::Component> ("library-columns");
        clickAt (header, LibraryPanel::columnBounds (header.getWidth(), header.getHeight())[column].getCentre());
    }

    const std::optional<SoundAnalysis>& shownAnalysis (size_t row) const
    {
        static const std::optional<SoundAnalysis> none;
        return row < panel->getAnalyses().size() ? panel->getAnalyses()[row] : none;
    }

    void shrinkToSmallest()
    {
        window->setSize (LibraryPanel::minWidth, LibraryPanel::minHeight);
        ASSERT_TRUE (runUntil ([this] { return panel->getWidth() == LibraryPanel::minWidth; }));
    }

    const std::vector<Planted>& samples = plantedSounds();
    const juce::StringArray newestFirst { "pad", "loop 62", "loop 126", "loop 124", "loop 90", "kick" };
};

TEST_F (LibraryBySound, ColumnsSortAndFiltersFollowTheCatalog)
{
    plant (samples);
    openAndWaitFor ("Page 1 | 6 samples");
    EXPECT_EQ (LibraryPanel::columnTexts (panel->getEntries()[4], shownAnalysis (4)),
               (juce::StringArray { "90.0", "C", "-14.0 LUFS", "8.00s" }));
    EXPECT_EQ (LibraryPanel::columnTexts (panel->getEntries()[5], shownAnalysis (5)),
               (juce::StringArray { "-", "-", "-8.0 LUFS", "0.40s" }));
    shrinkToSmallest();
    screenshot ("library-columns-smallest");

    // Sort box items after the first two: oldest, title Z-A, tempo up and down,
    // key up and down, loudness up and down, length up and down.
    struct Order { int item; juce::StringArray titles; };

    for (const auto& order : { Order { 4, { "loop 62", "pad", "loop 90", "loop 124", "loop 126" } },
                               Order { 5, { "loop 126", "loop 124", "loop 90", "pad", "loop 62" } },
                               Order { 6, { "loop 90", "loop 124", "loop 62", "pad", "loop 126" } },
                               Order { 8, { "pad", "loop 126", "loop 62", "loop 90", "loop 124", "kick" } },
                               Order { 9, { "kick", "loop 124", "loop 90", "loop 62", "loop 126", "pad" } },
                               Order { 10, { "kick", "loop 126", "loop 124", "loop 90", "pad", "loop 62" } },
                               Order { 3, { "pad", "loop 90", "loop 62", "loop 126", "loop 124", "kick" } },
                               Order { 2, { "kick", "loop 90", "loop 124", "loop 126", "loop 62", "pad" } } })
    {
        choose ("library-sort", order.item);
        ASSERT_TRUE (waitForTitles (order.titles)) << order.item;
    }

    // A caption sorts by its column; a second click turns the order round.
    clickCaption (0);
    ASSERT_TRUE (waitForTitles ({ "loop 62", "pad", "loop 90", "loop 124", "loop 126" }));
    clickCaption (0);
    ASSERT_TRUE (waitForTitles ({ "loop 126", "loop 124", "loop 90", "pad", "loop 62" }));
    clickCaption (3);
    ASSERT_TRUE (waitForTitles ({ "kick", "loop 126", "loop 124", "loop 90", "pad", "loop 62" }));

    // Newest first again, then narrowed by sound.
    choose ("library-sort", 0);
    ASSERT_TRUE (waitForTitles (newestFirst));

    typeInto ("library-min-tempo", "120");
    typeInto ("library-max-tempo", "130");
    ASSERT_TRUE (waitForTitles ({ "loop 126", "loop 124" }));

    // Half the tempo counts too: 62 is half of 124.
    click (child<juce::ToggleButton> ("library-tempo-octaves"));
    ASSERT_TRUE (waitForTitles ({ "loop 62", "loop 126", "loop 124" }));
    screenshot ("library-filtered");

    // A minor (item 1 + 21): with compatible keys also C, E minor and D minor.
    typeInto ("library-min-tempo", "");
    typeInto ("library-max-tempo", "");
    ASSERT_TRUE (waitForTitles (newestFirst));
    choose ("library-key", 22);
    ASSERT_TRUE (waitForTitles ({ "loop 126" }));
    click (child<juce::ToggleButton> ("library-compatible-keys"));
    ASSERT_TRUE (waitForTitles ({ "pad", "loop 126", "loop 90" }));

    choose ("library-key", 0);
    choose ("library-shape", 2);
    ASSERT_TRUE (waitForTitles ({ "kick" }));
}

TEST_F (LibraryBySound, TheSortBoxIsReachedAndChangedFromTheKeyboard)
{
    plant (samples);
    openAndWaitFor ("Page 1 | 6 samples");

    // The sort box is focused by a click on the window's search field and Tab
    // stops, then its items are stepped through with the arrow keys.
    auto& sort = child<juce::ComboBox> ("library-sort");
    click (child<juce::TextEditor> ("library-search"));
    ASSERT_TRUE (runUntil ([&]
    {
        if (sort.hasKeyboardFocus (true))
            return true;

        desktop::pressKeys ("Tab");
        desktop::settle (50);
        return false;
    }, 10000));

    for (int i = 0; i < 4; ++i)
        desktop::pressKeys ("Down");

    EXPECT_TRUE (waitForTitles ({ "loop 62", "pad", "loop 90", "loop 124", "loop 126" }));
}

TEST_F (LibraryBySound, ATempoCorrectionSurvivesReanalysis)
{
    plant (samples);
    openAndWaitFor ("Page 1 | 6 samples");
    clickRow (3);
    ASSERT_EQ (list().getSelectedRow(), 3);
    ASSERT_EQ (titlesShown()[3], "loop 124");

    auto* menu = openMenuWith (child<juce::Button> ("library-correct"));
    ASSERT_NE (menu, nullptr);
    clickMenuItem (*menu->getChildComponent (0));   // Halve tempo
    ASSERT_TRUE (runUntil ([this] { return shownAnalysis (3).has_value() && shownAnalysis (3)->bpm == 62.0; }));
    EXPECT_EQ (list().getSelectedRow(), 3) << "the corrected row stays selected";
    EXPECT_TRUE (details().getText().contains ("62.0 BPM")) << details().getText();
    EXPECT_TRUE (details().getText().contains ("(corrected by hand)")) << details().getText();

    // The analyser runs again over the sample and writes its own tempo.
    store (samples[2]);
    click (button ("Refresh"));
    ASSERT_TRUE (waitForStatus ("Page 1 | 6 samples"));
    ASSERT_TRUE (runUntil ([this] { return shownAnalysis (3).has_value(); }));
    EXPECT_EQ (shownAnalysis (3)->bpm, 62.0);
    EXPECT_EQ (shownAnalysis (3)->keyName(), "G");

    // Sorted by tempo, it now sits with the other sample at 62.
    choose ("library-sort", 4);
    EXPECT_TRUE (waitForTitles ({ "loop 124", "loop 62", "pad", "loop 90", "loop 126" }));
}

TEST_F (LibraryBySound, MoreLikeThisListsTheNearestFirstAndFiltersThem)
{
    plant (samples);
    openAndWaitFor ("Page 1 | 6 samples");
    clickRow (4);
    ASSERT_EQ (titlesShown()[4], "loop 90");   // whose planted relatives are loop 62 and loop 126

    click (child<juce::Button> ("library-more-like"));
    ASSERT_TRUE (waitForStatus ("Like: loop 90 | Page 1 | 5 samples"));
    EXPECT_EQ (titlesShown(), (juce::StringArray { "loop 62", "loop 126", "loop 124", "pad", "kick" }));
    shrinkToSmallest();
    screenshot ("library-more-like-this");

    // The likeness list sorts and filters like any other.
    choose ("library-shape", 1);
    ASSERT_TRUE (waitForTitles ({ "loop 62", "loop 126", "loop 124", "pad" }));
    choose ("library-sort", 4);
    ASSERT_TRUE (waitForTitles ({ "loop 62", "pad", "loop 124", "loop 126" }));

    // And leads back to the whole folder.
    click (child<juce::Button> ("library-show-all"));
    EXPECT_TRUE (waitForStatus ("Page 1 | 5 samples"));
    EXPECT_FALSE (child<juce::Button> ("library-show-all").isEnabled());
}

TEST_F (LibraryBySound, RowsWaitingForAnalysisFillInWithoutLosingTheSelection)
{
    plant ({ samples[1], samples[2] });
    fill ({ row (temp.get(), 10, "fresh take") });

    // Another program holds the catalog's write lock, so the analyser cannot
    // write the new sample's analysis: it waits.
    juce::SharedResourcePointer<BackgroundAnalysis> analyser;
    RawCatalog other (temp.get());
    ASSERT_TRUE (runUntil ([&other] { return other.execute ("BEGIN IMMEDIATE"); }));
    openAndWaitFor ("Page 1 | 3 samples");
    ASSERT_TRUE (runUntil ([&analyser] { return analyser->isIdle(); }, 30000));
    ASSERT_TRUE (other.execute ("ROLLBACK"));
    EXPECT_FALSE (shownAnalysis (0).has_value());
    EXPECT_EQ (LibraryPanel::columnTexts (panel->getEntries()[0], shownAnalysis (0)),
               (juce::StringArray { "waiting", "waiting", "waiting", "2.50s" }));
    screenshot ("library-waiting");

    clickRow (1);
    const auto scrolled = list().getVerticalPosition();
    store ({ "fresh take", 100.0, 2, -10.0, false, 2.5, 3.0f });
    ASSERT_TRUE (runUntil ([this] { return shownAnalysis (0).has_value(); }));
    EXPECT_EQ (shownAnalysis (0)->bpm, 100.0);
    EXPECT_EQ (list().getSelectedRow(), 1);
    EXPECT_EQ (list().getVerticalPosition(), scrolled);
}

TEST_F (LibraryBySound, TheMessageThreadKeepsUpWhileAFolderIsAnalysed)
{
    // A few hundred short sounds of every kind, filed but not analysed yet; the
    // first filed are listed first, and are the first the analyser takes.
    constexpr int count = 300;
    std::vector<SampleMetadata> rows;

    for (int i = 0; i < count; ++i)
    {
        auto entry = row (temp.get(), count - i, "sound " + juce::String (i).paddedLeft ('0', 3));
        const auto audio = synthetic::sound (static_cast<synthetic::Kind> (i % synthetic::kinds), i);
        writeWav (juce::File (entry.path), synthetic::rate, 2, audio.getNumSamples(),
                  [&audio] (int channel, juce::int64 frame) { return audio.getSample (channel % audio.getNumChannels(), (int) frame); });
        entry.seconds = audio.getNumSamples() / synthetic::rate;
        rows.push_back (entry);
    }

    fill (rows);
    juce::SharedResourcePointer<BackgroundAnalysis> analyser;

    // A timer asks for the message thread every millisecond; the longest gap
    // between its calls is the longest the thread was kept from the user. The
    // thread's own CPU time over the gap tells work done on it from time the
    // busy machine gave to other processes.
    struct StepWatch : juce::Timer
    {
        static double threadCpuMs()
        {
            timespec now {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
            return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
        }

        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const auto cpu = threadCpuMs();

            if (last > 0.0)
            {
                longest = std::max (longest, now - last);
                longestBusy = std::max (longestBusy, cpu - lastCpu);
                over += now - last > 16.0 ? 1 : 0;
                busyOver += cpu - lastCpu > 16.0 ? 1 : 0;
            }

            last = now;
            lastCpu = cpu;
            ++ticks;
        }

        double last = 0.0, lastCpu = 0.0, longest = 0.0, longestBusy = 0.0;
        int over = 0, busyOver = 0, ticks = 0;
    } watch;

    openAndWaitFor ("Page 1 | 100 samples | more available");
    clickRow (2);
    watch.startTimer (1);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // On a loaded machine the analyser, which yields to everything else, may
    // take longer than a test should: a minute of it is measured.
    const auto finished = runUntil ([&analyser] { return analyser->isIdle(); }, 60000);
    watch.stopTimer();
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto filledIn = std::count_if (panel->getAnalyses().begin(), panel->getAnalyses().end(),
                                         [] (const auto& a) { return a.has_value(); });
    EXPECT_GT (filledIn, 0) << "rows on show fill in while the folder is analysed";
    EXPECT_EQ (list().getSelectedRow(), 2);

    std::cout << (finished ? "analysed the folder" : "analysis still running") << " after " << seconds << " s, "
              << filledIn << " of 100 rows on show filled in; message thread: longest step " << watch.longest
              << " ms (" << watch.longest / 16.0 << " of a 16 ms frame), " << watch.over << " of " << watch.ticks
              << " steps over 16 ms; longest CPU-busy step " << watch.longestBusy << " ms (" << watch.longestBusy / 16.0
              << " of a frame), " << watch.busyOver << " over 16 ms" << std::endl;
    RecordProperty ("longestStepMs", juce::String (watch.longest, 1).toStdString());
    RecordProperty ("longestBusyStepMs", juce::String (watch.longestBusy, 1).toStdString());
    EXPECT_LT (watch.longestBusy, 16.0) << "the message thread itself never works for a whole frame at a time";
    RecordProperty ("stepsOver16ms", watch.over);
    screenshot ("library-analysed");
}
