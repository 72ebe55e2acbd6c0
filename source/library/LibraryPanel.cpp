/*
 * Shows the sample catalog as a paged, sortable and filterable list, with a details pane, audition
 * controls and corrections of a row's tempo or key. Each change of the controls builds a Request
 * from the panel's state, and startRequest hands it to the pool, where the shared Worker runs it
 * on its own catalog connection. The page comes back to the message thread, and requestGeneration
 * drops any answer older than the newest request. pageStarts remembers where each page of a plain
 * order began, so Next continues after the last row seen. Rows whose analysis is not ready are
 * polled once a second, and a second pool completes the catalog's text and sort indexes in the
 * background.
 */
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

    // Typing waits this long after the last key before it searches, so a quickly typed word costs
    // one search.
    constexpr int debounceMs = 250;
    constexpr int sortByTitleId = 2;
    // Id of the likeness item, which setSortItems adds only while a likeness list is shown; it is
    // the highest id, so sortByColumn's loop up to it tries every item.
    constexpr int likenessSortId = 13;

    // The correction menu's items; a key's item is setKeyItem plus its code.
    constexpr int halveItem = 1;
    constexpr int doubleItem = 2;
    constexpr int setKeyItem = 100;

    // The columns' widths from the right: tempo, key, loudness, length.
    constexpr std::array<int, 4> columnWidths { 76, 48, 96, 64 };

    const char* const fileMissingText = "File missing. Restore it to its original folder, then Refresh.";

    /** A catalog row may hold any text; only a full path names a file. */
    juce::File fileOf (const SampleMetadata& entry)
    {
        return FilePaths::absoluteFile (entry.path);
    }

    // Builds the details text: the path, one title | url line per recorded source, a placeholder
    // line when there are none, then the parent if any. hasSources tells the caller whether to
    // enable the source button; a sources value that is not an array counts as none.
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

    /** The details' line on how the sample sounds. */
    juce::String soundOf (const SoundAnalysis& analysis)
    {
        juce::StringArray parts;
        // The shape always comes first and the other parts follow only when analysis found them,
        // so a loop heard at 120 BPM with no key or loudness gives the loops text followed by
        // 120.0 BPM.
        parts.add (analysis.isOneShot ? libraryTexts.oneShotsOnly : libraryTexts.loopsOnly);

        if (analysis.bpm.has_value())
            parts.add (juce::String (*analysis.bpm, 1) + " BPM");

        if (analysis.keyTonic.has_value())
            parts.add (analysis.keyName());

        if (analysis.integratedLufs.has_value())
            parts.add (juce::String (*analysis.integratedLufs, 1) + " LUFS");

        return parts.joinIntoString (" | ");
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
                // An address seen before is skipped, so the first title given for it labels its
                // menu item.
                const auto seen = std::any_of (found.begin(), found.end(), [&url] (const auto& f) { return f.first == url; });

                if (! isWebAddress (url) || seen)
                    continue;

                const auto title = source["title"].toString();
                // The label is title | url, or the bare url when the title is empty.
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
    LibraryQuery query;
    // True when the folder's WAVs are to be indexed before the search runs.
    bool reindex = false;

    // Asked of the catalog before the search: a correction of this sample.
    juce::String correctPath;
    // An empty correctPath means no correction at all. The factor multiplies the tempo (0.5 or 2.0
    // from the menu) and is used only when keyCode is negative.
    double tempoFactor = 1.0;
    // A code from 0 to 23 sets the key instead of the tempo; -1 means a tempo correction.
    int keyCode = -1;
};

/** The worker thread's side: its catalog connection, used by one job at a time. */
class LibraryPanel::Worker
{
public:
    // The folder's analysis is handed to the shared BackgroundAnalysis as soon as the worker is
    // made, before any search.
    explicit Worker (const juce::File& folderToUse) : folder (folderToUse)
    {
        soundAnalysis->analyseFolder (folder);
    }

    // Runs on a pool thread. An indexing error is kept and put on the page afterwards, so a failed
    // index run still shows the search results; a stop asked for after indexing gives an empty
    // page, which startRequest never posts.
    LibraryPage run (const Request& request, const std::function<bool()>& shouldStop)
    {
        juce::String indexError;

        if (request.reindex)
        {
            indexError = indexExistingWavs (folder, shouldStop);
            // The samples just entered are analysed on the process's analysis thread.
            soundAnalysis->analyseFolder (folder);
            // Whoever asks for indexing may have replaced the database file.
            close();
        }

        if (shouldStop())
            return {};

        auto page = search (request);

        // The indexing error takes the place of any search or correction error on the page.
        if (indexError.isNotEmpty())
            page.error = indexError;

        return page;
    }

    /** The analyses that exist now of the samples at these paths. */
    std::vector<LibraryRow> analysesOf (const std::vector<juce::String>& paths)
    {
        // The error text is not used; the caller looks only at the rows it gets back.
        juce::String error;
        return open().analysesOf (paths, error);
    }

private:
    // Opens the catalog on first use and reuses it after that; queries is made on the connection.
    LibraryQueries& open()
    {
        // A connection to a database file that has since been deleted would go
        // on reading the old rows.
        if (connection != nullptr && ! folder.getChildFile (SampleCatalog::databaseFileName).existsAsFile())
            close();

        if (connection == nullptr)
        {
            // A failed opening still leaves a connection, whose getError search checks afterwards.
            connection = std::make_unique<SampleCatalog> (folder);
            queries = std::make_unique<LibraryQueries> (*connection);
        }

        return *queries;
    }

