#include "library/LibraryPanel.h"

#include "core/DesktopLauncher.h"
#include "core/FileDrag.h"
#include "core/FilePaths.h"
#include "core/FloatingWindow.h"
#include "core/PlatformTexts.h"
#include "library/BackgroundAnalysis.h"

#include <algorithm>
#include <limits>

namespace
{
    const juce::Colour selectedRowColour { 0xff315b4c };
    const juce::Colour rowColour { 0xff17231f };
    const juce::Colour secondLineColour { 0xffa4c6b6 };
    const juce::Colour hintColour { 0xff808080 };

    constexpr int debounceMs = 250;
    constexpr int sortByTitleId = 2;

    const char* const fileMissingText = "File missing. Restore it to its original folder, then Refresh.";

    /** A catalog row may hold any text; only a full path names a file. */
    juce::File fileOf (const SampleMetadata& entry)
    {
        return FilePaths::absoluteFile (entry.path);
    }

    juce::String detailsOf (const SampleMetadata& entry, bool& hasSources)
    {
        juce::String text = entry.path + "\n";
        hasSources = false;

        if (const auto* sources = entry.sources.getArray())
        {
            for (const auto& source : *sources)
            {
                text << source["title"].toString() << " | " << source["url"].toString() << "\n";
                hasSources = true;
            }
        }

        if (! hasSources)
            text << "Source unknown (not recorded for this file).\n";

        if (entry.parent.isNotEmpty())
            text << "Derived from: " << entry.parent;

        return text;
    }

    bool isWebAddress (const juce::String& url)
    {
        return url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("http://");
    }

    /** The sources that a browser can open, each address once, with their menu labels. */
    std::vector<std::pair<juce::String, juce::String>> webSourcesOf (const SampleMetadata& entry)
    {
        std::vector<std::pair<juce::String, juce::String>> found;

        if (const auto* sources = entry.sources.getArray())
        {
            for (const auto& source : *sources)
            {
                const auto url = source["url"].toString();
                const auto seen = std::any_of (found.begin(), found.end(), [&url] (const auto& f) { return f.first == url; });

                if (! isWebAddress (url) || seen)
                    continue;

                const auto title = source["title"].toString();
                found.emplace_back (url, title.isNotEmpty() ? title + " | " + url : url);
            }
        }

        return found;
    }
}

//==============================================================================
/** What one request asks of the worker: a copy, so the job never reads the panel. */
struct LibraryPanel::Request
{
    juce::String text;
    juce::String kind;
    int page = 0;
    CatalogCursor after;       // where the page starts, when the page before it was read
    bool sortByTitle = false;
    bool reindex = false;
};

/** The worker thread's side: its catalog connection, used by one job at a time. */
class LibraryPanel::Worker
{
public:
    explicit Worker (const juce::File& folderToUse) : folder (folderToUse)
    {
        soundAnalysis->analyseFolder (folder);
    }

    CatalogPage run (const Request& request, const std::function<bool()>& shouldStop)
    {
        juce::String indexError;

        if (request.reindex)
        {
            indexError = indexExistingWavs (folder, shouldStop);
            // The samples just entered are analysed on the process's analysis thread.
            soundAnalysis->analyseFolder (folder);
            // Whoever asks for indexing may have replaced the database file.
            connection.reset();
        }

        if (shouldStop())
            return {};

        auto page = search (request);

        if (indexError.isNotEmpty())
            page.error = indexError;

        return page;
    }

private:
    CatalogPage search (const Request& request)
    {
        // A connection to a database file that has since been deleted would go
        // on reading the old rows.
        if (connection != nullptr && ! folder.getChildFile (SampleCatalog::databaseFileName).existsAsFile())
            connection.reset();

        if (connection == nullptr)
            connection = std::make_unique<SampleCatalog> (folder);

        // Continuing from the page before reads a deep page as quickly as the
        // first; a page reached otherwise is counted out from the start.
        auto page = request.after.isSet
                        ? searchCatalogAfter (*connection, request.text, request.kind, request.sortByTitle, request.after)
                        : searchCatalog (*connection, request.text, request.kind, request.page, request.sortByTitle);

        // A failed opening is tried again on the next request.
        if (connection->getError().isNotEmpty())
            connection.reset();

        return page;
    }

