/*
 * Gives tests a reference answer for catalog search. plainCatalogSearch opens the catalog database
 * read-only and builds one SELECT over the samples table with optional text and kind filters and a
 * fixed order. It asks for one row more than a page of 100, so it can tell whether more rows
 * follow. describeRows turns each entry into a single string, so two pages compare as plain
 * vectors of text.
 */
#pragma once

#include "library/SampleCatalog.h"

#include <sqlite3.h>

#include <memory>

namespace testing_support
{
    /** The catalog search as one plain statement, without any index of its own
        choosing: what every faster plan must return, row for row.
    */
    inline CatalogPage plainCatalogSearch (const juce::File& folder, const juce::String& text,
                                           const juce::String& kind, int page, bool sortByTitle)
    {
        CatalogPage result;
        sqlite3* raw = nullptr;
        // The open's result is not checked; if it fails, prepare fails too and its message becomes
        // the page's error.
        sqlite3_open_v2 (folder.getChildFile (SampleCatalog::databaseFileName).getFullPathName().toRawUTF8(),
                         &raw, SQLITE_OPEN_READONLY, nullptr);
        const std::unique_ptr<sqlite3, decltype (&sqlite3_close)> database (raw, &sqlite3_close);

        // The always-true condition lets each optional filter start with AND.
        juce::String sql ("SELECT path,title,kind,parent,created,seconds,sources FROM samples WHERE 1=1 ");

        if (text.isNotEmpty())
            sql << "AND (title LIKE ? ESCAPE '\\' OR path LIKE ? ESCAPE '\\' OR sources LIKE ? ESCAPE '\\') ";

        if (kind.isNotEmpty())
            sql << "AND (kind = ? OR (? = 'Export' AND kind = 'Selection export')) ";

        sql << (sortByTitle ? "ORDER BY title COLLATE NOCASE,path " : "ORDER BY created DESC,path ")
            << "LIMIT 101 OFFSET ?";

        sqlite3_stmt* rawStatement = nullptr;

        if (sqlite3_prepare_v2 (raw, sql.toRawUTF8(), -1, &rawStatement, nullptr) != SQLITE_OK)
        {
            result.error = sqlite3_errmsg (raw);
            return result;
        }

        const std::unique_ptr<sqlite3_stmt, decltype (&sqlite3_finalize)> statement (rawStatement, &sqlite3_finalize);
        int parameter = 1;
        // Parameters are numbered in the order they are bound, so the binds below must follow the
        // order the placeholders were added: text three times, kind twice, then the offset.
        const auto bind = [&] (const juce::String& value)
        {
            sqlite3_bind_text (rawStatement, parameter++, value.toRawUTF8(), -1, SQLITE_TRANSIENT);
        };

        if (text.isNotEmpty())
            for (int i = 0; i < 3; ++i)
                bind ("%" + text.replace ("\\", "\\\\").replace ("%", "\\%").replace ("_", "\\_") + "%");

        if (kind.isNotEmpty())
        {
            bind (kind);
            bind (kind);
        }

        // Page 2 gives offset 200; negative pages count as page 0.
        sqlite3_bind_int64 (rawStatement, parameter, juce::jmax (0, page) * 100);

        const auto column = [rawStatement] (int index)
        {
            const auto* bytes = reinterpret_cast<const char*> (sqlite3_column_text (rawStatement, index));
            return bytes == nullptr ? juce::String() : juce::String::fromUTF8 (bytes);
        };

        int stepped = SQLITE_DONE;

        while ((stepped = sqlite3_step (rawStatement)) == SQLITE_ROW)
        {
            // The extra row is not added; it only marks that more follow.
            if (result.entries.size() == 100)
            {
                result.hasMore = true;
                break;
            }

            SampleMetadata row;
            row.path = column (0);
            row.title = column (1);
            row.kind = column (2);
            row.parent = column (3);
            row.created = column (4);
            row.seconds = sqlite3_column_double (rawStatement, 5);
            const auto sources = juce::JSON::parse (column (6));
            // As the catalog reads it: anything but an array is no sources.
            row.sources = sources.isArray() ? sources : juce::var (juce::Array<juce::var>());
            result.entries.push_back (row);
        }

        // Any step result other than a row or done is reported as the page's error.
        if (stepped != SQLITE_ROW && stepped != SQLITE_DONE)
            result.error = sqlite3_errmsg (raw);

        return result;
    }

    /** The rows of a page as one text each, every field in it, for comparing pages. */
    inline std::vector<juce::String> describeRows (const CatalogPage& page)
    {
        std::vector<juce::String> rows;

        for (const auto& entry : page.entries)
            rows.push_back (entry.path + " | " + entry.title + " | " + entry.kind + " | " + entry.parent + " | "
                            + entry.created + " | " + juce::String (entry.seconds) + " | "
                            + juce::JSON::toString (entry.sources, true));

        return rows;
    }
}