    void close()
    {
        // queries works on the connection, so it is dropped first.
        queries.reset();
        connection.reset();
    }

    // The correction runs first on the same connection, so the search that follows already shows
    // the corrected row; its error replaces any search error.
    LibraryPage search (const Request& request)
    {
        auto& catalog = open();
        juce::String error;

        // A key code of 0 or more chooses a key correction, otherwise the tempo is multiplied by
        // tempoFactor.
        if (request.correctPath.isNotEmpty())
            error = request.keyCode >= 0 ? catalog.correctKey (request.correctPath, request.keyCode)
                                         : catalog.correctTempo (request.correctPath, request.tempoFactor);

        auto page = catalog.search (request.query);

        if (error.isNotEmpty())
            page.error = error;

        // A failed opening is tried again on the next request.
        if (connection->getError().isNotEmpty())
            close();

        return page;
    }

    const juce::File folder;
    // Null while closed; open() makes it again when it is next needed.
    std::unique_ptr<SampleCatalog> connection;
    std::unique_ptr<LibraryQueries> queries;   // on the connection, which holds its likeness list
    juce::SharedResourcePointer<BackgroundAnalysis> soundAnalysis;
};

//==============================================================================
/** The captions above the list's columns; a click sorts by the column, and a
    second click on the same column reverses the order.
*/
class LibraryPanel::ColumnHeader : public juce::Component
{
public:
    explicit ColumnHeader (LibraryPanel& owner) : panel (owner)
    {
        setComponentID ("library-columns");
    }

    // Draws the title caption over the rows' text area and the four captions in the same
    // rectangles the rows use. The column the sort box orders by gets v when descending and ^ when
    // ascending; created and likeness have no caption, so those orders show no arrow.
    void paint (juce::Graphics& g) override
    {
        g.setColour (secondLineColour);
        g.setFont (12.0f);
        const auto [sortColumn, descending] = orderForSort (panel.sortBox.getSelectedId());
        const auto arrow = juce::String (descending ? " v" : " ^");
        // A lambda may not name a structured binding in C++17 (clang refuses it).
        const auto sorted = sortColumn;
        const auto caption = [&] (LibraryQuery::Column column, const char* text)
        {
            return juce::String (text) + (column == sorted ? arrow : juce::String());
        };

        g.drawText (caption (LibraryQuery::Column::title, libraryTexts.columnTitle), titleBounds(), juce::Justification::centredLeft, true);
        const auto bounds = columnBounds (getWidth(), getHeight());

        for (size_t i = 0; i < columns.size(); ++i)
            g.drawText (caption (columns[i], texts[i]), bounds[i], juce::Justification::centredRight, true);
    }

    // Only a click sorts, not a drag that ends here; a click between or beside the captions sorts
    // nothing.
    void mouseUp (const juce::MouseEvent& event) override
    {
        if (! event.mouseWasClicked())
            return;

        if (titleBounds().contains (event.getPosition()))
        {
            panel.sortByColumn (LibraryQuery::Column::title);
            return;
        }

        const auto bounds = columnBounds (getWidth(), getHeight());

        for (size_t i = 0; i < columns.size(); ++i)
            if (bounds[i].contains (event.getPosition()))
                panel.sortByColumn (columns[i]);
    }

private:
    juce::Rectangle<int> titleBounds() const
    {
        // In a 500 px wide header the tempo caption starts at 208, so the title caption spans 8 to
        // 208.
        return { 8, 0, juce::jmax (0, columnBounds (getWidth(), getHeight())[0].getX() - 8), getHeight() };
    }

    // In the order of columnBounds and columnTexts: index i of each names the same column.
    static constexpr std::array<LibraryQuery::Column, 4> columns { LibraryQuery::Column::tempo, LibraryQuery::Column::key,
                                                                   LibraryQuery::Column::loudness, LibraryQuery::Column::length };
    const std::array<const char*, 4> texts { libraryTexts.columnTempo, libraryTexts.columnKey,
                                             libraryTexts.columnLoudness, libraryTexts.columnLength };
    LibraryPanel& panel;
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

    setSortItems();
    // Id 1 is Newest first, which orderForSort treats as its default.
    sortBox.setSelectedId (1, juce::dontSendNotification);

    // kindForFilter maps these ids to sample kinds; id 1 sets no kind filter.
    filterBox.addItem ("All samples", 1);
    filterBox.addItem ("Recordings", 2);
    filterBox.addItem ("Edits", 3);
    filterBox.addItem ("Exports", 4);
    filterBox.addItem ("Older / imported", 5);
    filterBox.setSelectedId (1, juce::dontSendNotification);

    for (auto* field : { &minTempoField, &maxTempoField })
    {
        field->setMultiLine (false);
        // Only digits and points, six characters at most, so 120.5 fits; a text with no digit at
        // all sets no bound (see currentRequest).
        field->setInputRestrictions (6, "0123456789.");
        field->setEscapeAndReturnKeysConsumed (false);
        // Tempo edits are debounced and start over at page one, as the search text does.
        field->onTextChange = [this] { searchTextChanged(); };
    }

