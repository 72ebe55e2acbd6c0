#pragma once

#include "analysis/SoundAnalysis.h"
#include "library/SampleCatalog.h"

#include <optional>
#include <vector>

/** Searching a folder's catalog by sound: tempo range, key, and orders by
    tempo, key or loudness, beside the text, kind and orders of the plain search.
    Every filter and order by sound walks an index of the analysis table.
*/
struct SoundQuery
{
    enum class Order { newest, title, tempo, key, loudness };

    juce::String text;                 // matched as by searchCatalog
    juce::String kind;                 // as by searchCatalog
    Order order = Order::newest;
    std::optional<double> minBpm;      // inclusive
    std::optional<double> maxBpm;      // inclusive
    int keyCode = -1;                  // see SoundAnalysis::keyCode; -1 for any key
    int page = 0;

    /** True when the query needs the analysis table to filter or order. */
    bool filtersBySound() const;
};

struct SoundSearchEntry
{
    SampleMetadata metadata;
    std::optional<SoundAnalysis> analysis;   // none until the sample has been analysed
};

struct SoundSearchPage
{
    std::vector<SoundSearchEntry> entries;
    bool hasMore = false;
    juce::String error;
};

struct SimilarSample
{
    SampleMetadata metadata;
    double distance = 0.0;
};

namespace SoundSearch
{
    /** One page of samples. A query that filters or orders by sound lists only the
        analysed samples that have what it asks for: sorting by tempo leaves out
        one-shots, sorting by key leaves out samples without one.
    */
    SoundSearchPage search (SampleCatalog& catalog, const SoundQuery& query);

    /** The count samples of the catalog that sound most like the given features,
        nearest first, leaving out the sample at excludedPath.
    */
    std::vector<SimilarSample> similar (SampleCatalog& catalog, const std::vector<float>& features,
                                        int count, const juce::String& excludedPath, juce::String& error);
}
