#pragma once

#include "library/SampleCatalog.h"

#include <algorithm>

namespace testing_support
{
    /** What one process saw while it wrote and searched a shared catalog. */
    struct CatalogTraffic
    {
        juce::String error;            // the first failure, empty when there was none
        bool sawOtherRows = false;     // rows of the other process showed up while this one was still writing
    };

    /** Writes count rows whose file names start with ownPrefix into the catalog of
        folder, one upsert at a time, and after each one searches for its own rows
        (which must all be there, up to a page) and for the other process's rows.
    */
    inline CatalogTraffic runCatalogTraffic (const juce::File& folder, const juce::String& ownPrefix,
                                             const juce::String& otherPrefix, int count)
    {
        CatalogTraffic traffic;

        for (int i = 0; i < count && traffic.error.isEmpty(); ++i)
        {
            SampleMetadata row;
            row.path = folder.getChildFile (ownPrefix + juce::String (i) + ".wav").getFullPathName();
            row.title = ownPrefix + juce::String (i);
            row.kind = "Recording";
            row.created = juce::Time::getCurrentTime().toISO8601 (true);
            row.seconds = i;
            row.sources = juce::Array<juce::var>();

            if (const auto error = upsertSample (folder, row); error.isNotEmpty())
            {
                traffic.error = "upsert " + juce::String (i) + ": " + error;
                break;
            }

            const auto own = searchCatalog (folder, ownPrefix, {}, 0, i % 2 == 0);
            const auto expected = std::min (i + 1, CatalogLimits::entriesPerPage);

            if (own.error.isNotEmpty() || static_cast<int> (own.entries.size()) != expected
                || own.hasMore != (i + 1 > CatalogLimits::entriesPerPage))
            {
                traffic.error = "search own " + juce::String (i) + ": " + juce::String (own.entries.size())
                              + " rows, error '" + own.error + "'";
                break;
            }

            const auto other = searchCatalog (folder, otherPrefix, "Recording", 0, i % 2 != 0);

            if (other.error.isNotEmpty())
                traffic.error = "search other " + juce::String (i) + ": " + other.error;

            traffic.sawOtherRows = traffic.sawOtherRows || ! other.entries.empty();
        }

        return traffic;
    }
}