    const juce::File folder;
    std::unique_ptr<SampleCatalog> connection;
    juce::SharedResourcePointer<BackgroundAnalysis> soundAnalysis;
};

//==============================================================================
LibraryPanel::LibraryPanel (const juce::File& folderToShow, OpenFileCallback openInEditor, OpenUrlCallback openUrl,
                            std::shared_ptr<AuditionVoice> voice)
    : folder (folderToShow),
      onOpenInEditor (std::move (openInEditor)),
      onOpenUrl (std::move (openUrl)),
      worker (std::make_shared<Worker> (folderToShow)),
      audition (voice != nullptr ? std::move (voice) : std::make_shared<AuditionVoice>()),
      loader (std::make_unique<AuditionLoader> (audition))
{
    searchField.setMultiLine (false);
    searchField.setComponentID ("library-search");
    searchField.setTextToShowWhenEmpty ("Search titles, filenames or source URLs", hintColour);
    // Escape reaches the window, which closes; Return has nothing to do here.
    searchField.setEscapeAndReturnKeysConsumed (false);
    searchField.onTextChange = [this] { searchTextChanged(); };

    sortBox.addItem ("Newest first", 1);
    sortBox.addItem ("Title A-Z", sortByTitleId);
    sortBox.setSelectedId (1, juce::dontSendNotification);

    filterBox.addItem ("All samples", 1);
    filterBox.addItem ("Recordings", 2);
    filterBox.addItem ("Edits", 3);
    filterBox.addItem ("Exports", 4);
    filterBox.addItem ("Older / imported", 5);
    filterBox.setSelectedId (1, juce::dontSendNotification);

    for (auto* box : { &sortBox, &filterBox })
        box->onChange = [this] { showFirstPage(); refreshLibrary (false); };

    list.setComponentID ("library-list");
    list.setRowHeight (48);
    list.setModel (this);

    details.setMultiLine (true, true);
    details.setReadOnly (true);
    details.setScrollbarsShown (true);
    details.setCaretVisible (false);

    folderLabel.setText ("Sample folder: " + folder.getFullPathName(), juce::dontSendNotification);

    sortBox.setComponentID ("library-sort");
    filterBox.setComponentID ("library-filter");
    details.setComponentID ("library-details");
    statusLabel.setComponentID ("library-status");
    folderLabel.setComponentID ("library-folder");

    previousButton.onClick = [this]
    {
        if (currentPage > 0)
            --currentPage;

        refreshLibrary (false);
    };

    nextButton.onClick    = [this] { ++currentPage; refreshLibrary (false); };
    refreshButton.onClick = [this] { refreshLibrary (false); };
    indexButton.onClick   = [this] { refreshLibrary (true); };
    openButton.onClick    = [this] { openSelectedInEditor(); };
    sourceButton.onClick  = [this] { showSourceMenu(); };
    showButton.onClick    = [this] { showSelectedFile(); };
    playButton.onClick    = [this] { togglePlayback(); };

    playButton.setComponentID ("library-play");
    playOnSelectToggle.setComponentID ("library-play-on-select");
    playOnSelectToggle.setButtonText (libraryTexts.playOnSelect);
    playOnSelectToggle.setTooltip (libraryTexts.playOnSelectTip);
    playOnSelectToggle.setToggleState (audition->playOnSelect.load(), juce::dontSendNotification);
    playOnSelectToggle.onClick = [this] { audition->playOnSelect = playOnSelectToggle.getToggleState(); };
    playWatch.tick = [this] { updatePlayButton(); };

    // The panel hears the list's presses and drags, to drag a row out as its file.
    list.addMouseListener (this, true);
    setWantsKeyboardFocus (false);

    for (auto* component : std::initializer_list<juce::Component*> {
             &searchField, &details, &sortBox, &filterBox, &list, &previousButton, &nextButton, &refreshButton,
             &indexButton, &openButton, &sourceButton, &showButton, &playButton, &playOnSelectToggle, &overview,
             &statusLabel, &folderLabel })
        addAndMakeVisible (component);

    setSize (width, height);
    updateDetails();
    updatePlayButton();
    refreshLibrary (false);
    startTextIndexBuild();
}

