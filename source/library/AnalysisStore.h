#pragma once

#include "analysis/SoundAnalysis.h"
#include "library/CatalogStatement.h"
#include "library/SampleCatalog.h"

#include <optional>
#include <vector>

/** The analyses of a folder's samples, in a table of their own in the folder's
    catalog: sample_analysis, one row per sample path, holding the analyser
    version that made it. The row is derived data: the sidecar knows nothing of
    it, and deleting the table only means analysing again.

    A row is written in one statement, after its analysis has finished, so a
    quit or crash during an analysis leaves no row, and the sample is simply
    still pending. A sample is pending while it has no row from the current
    analyser version.
*/
class AnalysisStore
{
public:
    /** Creates the table and its indexes if needed. Returns an empty text or the error. */
    static juce::String prepare (SampleCatalog& catalog);

    /** Up to limit catalogued samples that have no analysis from this analyser version. */
    static std::vector<juce::String> pendingPaths (SampleCatalog& catalog, int limit, juce::String& error);

    /** How many catalogued samples have no analysis from this analyser version. */
    static int countPending (SampleCatalog& catalog, juce::String& error);

    /** Writes a sample's analysis, replacing an older one. */
    static juce::String store (SampleCatalog& catalog, const juce::String& path, const SoundAnalysis& analysis);

    /** Marks a sample whose audio cannot be read as done for this analyser version,
        so it is not tried again and again; it has no figures.
    */
    static juce::String storeUnreadable (SampleCatalog& catalog, const juce::String& path);

    /** The analysis of one sample, when it has a readable one from this analyser version. */
    static std::optional<SoundAnalysis> load (SampleCatalog& catalog, const juce::String& path);

    /** The columns that analysisFromRow reads, in its order, for a SELECT from the
        table under the given alias.
    */
    static juce::String columns (const juce::String& alias);

    /** The analysis in a row whose columns from first on are the columns above. */
    static SoundAnalysis analysisFromRow (const CatalogStatement& row, int first);
};