    minTempoField.setTextToShowWhenEmpty (libraryTexts.minTempoHint, hintColour);
    maxTempoField.setTextToShowWhenEmpty (libraryTexts.maxTempoHint, hintColour);
    octavesToggle.setButtonText (libraryTexts.tempoOctaves);
    octavesToggle.setTooltip (libraryTexts.tempoOctavesTip);
    compatibleToggle.setButtonText (libraryTexts.compatibleKeys);
    compatibleToggle.setTooltip (libraryTexts.compatibleKeysTip);

    // Key box ids are the key code plus 2, so Any key (id 1) gives code -1 in currentRequest and
    // codes 0 to 23 take ids 2 to 25.
    keyBox.addItem (libraryTexts.anyKey, 1);

    for (int code = 0; code < 24; ++code)
        keyBox.addItem (keyNameForCode (code), code + 2);

    keyBox.setSelectedId (1, juce::dontSendNotification);
    shapeBox.addItem (libraryTexts.loopsAndOneShots, 1);
    shapeBox.addItem (libraryTexts.loopsOnly, 2);
    shapeBox.addItem (libraryTexts.oneShotsOnly, 3);
    shapeBox.setSelectedId (1, juce::dontSendNotification);

    // Any change of sort, filter, key or shape starts again at page one, since the remembered page
    // starts belong to the old order.
    for (auto* box : { &sortBox, &filterBox, &keyBox, &shapeBox })
        box->onChange = [this] { showFirstPage(); refreshLibrary (false); };

    for (auto* toggle : { &octavesToggle, &compatibleToggle })
        toggle->onClick = [this] { showFirstPage(); refreshLibrary (false); };

    moreLikeButton.setButtonText (libraryTexts.moreLikeThis);
    showAllButton.setButtonText (libraryTexts.showAll);
    correctButton.setButtonText (libraryTexts.correct);
    moreLikeButton.onClick = [this] { showLikeSelected(); };
    showAllButton.onClick  = [this] { showAll(); };
    correctButton.onClick  = [this] { showCorrectionMenu(); };
    analysisWatch.tick = [this] { fillInAnalyses(); };
    header = std::make_unique<ColumnHeader> (*this);

    list.setComponentID ("library-list");
    // Two lines of text per row: the title from y 2 and the summary from y 25, as paintListBoxItem
    // draws them.
    list.setRowHeight (48);
    list.setModel (this);

    details.setMultiLine (true, true);
    details.setReadOnly (true);
    details.setScrollbarsShown (true);
    details.setCaretVisible (false);

    folderLabel.setText ("Sample folder: " + folder.getFullPathName(), juce::dontSendNotification);

    sortBox.setComponentID ("library-sort");
    filterBox.setComponentID ("library-filter");
    minTempoField.setComponentID ("library-min-tempo");
    maxTempoField.setComponentID ("library-max-tempo");
    octavesToggle.setComponentID ("library-tempo-octaves");
    keyBox.setComponentID ("library-key");
    compatibleToggle.setComponentID ("library-compatible-keys");
    shapeBox.setComponentID ("library-shape");
    moreLikeButton.setComponentID ("library-more-like");
    showAllButton.setComponentID ("library-show-all");
    correctButton.setComponentID ("library-correct");
    details.setComponentID ("library-details");
    statusLabel.setComponentID ("library-status");
    folderLabel.setComponentID ("library-folder");

    // On page 0 the page stays 0 and the click still searches again.
    previousButton.onClick = [this]
    {
        if (currentPage > 0)
            --currentPage;

        refreshLibrary (false);
    };

    // Next is enabled only when the last page said more rows follow.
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
    // The toggle starts from the voice's own flag and writes back to it, so the setting belongs to
    // the voice rather than to this panel.
    playOnSelectToggle.setToggleState (audition->playOnSelect.load(), juce::dontSendNotification);
    playOnSelectToggle.onClick = [this] { audition->playOnSelect = playOnSelectToggle.getToggleState(); };
    playWatch.tick = [this] { updatePlayButton(); };

    // The panel hears the list's presses and drags, to drag a row out as its file.
    list.addMouseListener (this, true);
    setWantsKeyboardFocus (false);

    for (auto* component : std::initializer_list<juce::Component*> {
             &searchField, &details, &sortBox, &filterBox, &list, &previousButton, &nextButton, &refreshButton,
             &indexButton, &openButton, &sourceButton, &showButton, &playButton, &playOnSelectToggle, &overview,
             &statusLabel, &folderLabel, &minTempoField, &maxTempoField, &octavesToggle, &keyBox, &compatibleToggle,
             &shapeBox, &moreLikeButton, &showAllButton, &correctButton, header.get() })
        addAndMakeVisible (component);

    setSize (width, height);
    updateDetails();
    updatePlayButton();
    // The first search runs at once rather than after the debounce.
    refreshLibrary (false);
    startTextIndexBuild();
}

LibraryPanel::~LibraryPanel()
{
    // The timers stop first so that no tick starts new work while the pools drain.
    stopTimer();
    playWatch.stopTimer();
    analysisWatch.stopTimer();
    // A closed library says nothing more.
    audition->stop();
    loader.reset();
    // An indexing run stops before its next file; the rows it committed stay.
    pool.removeAllJobs (true, -1);
    // A build stops after its current batch; the next window carries on from there.
    textIndexPool.removeAllJobs (true, -1);
    list.removeMouseListener (this);
    // The list stops asking this panel for rows before the entries are cleared.
    list.setModel (nullptr);
    entries.clear();
}

//==============================================================================
void LibraryPanel::refreshLibrary (bool reindex)
{
    startRequest (currentRequest (reindex));
}

