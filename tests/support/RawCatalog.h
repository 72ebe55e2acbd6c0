#pragma once

#include "library/SampleCatalog.h"

#include <sqlite3.h>

#include <memory>

namespace testing_support
{
    /** A second, plain connection to a folder's catalog, as another program or
        another instance of korvid holds one: it sees only what the catalog has
        committed, and what it writes bypasses korvid's checks. The catalog file
        must exist already.
    */
    class RawCatalog
    {
    public:
        explicit RawCatalog (const juce::File& folder)
        {
            sqlite3* raw = nullptr;
            opened = sqlite3_open_v2 (folder.getChildFile (SampleCatalog::databaseFileName).getFullPathName().toRawUTF8(),
                                      &raw, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
            handle.reset (raw);
        }

        bool isOpen() const noexcept    { return opened; }

        /** The first column of the first row, or the error. */
        juce::String text (const char* sql) const
        {
            sqlite3_stmt* raw = nullptr;
            sqlite3_prepare_v2 (handle.get(), sql, -1, &raw, nullptr);
            std::unique_ptr<sqlite3_stmt, decltype (&sqlite3_finalize)> statement (raw, &sqlite3_finalize);

            if (statement == nullptr || sqlite3_step (statement.get()) != SQLITE_ROW)
                return "error: " + juce::String (sqlite3_errmsg (handle.get()));

            return juce::String::fromUTF8 (reinterpret_cast<const char*> (sqlite3_column_text (statement.get(), 0)));
        }

        int rows() const    { return text ("SELECT count(*) FROM samples").getIntValue(); }

        bool execute (const char* sql) const
        {
            return sqlite3_exec (handle.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        }

    private:
        std::unique_ptr<sqlite3, decltype (&sqlite3_close)> handle { nullptr, &sqlite3_close };
        bool opened = false;
    };
}
