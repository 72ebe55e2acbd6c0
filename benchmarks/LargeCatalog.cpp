#include "LargeCatalog.h"
#include "library/SampleCatalog.h"
#include "support/TestFiles.h"

#include <sqlite3.h>

namespace benchmark_support
{
    juce::var sourcesFor (const juce::String& url, int i)
    {
        auto source = std::make_unique<juce::DynamicObject>();
        source->setProperty ("url", url);
        source->setProperty ("title", "Page " + juce::String (i));
        source->setProperty ("capturedAt", "2026-01-01T00:00:00.000Z");
        return juce::Array<juce::var> { juce::var (source.release()) };
    }

    // All rows go in one transaction.
    const juce::File& largeCatalog()
    {
        static testing_support::TempFolder bench;
        static const bool filled = [&]
        {
            SampleCatalog catalog (bench.get());
            auto* database = catalog.getHandle();
            sqlite3_exec (database, "BEGIN", nullptr, nullptr, nullptr);

            sqlite3_stmt* raw = nullptr;
            sqlite3_prepare_v2 (database, "INSERT INTO samples(path,title,kind,parent,created,seconds,sources) "
                                          "VALUES(?,?,?,?,?,?,?)", -1, &raw, nullptr);
            std::unique_ptr<sqlite3_stmt, decltype (&sqlite3_finalize)> insert (raw, &sqlite3_finalize);

            juce::Random random (42);
            const juce::StringArray kinds { "Recording", "Edit", "Export", "Selection export", "Imported" };
            const juce::StringArray words { "kick", "Snare", "vocal", "Pad", "bass", "Lead", "loop", "Choir" };
            const auto start = juce::Time (2025, 0, 1, 0, 0);

            for (int i = 0; i < largeCatalogRows; ++i)
            {
                const auto title = words[random.nextInt (words.size())] + " " + juce::String (random.nextInt (1000000))
                                 + (i == largeCatalogRows / 2 ? " needle" : "");
                const auto created = (start + juce::RelativeTime::seconds (random.nextInt (365 * 24 * 3600))).toISO8601 (true);
                const auto url = (i % 10 == 0 ? "https://other.invalid/v/" : "https://media.example.org/watch?v=")
                               + juce::String::toHexString (random.nextInt64());
                const auto values = juce::StringArray { bench.get().getChildFile ("sample " + juce::String (i) + ".wav").getFullPathName(),
                                                        title, kinds[i % kinds.size()], juce::String(), created,
                                                        juce::JSON::toString (sourcesFor (url, i), true, 15) };
                for (int c = 0; c < 5; ++c)
                    sqlite3_bind_text (insert.get(), c + 1, values[c].toRawUTF8(), -1, SQLITE_TRANSIENT);

                sqlite3_bind_double (insert.get(), 6, random.nextDouble() * 120.0);
                sqlite3_bind_text (insert.get(), 7, values[5].toRawUTF8(), -1, SQLITE_TRANSIENT);
                sqlite3_step (insert.get());
                sqlite3_reset (insert.get());
            }

            sqlite3_exec (database, "COMMIT", nullptr, nullptr, nullptr);
            return true;
        }();

        juce::ignoreUnused (filled);
        return bench.get();
    }
}