LibraryPanel::Request LibraryPanel::currentRequest (bool reindex) const
{
    Request request;
    auto& query = request.query;
    // Leading and trailing spaces are trimmed, so a text of spaces alone searches as an empty one.
    query.text = searchField.getText().trim();
    query.kind = kindForFilter (filterBox.getSelectedId());
    query.page = currentPage;
    std::tie (query.sortBy, query.descending) = orderForSort (sortBox.getSelectedId());
    query.likePath = likePath;

    // The catalog's own orders continue from where the page before ended.
    if (query.isPlain() && juce::isPositiveAndBelow (currentPage, pageStarts.size()))
        query.after = pageStarts[(size_t) currentPage];

    // A tempo field without any digit gives no bound: "." gives none, "90" gives 90.
    const auto tempo = [] (const juce::TextEditor& field) -> std::optional<double>
    {
        const auto text = field.getText().trim();
        return text.containsAnyOf ("0123456789") ? std::optional<double> (text.getDoubleValue()) : std::nullopt;
    };

    auto& filters = query.filters;
    filters.minBpm = tempo (minTempoField);
    filters.maxBpm = tempo (maxTempoField);
    filters.tempoOctaves = octavesToggle.getToggleState();
    // Any key (id 1) gives -1, no key filter.
    filters.keyCode = keyBox.getSelectedId() - 2;
    filters.compatibleKeys = compatibleToggle.getToggleState();
    // Shape id 2 means loops, 3 one-shots, and any other id any shape.
    filters.shape = shapeBox.getSelectedId() == 2 ? SoundFilters::Shape::loop
                  : shapeBox.getSelectedId() == 3 ? SoundFilters::Shape::oneShot
                                                  : SoundFilters::Shape::any;
    request.reindex = reindex;
    return request;
}

// Every request takes a new generation and only the answer carrying the latest one is applied; the
// debounce timer stops so that a pending typed search does not run after this one.
void LibraryPanel::startRequest (Request request)
{
    stopTimer();
    const auto generation = ++requestGeneration;
    const auto* selected = selectedEntry();
    // A correction keeps the corrected row selected.
    const auto keepPath = request.correctPath.isNotEmpty() && selected != nullptr ? selected->path : juce::String();

    // The running job is only asked to stop: its result, if it still posts
    // one, carries an old generation and is dropped.
    pool.removeAllJobs (true, 0);

    setStatus (request.reindex ? "Indexing existing WAVs (metadata only)..." : "Searching...");
    indexButton.setEnabled (false);
    // Holds off the analysis poll until this answer arrives.
    requestInFlight = true;

    // The job keeps its own shared pointer to the worker, so the worker lives as long as the job
    // even after the panel is gone; the panel itself is reached only through a SafePointer on the
    // message thread.
    pool.addJob ([panel = SafePointer<LibraryPanel> (this), owner = worker, request, generation, keepPath]
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        const auto shouldStop = [job] { return job->shouldExit(); };
        auto page = owner->run (request, shouldStop);

        // A stopped job posts nothing.
        if (shouldStop())
            return;

        // The page is applied on the message thread; a panel deleted meanwhile leaves the
        // SafePointer null, and the result is dropped.
        juce::MessageManager::callAsync ([panel, generation, pageNumber = request.query.page, result = std::move (page), keepPath]() mutable
        {
            if (auto* target = panel.getComponent())
                target->applySearchResult (generation, pageNumber, std::move (result), keepPath);
        });
    });
}

void LibraryPanel::searchTextChanged()
{
    // Bumping the generation here drops a search already under way as soon as typing starts,
    // before the debounced search begins.
    ++requestGeneration;
    showFirstPage();
    // Each key restarts the timer, so the search runs 250 ms after the last key.
    startTimer (debounceMs);
}

void LibraryPanel::showFirstPage()
{
    currentPage = 0;
    // The remembered page starts belong to the order and filters that the next request replaces.
    pageStarts.clear();
}

void LibraryPanel::startTextIndexBuild()
{
    // A catalog written by an older korvid fills its text index here, in small
    // batches; until it is complete searches walk the sort order instead. Its
    // sort indexes are widened after it, since that keeps writers waiting.
    textIndexPool.addJob ([folderToIndex = folder]
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        const auto shouldStop = [job] { return job->shouldExit(); };

        // The sort indexes are widened only when completeTextIndex returns an empty text;
        // otherwise they are left for a later window.
        if (completeTextIndex (folderToIndex, shouldStop).isEmpty())
            completeSortIndexes (folderToIndex, shouldStop);
    });
}

void LibraryPanel::timerCallback()
{
    // The timer stops itself, so each debounce searches only once.
    stopTimer();
    refreshLibrary (false);
}

