/*
 * Checks two static helpers of the library panel: the second line of a row, built from a sample's
 * kind, creation time and length, and the kind that each filter-box id names, including ids below
 * and above the box's range.
 */
#include "library/LibraryPanel.h"

#include <gtest/gtest.h>

TEST (LibraryRows, SecondLineNamesKindTimeAndLength)
{
    struct Case { double seconds; const char* created; const char* expected; };

    // The time loses its fractional seconds and offset, and a bare date passes unchanged. A length
    // of 12.345 s rounds to 12.35s, and a zero or negative length reads as unknown.
    for (const auto& c : { Case { 12.345, "2026-03-04T05:06:07.890+01:00", "Edit | 2026-03-04T05:06:07 | 12.35s" },
                           Case { 0.0,    "2026-03-04T05:06:07.890+01:00", "Edit | 2026-03-04T05:06:07 | duration unknown" },
                           Case { -1.0,   "2026-03-04",                    "Edit | 2026-03-04 | duration unknown" } })
    {
        SampleMetadata entry;
        entry.kind = "Edit";
        entry.created = c.created;
        entry.seconds = c.seconds;
        EXPECT_EQ (LibraryPanel::rowSummary (entry), c.expected);
    }
}

TEST (LibraryRows, FilterIdsOutsideTheBoxAreClamped)
{
    EXPECT_EQ (LibraryPanel::kindForFilter (0), "");
    EXPECT_EQ (LibraryPanel::kindForFilter (1), "");
    EXPECT_EQ (LibraryPanel::kindForFilter (4), "Export");
    EXPECT_EQ (LibraryPanel::kindForFilter (9), "Imported");
}
