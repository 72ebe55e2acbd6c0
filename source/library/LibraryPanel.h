#pragma once

#include "core/AuditionVoice.h"
#include "core/FallbackFontLookAndFeel.h"
#include "library/AuditionLoader.h"
#include "library/LibraryQueries.h"
#include "library/SampleCatalog.h"
#include "library/SampleOverview.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The library window's content: search, filter, sort and page through the
    catalog of one sample folder, read where a sample came from, and open it.

    The catalog work runs on a worker thread of the panel's own. Every request
    gets a new generation number; a result is shown only when no newer request
    was made while it was being worked out, so a slow old search never
    replaces the answer to what the user typed last.
*/
class LibraryPanel : public juce::Component,
                     public juce::ListBoxModel,
                     private juce::Timer
{
public:
    using OpenFileCallback = std::function<void (const juce::File&)>;
    using OpenUrlCallback = std::function<void (const juce::String&)>;

    /** The selected sample is heard through the audition voice, which the
        processor mixes into its output; without one it is heard nowhere.
    */
    LibraryPanel (const juce::File& folder, OpenFileCallback onOpenInEditor, OpenUrlCallback onOpenUrl,
                  std::shared_ptr<AuditionVoice> audition = nullptr);
    ~LibraryPanel() override;

    /** Starts a search (and first an indexing of the folder's WAV files when
        reindex is set) on the worker; its result replaces the page on show.
    */
    void refreshLibrary (bool reindex);

    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;

    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;

    /** Plays the selected sample, or stops the one playing: the Space key. */
    void togglePlayback();

    /** The entries of the page on show, in the list's order. */
    const std::vector<SampleMetadata>& getEntries() const noexcept    { return entries; }

    /** The analysis of each entry, when the entry has been analysed. */
    const std::vector<std::optional<SoundAnalysis>>& getAnalyses() const noexcept    { return analyses; }

    /** The order a sort box id stands for: column and direction. */
    static std::pair<LibraryQuery::Column, bool> orderForSort (int sortId);

    /** A row's column texts: tempo, key, loudness and length. */
    static juce::StringArray columnTexts (const SampleMetadata& entry, const std::optional<SoundAnalysis>& analysis);

    /** Where the row's columns lie in a row of the given width: tempo, key,
        loudness and length, right-aligned; the title takes the rest.
    */
    static std::array<juce::Rectangle<int>, 4> columnBounds (int rowWidth, int rowHeight);

    /** The kind a filter box id stands for; an empty kind finds every kind. */
    static juce::String kindForFilter (int filterId);

    /** A row's second line: kind, creation time to the second, and length. */
    static juce::String rowSummary (const SampleMetadata& entry);

    static constexpr int width = 850;
    static constexpr int height = 620;

    /** The smallest window in which every control and column can still be read. */
    static constexpr int minWidth = 800;
    static constexpr int minHeight = 560;

private:
    struct Request;
    class Worker;
    class ColumnHeader;

    void timerCallback() override;
    void searchTextChanged();
    void showFirstPage();
    void startTextIndexBuild();
    void applySearchResult (int generation, int page, LibraryPage result, const juce::String& keepPath);
    void startRequest (Request request);
    Request currentRequest (bool reindex) const;
    void fillInAnalyses();
    void applyAnalyses (int generation, std::vector<LibraryRow> found);
    void sortByColumn (LibraryQuery::Column column);
    void showLikeSelected();
    void showAll();
    void showCorrectionMenu();
    void correctSelected (double tempoFactor, int keyCode);
    void setSortItems();
    void updateDetails();
    const SampleMetadata* selectedEntry() const;
    void openSelectedInEditor();
    void showSourceMenu();
    void showSelectedFile();
    void setStatus (const juce::String& text);

    /** Reads the selected sample for its overview and, with play set, hears it. */
    void auditionSelected (bool play);
    void applyLoaded (AuditionLoader::Loaded loaded);
    void updatePlayButton();
    void layOutDetails (juce::Rectangle<int> area);

    // Titles carry emoji, which the rows draw from a fallback font.
    juce::SharedResourcePointer<FallbackFontLookAndFeel> fallbackFonts;

    const juce::File folder;
    OpenFileCallback onOpenInEditor;
    OpenUrlCallback onOpenUrl;

    juce::TextEditor searchField, details;
    juce::ComboBox sortBox, filterBox;
    juce::ListBox list;
    juce::TextButton previousButton { "Previous" }, nextButton { "Next" }, refreshButton { "Refresh" },
                     indexButton { "Index existing WAVs" }, openButton { "Open in editor" },
                     sourceButton { "Open source page..." }, showButton { "Show WAV" }, playButton,
                     moreLikeButton, showAllButton, correctButton;
    juce::ToggleButton playOnSelectToggle, octavesToggle, compatibleToggle;
    juce::TextEditor minTempoField, maxTempoField;
    juce::ComboBox keyBox, shapeBox;
    std::unique_ptr<ColumnHeader> header;
    juce::Label statusLabel, folderLabel;
    SampleOverview overview;

    std::vector<SampleMetadata> entries;
    std::vector<std::optional<SoundAnalysis>> analyses;
    std::vector<bool> corrected;             // per entry: the user corrected its tempo or key
    std::vector<CatalogCursor> pageStarts;   // per page reached, where it starts; unset for page 0
    int currentPage = 0;
    int requestGeneration = 0;

    // "More like this": the list holds the samples most like this one.
    juce::String likePath, likeTitle;
    bool requestInFlight = false;
    bool keepingSelection = false;  // a row selected again after a refresh is not heard again

    // The worker's catalog connection outlives single requests, so its page
    // cache stays warm from one keystroke's search to the next.
    std::shared_ptr<Worker> worker;
    juce::ThreadPool pool { 1 };
    juce::ThreadPool textIndexPool { 1 };

    // Hearing a sample: every selection asks for a new sound by number, and
    // the loader's answer for an older number is dropped.
    std::shared_ptr<AuditionVoice> audition;
    std::uint64_t auditionRequest = 0;
    bool playPending = false;  // asked to play; the loader has not answered yet
    std::unique_ptr<AuditionLoader> loader;

    // The row a press landed on, dragged out as its file once the pointer has moved.
    int pressedRow = -1;
    bool rowDragStarted = false;

    /** Follows the voice while it plays, so the Play button says what a press does. */
    struct PlayWatch : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override    { tick(); }
    } playWatch, analysisWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryPanel)
};

/** Opens a new library window on the folder; it is not modal and closes with
    Escape. onOpenInEditor receives the WAV file the user chose to open,
    onOpenUrl a source page's address. The window deletes itself when closed,
    and may outlive whoever opened it: the callbacks must check that what they
    reach still exists.
*/
void openLibraryWindow (const juce::File& folder,
                        std::function<void (const juce::File&)> onOpenInEditor,
                        std::function<void (const juce::String&)> onOpenUrl,
                        std::shared_ptr<AuditionVoice> audition = nullptr);