void LibraryPanel::applySearchResult (int generation, int page, LibraryPage result, const juce::String& keepPath)
{
    // A result from a request older than the latest is dropped, including one that a later
    // keystroke overtook before its search had even started.
    if (generation != requestGeneration)
        return;

    requestInFlight = false;
    entries.clear();
    analyses.clear();
    corrected.clear();

    // The three vectors stay parallel: index i of entries, analyses and corrected is the same row.
    for (auto& row : result.rows)
    {
        entries.push_back (std::move (row.metadata));
        analyses.push_back (std::move (row.analysis));
        corrected.push_back (row.corrected);
    }

    // The next page starts after this one's last row, whatever was filed
    // before it meanwhile; pages further on were reached from older rows.
    pageStarts.resize ((size_t) page + 1);

    // Example: page 2 arrives with more rows to come, so pageStarts keeps entries 0 to 2 and
    // appends this page's last row as the start of page 3, which Next then reads after. A page
    // with no last position adds nothing, and currentRequest then sets no after for the next page.
    if (result.hasMore && result.last.isSet)
        pageStarts.push_back (result.last);

    // An empty keepPath could match a row with an empty path, so the check below also asks for a
    // non-empty path.
    const auto kept = std::find_if (entries.begin(), entries.end(), [&keepPath] (const auto& e) { return e.path == keepPath; });
    list.updateContent();

    if (keepPath.isNotEmpty() && kept != entries.end())
    {
        // keepingSelection stops selectedRowsChanged from auditioning the row again only because
        // it was selected again.
        const juce::ScopedValueSetter<bool> quietly (keepingSelection, true);
        list.selectRow ((int) std::distance (entries.begin(), kept), true, true);
    }
    else
    {
        list.deselectAllRows();
    }

    list.repaint();
    header->repaint();

    previousButton.setEnabled (page > 0);
    nextButton.setEnabled (result.hasMore);
    indexButton.setEnabled (true);
    updateDetails();

    // In a likeness list the status starts with the likeness prefix and the source sample's title.
    const auto like = likePath.isNotEmpty() ? libraryTexts.likePrefix + likeTitle + " | " : juce::String();

    if (result.error.isNotEmpty())
        setStatus (result.error);
    else
        setStatus (like + "Page " + juce::String (page + 1) + " | " + juce::String (entries.size()) + " samples"
                   + (result.hasMore ? " | more available" : ""));

    // Rows still waiting for their analysis fill in as it finishes.
    const auto waiting = std::any_of (analyses.begin(), analyses.end(), [] (const auto& a) { return ! a.has_value(); });

    if (waiting)
        analysisWatch.startTimer (1000);
    else
        analysisWatch.stopTimer();
}

void LibraryPanel::fillInAnalyses()
{
    // Skipped while a search runs: its answer brings fresh analyses and replaces these rows.
    if (requestInFlight)
        return;

    std::vector<juce::String> paths;

    for (size_t i = 0; i < entries.size(); ++i)
        if (! analyses[i].has_value())
            paths.push_back (entries[i].path);

    if (paths.empty())
    {
        analysisWatch.stopTimer();
        return;
    }

    // The job carries the generation current now, so applyAnalyses drops rows meant for a page
    // that has been replaced since.
    pool.addJob ([panel = SafePointer<LibraryPanel> (this), owner = worker, paths, generation = requestGeneration]
    {
        auto found = owner->analysesOf (paths);

        // Nothing found means nothing to post; the next tick asks again.
        if (found.empty())
            return;

        juce::MessageManager::callAsync ([panel, generation, found = std::move (found)]() mutable
        {
            if (auto* target = panel.getComponent())
                target->applyAnalyses (generation, std::move (found));
        });
    });
}

void LibraryPanel::applyAnalyses (int generation, std::vector<LibraryRow> found)
{
    // The page changed since: its own search brought its analyses.
    if (generation != requestGeneration)
        return;

    // Only the rows' figures change: the selection and the scroll stay.
    for (auto& row : found)
    {
        for (size_t i = 0; i < entries.size(); ++i)
        {
            // Rows are matched by path, so only the first row with a given path takes the
            // analysis, and found rows no longer on the page are ignored.
            if (entries[i].path == row.metadata.path)
            {
                analyses[i] = std::move (row.analysis);
                list.repaintRow ((int) i);
                break;
            }
        }
    }

    // The details are redrawn only when a row is selected, since its analysis may be among those
    // just filled in.
    if (const auto* entry = selectedEntry())
    {
        juce::ignoreUnused (entry);
        updateDetails();
    }
}

//==============================================================================
void LibraryPanel::setSortItems()
{
    // Rebuilds the sort box while keeping the chosen id; ids 3 to 12 follow the order of the texts
    // below, which orderForSort's cases must match.
    const auto chosen = sortBox.getSelectedId();
    sortBox.clear (juce::dontSendNotification);
    sortBox.addItem ("Newest first", 1);
    sortBox.addItem ("Title A-Z", sortByTitleId);
    int id = 3;

    for (auto* text : { libraryTexts.oldestFirst, libraryTexts.titleZA, libraryTexts.tempoSlowFirst, libraryTexts.tempoFastFirst,
                        libraryTexts.keyUp, libraryTexts.keyDown, libraryTexts.quietFirst, libraryTexts.loudFirst,
                        libraryTexts.shortFirst, libraryTexts.longFirst })
        sortBox.addItem (text, id++);

    // Likeness orders only a list of samples found like another.
    if (likePath.isNotEmpty())
        sortBox.addItem (libraryTexts.mostLike, likenessSortId);

    // chosen is 0 when nothing was selected yet, as on the first call from the constructor, which
    // then selects id 1 itself.
    if (chosen > 0)
        sortBox.setSelectedId (chosen, juce::dontSendNotification);
}