LibraryPanel::~LibraryPanel()
{
    stopTimer();
    playWatch.stopTimer();
    // A closed library says nothing more.
    audition->stop();
    loader.reset();
    // An indexing run stops before its next file; the rows it committed stay.
    pool.removeAllJobs (true, -1);
    // A build stops after its current batch; the next window carries on from there.
    textIndexPool.removeAllJobs (true, -1);
    list.removeMouseListener (this);
    list.setModel (nullptr);
    entries.clear();
}

//==============================================================================
void LibraryPanel::refreshLibrary (bool reindex)
{
    stopTimer();
    const auto generation = ++requestGeneration;

    Request request;
    request.text = searchField.getText().trim();
    request.kind = kindForFilter (filterBox.getSelectedId());
    request.page = currentPage;

    if (juce::isPositiveAndBelow (currentPage, pageStarts.size()))
        request.after = pageStarts[(size_t) currentPage];

    request.sortByTitle = sortBox.getSelectedId() == sortByTitleId;
    request.reindex = reindex;

    // The running job is only asked to stop: its result, if it still posts
    // one, carries an old generation and is dropped.
    pool.removeAllJobs (true, 0);

    setStatus (reindex ? "Indexing existing WAVs (metadata only)..." : "Searching...");
    indexButton.setEnabled (false);

    pool.addJob ([panel = SafePointer<LibraryPanel> (this), owner = worker, request, generation]
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        const auto shouldStop = [job] { return job->shouldExit(); };
        auto page = owner->run (request, shouldStop);

        if (shouldStop())
            return;

        juce::MessageManager::callAsync ([panel, generation, pageNumber = request.page, result = std::move (page)]() mutable
        {
            if (auto* target = panel.getComponent())
                target->applySearchResult (generation, pageNumber, std::move (result));
        });
    });
}

void LibraryPanel::searchTextChanged()
{
    ++requestGeneration;
    showFirstPage();
    startTimer (debounceMs);
}

void LibraryPanel::showFirstPage()
{
    currentPage = 0;
    pageStarts.clear();
}

void LibraryPanel::startTextIndexBuild()
{
    // A catalog written by an older korvid fills its text index here, in small
    // batches; until it is complete searches walk the sort order instead.
    textIndexPool.addJob ([folderToIndex = folder]
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        completeTextIndex (folderToIndex, [job] { return job->shouldExit(); });
    });
}

void LibraryPanel::timerCallback()
{
    stopTimer();
    refreshLibrary (false);
}

void LibraryPanel::applySearchResult (int generation, int page, CatalogPage result)
{
    if (generation != requestGeneration)
        return;

    entries = std::move (result.entries);

    // The next page starts after this one's last row, whatever was filed
    // before it meanwhile; pages further on were reached from older rows.
    pageStarts.resize ((size_t) page + 1);

    if (result.hasMore)
        pageStarts.push_back (result.last);

    list.deselectAllRows();
    list.updateContent();
    list.repaint();

    previousButton.setEnabled (page > 0);
    nextButton.setEnabled (result.hasMore);
    indexButton.setEnabled (true);
    updateDetails();

    if (result.error.isNotEmpty())
        setStatus (result.error);
    else
        setStatus ("Page " + juce::String (page + 1) + " | " + juce::String (entries.size()) + " samples"
                   + (result.hasMore ? " | more available" : ""));
}

//==============================================================================
const SampleMetadata* LibraryPanel::selectedEntry() const
{
    const auto row = list.getSelectedRow();
    return juce::isPositiveAndBelow (row, entries.size()) ? &entries[(size_t) row] : nullptr;
}

void LibraryPanel::updateDetails()
{
    const auto* entry = selectedEntry();
    openButton.setEnabled (entry != nullptr);
    showButton.setEnabled (entry != nullptr);
    playButton.setEnabled (entry != nullptr);
    sourceButton.setEnabled (false);

    if (entry == nullptr)
    {
        details.clear();
        overview.setMessage ({});
        return;
    }

    bool hasSources = false;
    details.setText (detailsOf (*entry, hasSources), false);
    sourceButton.setEnabled (hasSources);
}