// Maps a sort box id to a column and a direction; any id not listed, including 1 and 0, means
// newest first (created, descending).
std::pair<LibraryQuery::Column, bool> LibraryPanel::orderForSort (int sortId)
{
    using Column = LibraryQuery::Column;

    switch (sortId)
    {
        case 2:                return { Column::title, false };
        case 3:                return { Column::created, false };
        case 4:                return { Column::title, true };
        case 5:                return { Column::tempo, false };
        case 6:                return { Column::tempo, true };
        case 7:                return { Column::key, false };
        case 8:                return { Column::key, true };
        case 9:                return { Column::loudness, false };
        case 10:               return { Column::loudness, true };
        case 11:               return { Column::length, false };
        case 12:               return { Column::length, true };
        case likenessSortId:   return { Column::likeness, false };
        default:               return { Column::created, true };
    }
}

// Finds the item for the clicked column and the wanted direction by passing every id through
// orderForSort. An id with no item in the box (likeness outside a likeness list) is passed over,
// and when nothing fits the order stays as it is.
void LibraryPanel::sortByColumn (LibraryQuery::Column column)
{
    const auto [current, descending] = orderForSort (sortBox.getSelectedId());

    for (int id = 1; id <= likenessSortId; ++id)
    {
        const auto [candidate, down] = orderForSort (id);

        // The first click on a column sorts it upwards (titles A to Z, dates newest
        // first); a click on the column already sorted turns it round.
        const auto wanted = column == current ? ! descending : column == LibraryQuery::Column::created;

        if (candidate == column && down == wanted && sortBox.indexOfItemId (id) >= 0)
        {
            // Sent synchronously, so the box's onChange goes back to page one and searches before
            // the header repaints.
            sortBox.setSelectedId (id, juce::sendNotificationSync);
            header->repaint();
            return;
        }
    }
}

void LibraryPanel::showLikeSelected()
{
    const auto* entry = selectedEntry();

    if (entry == nullptr)
        return;

    // The selected sample becomes the likeness source; the likeness item is then added and
    // selected quietly, so only the refresh below searches.
    likePath = entry->path;
    likeTitle = entry->title;
    setSortItems();
    sortBox.setSelectedId (likenessSortId, juce::dontSendNotification);
    showAllButton.setEnabled (true);
    showFirstPage();
    refreshLibrary (false);
}

void LibraryPanel::showAll()
{
    likePath.clear();
    likeTitle.clear();

    // The likeness item is deselected before setSortItems drops it, so the box falls back to
    // Newest first.
    if (sortBox.getSelectedId() == likenessSortId)
        sortBox.setSelectedId (1, juce::dontSendNotification);

    setSortItems();
    showAllButton.setEnabled (false);
    showFirstPage();
    refreshLibrary (false);
}

void LibraryPanel::showCorrectionMenu()
{
    if (selectedEntry() == nullptr)
        return;

    juce::PopupMenu keys;

    for (int code = 0; code < 24; ++code)
        keys.addItem (setKeyItem + code, keyNameForCode (code));

    // Only a tempo that was heard can be halved or doubled.
    const auto& analysis = analyses[(size_t) list.getSelectedRow()];
    const auto hasTempo = analysis.has_value() && analysis->bpm.has_value();

    juce::PopupMenu menu;
    menu.addItem (halveItem, libraryTexts.halveTempo, hasTempo);
    menu.addItem (doubleItem, libraryTexts.doubleTempo, hasTempo);
    menu.addSubMenu (libraryTexts.setKey, keys);

    // The menu answers later, when the panel may be gone; correctSelected reads the selection as
    // it is at that time.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&correctButton),
                        [panel = SafePointer<LibraryPanel> (this)] (int chosen)
                        {
                            auto* target = panel.getComponent();

                            if (target == nullptr || chosen == 0)
                                return;

                            // Halve sends a factor of 0.5 and double 2.0, with no key; a key item
                            // sends factor 1.0 and its code, so item 107 gives code 7.
                            if (chosen == halveItem || chosen == doubleItem)
                                target->correctSelected (chosen == halveItem ? 0.5 : 2.0, -1);
                            else if (chosen >= setKeyItem && chosen < setKeyItem + 24)
                                target->correctSelected (1.0, chosen - setKeyItem);
                        });
}

void LibraryPanel::correctSelected (double tempoFactor, int keyCode)
{
    const auto* entry = selectedEntry();

    if (entry == nullptr)
        return;

    // The correction travels as an ordinary request with the current controls, so one job applies
    // it and then searches the same page again.
    auto request = currentRequest (false);
    request.correctPath = entry->path;
    request.tempoFactor = tempoFactor;
    request.keyCode = keyCode;
    startRequest (std::move (request));
}

//==============================================================================
const SampleMetadata* LibraryPanel::selectedEntry() const
{
    // No selection gives row -1, which isPositiveAndBelow rejects, as it does a row beyond the
    // current page.
    const auto row = list.getSelectedRow();
    return juce::isPositiveAndBelow (row, entries.size()) ? &entries[(size_t) row] : nullptr;
}

void LibraryPanel::updateDetails()
{
    const auto* entry = selectedEntry();
    openButton.setEnabled (entry != nullptr);
    showButton.setEnabled (entry != nullptr);
    playButton.setEnabled (entry != nullptr);
    moreLikeButton.setEnabled (entry != nullptr);
    correctButton.setEnabled (entry != nullptr);
    // Show all is enabled only while a likeness list is shown.
    showAllButton.setEnabled (likePath.isNotEmpty());
    // Stays disabled until detailsOf finds a recorded source.
    sourceButton.setEnabled (false);

    if (entry == nullptr)
    {
        details.clear();
        overview.setMessage ({});
        return;
    }

    bool hasSources = false;
    auto text = detailsOf (*entry, hasSources);
    const auto& analysis = analyses[(size_t) list.getSelectedRow()];

    // A file the analyser could not read has no length, and nothing to say here.
    if (analysis.has_value() && analysis->seconds > 0.0)
        text << (text.endsWithChar ('\n') ? "" : "\n") << soundOf (*analysis)
             << (corrected[(size_t) list.getSelectedRow()] ? libraryTexts.correctedMark : "");

    details.setText (text, false);
    sourceButton.setEnabled (hasSources);
}

void LibraryPanel::openSelectedInEditor()
{
    const auto* entry = selectedEntry();

    if (entry == nullptr)
        return;

    const auto file = fileOf (*entry);

    // A missing file is reported in the status rather than passed on to the editor.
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
        // Item ids are the address's 1-based position in addresses, so the callback maps chosen
        // back with chosen - 1.
        menu.addItem (addresses.size(), label);
    }

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sourceButton),
                        [panel = SafePointer<LibraryPanel> (this), addresses] (int chosen)
                        {
                            auto* target = panel.getComponent();

                            // 0 means the menu was dismissed; addresses is a copy held by the
                            // callback, so a later change of selection does not alter it.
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
    // Second line of a row: the kind, the first 19 characters of created, and the length with two
    // decimals, so 3.5 seconds gives 3.50s; zero or less gives duration unknown.
    const auto length = entry.seconds > 0.0 ? juce::String (entry.seconds, 2) + "s" : juce::String ("duration unknown");
    return entry.kind + " | " + entry.created.substring (0, 19) + " | " + length;
}

juce::StringArray LibraryPanel::columnTexts (const SampleMetadata& entry, const std::optional<SoundAnalysis>& analysis)
{
    // Tempo, key, loudness and length, in columnBounds' order; while the analysis is missing the
    // first three are the waiting text, of which paintListBoxItem draws only the first, across all
    // three columns.
    const auto length = entry.seconds > 0.0 ? juce::String (entry.seconds, 2) + "s" : juce::String (libraryTexts.none);

    if (! analysis.has_value())
        return { libraryTexts.waiting, libraryTexts.waiting, libraryTexts.waiting, length };

    return { analysis->bpm.has_value() ? juce::String (*analysis->bpm, 1) : juce::String (libraryTexts.none),
             analysis->keyTonic.has_value() ? analysis->keyName() : juce::String (libraryTexts.none),
             analysis->integratedLufs.has_value() ? juce::String (*analysis->integratedLufs, 1) + " LUFS" : juce::String (libraryTexts.none),
             length };
}

std::array<juce::Rectangle<int>, 4> LibraryPanel::columnBounds (int rowWidth, int rowHeight)
{
    std::array<juce::Rectangle<int>, 4> bounds;
    // Cuts the columns off the right of the row behind an 8 px margin, length first: a 500 px row
    // gives length 428 to 492, loudness 332 to 428, key 284 to 332 and tempo 208 to 284. In a row
    // too narrow for them, the columns nearest the right take what there is and the rest are
    // empty.
    juce::Rectangle<int> area (0, 0, juce::jmax (0, rowWidth - 8), rowHeight);

    for (int i = 3; i >= 0; --i)
        bounds[(size_t) i] = area.removeFromRight (columnWidths[(size_t) i]);

    return bounds;
}

juce::String LibraryPanel::kindForFilter (int filterId)
{
    // Ids out of range are clamped, so 0 means all samples and 9 means older or imported.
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
    // Rows outside entries draw nothing.
    if (! juce::isPositiveAndBelow (row, entries.size()))
        return;

    const auto& entry = entries[(size_t) row];
    const auto columns = columnBounds (rowWidth, rowHeight);
    // The text starts at x 8 and stops 8 px short of the tempo column.
    const auto textWidth = juce::jmax (0, columns[0].getX() - 16);

    g.fillAll (selected ? selectedRowColour : rowColour);

    g.setColour (juce::Colours::white);
    g.setFont (15.0f);
    g.drawText (entry.title, 8, 2, textWidth, 23, juce::Justification::centredLeft, true);

    g.setColour (secondLineColour);
    g.setFont (12.0f);
    g.drawText (rowSummary (entry), 8, 25, textWidth, juce::jmax (0, rowHeight - 25), juce::Justification::centredLeft, true);

    const auto& analysis = analyses[(size_t) row];
    const auto texts = columnTexts (entry, analysis);
    g.setFont (14.0f);

    g.setColour (juce::Colours::white);
    // The length comes from the catalog row itself, so it is drawn even while the analysis waits.
    g.drawText (texts[3], columns[3], juce::Justification::centredRight, true);

    if (analysis.has_value())
    {
        for (size_t i = 0; i < 3; ++i)
            g.drawText (texts[(int) i], columns[i], juce::Justification::centredRight, true);

        return;
    }

    // The figures still being worked out are one greyed word across their columns.
    g.setColour (hintColour);
    g.drawText (texts[0], columns[0].getUnion (columns[2]), juce::Justification::centred, true);
}

void LibraryPanel::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    openSelectedInEditor();
}

void LibraryPanel::selectedRowsChanged (int)
{
    // A new selection always loads the row's overview, and plays it too when play on select is on.
    updateDetails();

    if (! keepingSelection)
        auditionSelected (audition->playOnSelect.load());
}

void LibraryPanel::returnKeyPressed (int)
{
    openSelectedInEditor();
}