void LibraryPanel::openSelectedInEditor()
{
    const auto* entry = selectedEntry();

    if (entry == nullptr)
        return;

    const auto file = fileOf (*entry);

    if (! file.existsAsFile())
    {
        setStatus (fileMissingText);
        return;
    }

    if (onOpenInEditor != nullptr)
        onOpenInEditor (file);
}

void LibraryPanel::showSourceMenu()
{
    const auto* entry = selectedEntry();

    if (entry == nullptr)
        return;

    juce::PopupMenu menu;
    juce::StringArray addresses;

    for (const auto& [url, label] : webSourcesOf (*entry))
    {
        addresses.add (url);
        menu.addItem (addresses.size(), label);
    }

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sourceButton),
                        [panel = SafePointer<LibraryPanel> (this), addresses] (int chosen)
                        {
                            auto* target = panel.getComponent();

                            if (target != nullptr && chosen > 0 && chosen <= addresses.size() && target->onOpenUrl != nullptr)
                                target->onOpenUrl (addresses[chosen - 1]);
                        });
}

void LibraryPanel::showSelectedFile()
{
    if (const auto* entry = selectedEntry())
        DesktopLauncher::reveal (fileOf (*entry));
}

void LibraryPanel::setStatus (const juce::String& text)
{
    // Listeners hear every text, also one replaced at once by the next.
    statusLabel.setText (text, juce::sendNotificationSync);
}

juce::String LibraryPanel::rowSummary (const SampleMetadata& entry)
{
    const auto length = entry.seconds > 0.0 ? juce::String (entry.seconds, 2) + "s" : juce::String ("duration unknown");
    return entry.kind + " | " + entry.created.substring (0, 19) + " | " + length;
}

juce::String LibraryPanel::kindForFilter (int filterId)
{
    switch (juce::jlimit (1, 5, filterId))
    {
        case 2:  return SampleKinds::recording;
        case 3:  return SampleKinds::edit;
        case 4:  return SampleKinds::exportWhole;
        case 5:  return SampleKinds::imported;
        default: return {};
    }
}

//==============================================================================
int LibraryPanel::getNumRows()
{
    return static_cast<int> (entries.size());
}

void LibraryPanel::paintListBoxItem (int row, juce::Graphics& g, int rowWidth, int rowHeight, bool selected)
{
    if (! juce::isPositiveAndBelow (row, entries.size()))
        return;

    const auto& entry = entries[(size_t) row];
    const auto textWidth = juce::jmax (0, rowWidth - 16);

    g.fillAll (selected ? selectedRowColour : rowColour);

    g.setColour (juce::Colours::white);
    g.setFont (15.0f);
    g.drawText (entry.title, 8, 2, textWidth, 23, juce::Justification::centredLeft, true);

    g.setColour (secondLineColour);
    g.setFont (12.0f);
    g.drawText (rowSummary (entry), 8, 25, textWidth, juce::jmax (0, rowHeight - 25), juce::Justification::centredLeft, true);
}

void LibraryPanel::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    openSelectedInEditor();
}

void LibraryPanel::selectedRowsChanged (int)
{
    updateDetails();
    auditionSelected (audition->playOnSelect.load());
}

void LibraryPanel::returnKeyPressed (int)
{
    openSelectedInEditor();
}

//==============================================================================
void LibraryPanel::auditionSelected (bool play)
{
    const auto request = ++auditionRequest;
    const auto* entry = selectedEntry();
    // Whatever plays belongs to the row left behind.
    audition->want (request);
    playPending = play && entry != nullptr;
    updatePlayButton();

    if (entry == nullptr)
        return;

    overview.setMessage (libraryTexts.overviewLoading);
    loader->load (request, fileOf (*entry), play, std::numeric_limits<double>::quiet_NaN(),
                  [panel = SafePointer<LibraryPanel> (this)] (AuditionLoader::Loaded loaded)
                  {
                      if (auto* target = panel.getComponent())
                          target->applyLoaded (std::move (loaded));
                  });
}

void LibraryPanel::applyLoaded (AuditionLoader::Loaded loaded)
{
    if (loaded.request != auditionRequest)
        return;

    if (loaded.readable)
        overview.setOverview (std::move (loaded.overview));
    else
        overview.setMessage (libraryTexts.overviewUnreadable);

    // The voice has the sound by now, if it was to play.
    playPending = false;
    updatePlayButton();
}

void LibraryPanel::togglePlayback()
{
    if (playPending || audition->isPlaying())
    {
        playPending = false;
        audition->stop();
        updatePlayButton();
        return;
    }

    if (selectedEntry() != nullptr)
        auditionSelected (true);
}

void LibraryPanel::updatePlayButton()
{
    const auto playing = playPending || audition->isPlaying();
    playButton.setButtonText (playing ? libraryTexts.stop : libraryTexts.play);

    if (playing)
        playWatch.startTimer (50);
    else
        playWatch.stopTimer();
}

bool LibraryPanel::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::spaceKey)
    {
        togglePlayback();
        return true;
    }

    return false;
}

void LibraryPanel::mouseDown (const juce::MouseEvent& event)
{
    rowDragStarted = false;
    pressedRow = -1;

    if (event.originalComponent != &list && list.isParentOf (event.originalComponent)
        && dynamic_cast<juce::ScrollBar*> (event.originalComponent) == nullptr)
        pressedRow = list.getRowContainingPosition (event.getEventRelativeTo (&list).getMouseDownX(),
                                                    event.getEventRelativeTo (&list).getMouseDownY());
}

void LibraryPanel::mouseDrag (const juce::MouseEvent& event)
{
    if (rowDragStarted || event.getDistanceFromDragStart() < FileDrag::threshold
        || ! juce::isPositiveAndBelow (pressedRow, entries.size()))
        return;

    const auto file = fileOf (entries[(size_t) pressedRow]);

    if (! file.existsAsFile())
        return;

    rowDragStarted = true;
    FileDrag::start (file, list);
}

//==============================================================================
void LibraryPanel::resized()
{
    auto area = getLocalBounds().reduced (16);
    const auto place = [] (juce::Component& component, juce::Rectangle<int> cell) { component.setBounds (cell.reduced (2)); };

    folderLabel.setBounds (area.removeFromTop (26));

    auto searchRow = area.removeFromTop (34);
    place (sortBox, searchRow.removeFromRight (150));
    place (filterBox, searchRow.removeFromRight (160));
    place (searchField, searchRow);

    auto pageRow = area.removeFromTop (34);
    place (refreshButton, pageRow.removeFromLeft (90));
    place (indexButton, pageRow.removeFromLeft (180));
    place (previousButton, pageRow.removeFromLeft (90));
    place (nextButton, pageRow.removeFromLeft (90));

    statusLabel.setBounds (area.removeFromBottom (28));

    auto actionRow = area.removeFromBottom (36);
    place (openButton, actionRow.removeFromLeft (160));
    place (sourceButton, actionRow.removeFromLeft (160));
    place (showButton, actionRow.removeFromLeft (120));
    place (playButton, actionRow.removeFromLeft (90));
    place (playOnSelectToggle, actionRow.removeFromLeft (150));

    layOutDetails (area.removeFromBottom (112));
    place (list, area);
}

void LibraryPanel::layOutDetails (juce::Rectangle<int> area)
{
    // The overview takes up to a third of the width, and none when too narrow to tell anything.
    const auto overviewWidth = area.getWidth() >= 360 ? juce::jmin (300, area.getWidth() / 3) : 0;
    overview.setBounds (area.removeFromRight (overviewWidth).reduced (2));
    details.setBounds (area.reduced (2));
}

//==============================================================================
void openLibraryWindow (const juce::File& folder,
                        std::function<void (const juce::File&)> onOpenInEditor,
                        std::function<void (const juce::String&)> onOpenUrl,
                        std::shared_ptr<AuditionVoice> audition)
{
    // The panel waits for its worker when the window closes, which may be
    // finishing one file of an indexing run.
    showFloatingWindow ("korvid sample library", juce::Colour (0xff111817),
                        std::make_unique<LibraryPanel> (folder, std::move (onOpenInEditor), std::move (onOpenUrl),
                                                        std::move (audition)));
}