//==============================================================================
void LibraryPanel::auditionSelected (bool play)
{
    // Each selection takes a new audition number; applyLoaded ignores any load carrying an older
    // one.
    const auto request = ++auditionRequest;
    const auto* entry = selectedEntry();
    // Whatever plays belongs to the row left behind.
    audition->want (request);
    playPending = play && entry != nullptr;
    updatePlayButton();

    if (entry == nullptr)
        return;

    overview.setMessage (libraryTexts.overviewLoading);
    const auto& analysis = analyses[(size_t) list.getSelectedRow()];
    // An unknown loudness reaches the loader as NaN.
    const auto loudness = analysis.has_value() && analysis->integratedLufs.has_value() ? *analysis->integratedLufs
                                                                                      : std::numeric_limits<double>::quiet_NaN();
    loader->load (request, fileOf (*entry), play, loudness,
                  [panel = SafePointer<LibraryPanel> (this)] (AuditionLoader::Loaded loaded)
                  {
                      if (auto* target = panel.getComponent())
                          target->applyLoaded (std::move (loaded));
                  });
}

void LibraryPanel::applyLoaded (AuditionLoader::Loaded loaded)
{
    // A load for a row since left behind is dropped.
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
    // Stops while a sound plays or is still loading to play; otherwise loads the selected row
    // again and plays it.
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

    // While playing, the 50 ms watch calls back here, which notices the end and turns the button
    // back to Play.
    if (playing)
        playWatch.startTimer (50);
    else
        playWatch.stopTimer();
}

bool LibraryPanel::keyPressed (const juce::KeyPress& key)
{
    // Space toggles playback; every other key is left to the components above.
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

    // The panel hears the list's children, so only a press on a row inside the list counts, not
    // one on the list itself or a scroll bar; otherwise pressedRow stays -1.
    if (event.originalComponent != &list && list.isParentOf (event.originalComponent)
        && dynamic_cast<juce::ScrollBar*> (event.originalComponent) == nullptr)
        pressedRow = list.getRowContainingPosition (event.getEventRelativeTo (&list).getMouseDownX(),
                                                    event.getEventRelativeTo (&list).getMouseDownY());
}

void LibraryPanel::mouseDrag (const juce::MouseEvent& event)
{
    // A drag starts once per press, only after FileDrag::threshold pixels and only for a row still
    // on the page.
    if (rowDragStarted || event.getDistanceFromDragStart() < FileDrag::threshold
        || ! juce::isPositiveAndBelow (pressedRow, entries.size()))
        return;

    const auto file = fileOf (entries[(size_t) pressedRow]);

    // A missing file gives no drag at all.
    if (! file.existsAsFile())
        return;

    rowDragStarted = true;
    FileDrag::start (file, list);
}

//==============================================================================
void LibraryPanel::resized()
{
    // Rows are taken from the top (folder, search, sound filters, page buttons) and the bottom
    // (status, actions, details), and the list gets what is left below its captions.
    auto area = getLocalBounds().reduced (16);
    const auto place = [] (juce::Component& component, juce::Rectangle<int> cell) { component.setBounds (cell.reduced (2)); };

    folderLabel.setBounds (area.removeFromTop (26));

    auto searchRow = area.removeFromTop (34);
    place (sortBox, searchRow.removeFromRight (150));
    place (filterBox, searchRow.removeFromRight (160));
    place (searchField, searchRow);

    auto soundRow = area.removeFromTop (34);
    place (minTempoField, soundRow.removeFromLeft (80));
    place (maxTempoField, soundRow.removeFromLeft (80));
    place (octavesToggle, soundRow.removeFromLeft (96));
    place (keyBox, soundRow.removeFromLeft (100));
    place (compatibleToggle, soundRow.removeFromLeft (150));
    place (shapeBox, soundRow.removeFromLeft (170));

    auto pageRow = area.removeFromTop (34);
    place (refreshButton, pageRow.removeFromLeft (90));
    place (indexButton, pageRow.removeFromLeft (180));
    place (previousButton, pageRow.removeFromLeft (90));
    place (nextButton, pageRow.removeFromLeft (90));
    place (moreLikeButton, pageRow.removeFromLeft (130));
    place (showAllButton, pageRow.removeFromLeft (90));

    statusLabel.setBounds (area.removeFromBottom (28));

    auto actionRow = area.removeFromBottom (36);
    place (openButton, actionRow.removeFromLeft (160));
    place (sourceButton, actionRow.removeFromLeft (160));
    place (showButton, actionRow.removeFromLeft (120));
    place (playButton, actionRow.removeFromLeft (90));
    place (playOnSelectToggle, actionRow.removeFromLeft (130));
    place (correctButton, actionRow.removeFromLeft (100));

    layOutDetails (area.removeFromBottom (112));

    // The captions line up with the rows' columns, left of the list's scroll bar.
    auto captions = area.removeFromTop (20).reduced (2, 0);
    captions.removeFromRight (list.getViewport()->getScrollBarThickness());
    header->setBounds (captions);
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
    auto& window = showFloatingWindow ("korvid sample library", juce::Colour (0xff111817),
                                       std::make_unique<LibraryPanel> (folder, std::move (onOpenInEditor), std::move (onOpenUrl),
                                                                       std::move (audition)));
    // The window can grow to 16384 px each way but shrinks no further than the panel's minimum.
    window.setResizeLimits (LibraryPanel::minWidth, LibraryPanel::minHeight, 1 << 14, 1 << 14);
}
