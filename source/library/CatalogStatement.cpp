/*
 * Wraps one SQLite prepared statement on a SampleCatalog connection, plus helpers for reading
 * sample rows and building LIKE patterns. The constructor keeps the catalog's or the prepare
 * step's error; step keeps the first failure it meets, and finish reports it. Callers construct,
 * check ready, bind, step until false, then call finish. Bind and column calls go straight to
 * SQLite without checking the statement.
 */
#include "library/CatalogStatement.h"

#include "core/JsonReader.h"
#include "core/Utf8Text.h"

#include <sqlite3.h>

#include <cstring>

CatalogStatement::CatalogStatement (SampleCatalog& catalogToUse, const juce::String& sql)
    : catalog (catalogToUse)
{
    // A catalog that failed to open passes its error on; no statement is prepared, so ready
    // returns false.
    if (catalog.getError().isNotEmpty())
    {
        failure = catalog.getError();
        return;
    }

    if (sqlite3_prepare_v2 (catalog.getHandle(), sql.toRawUTF8(), -1, &statement, nullptr) != SQLITE_OK)
    {
        failure = catalog.lastDatabaseMessage();
        sqlite3_finalize (statement);
        statement = nullptr;
    }
}

CatalogStatement::~CatalogStatement()
{
    sqlite3_finalize (statement);
}

bool CatalogStatement::ready (juce::String& error) const
{
    if (statement != nullptr)
        return true;

    error = failure;
    return false;
}

void CatalogStatement::bind (int parameter, int value)
{
    sqlite3_bind_int (statement, parameter, value);
}

void CatalogStatement::bind (int parameter, juce::int64 value)
{
    sqlite3_bind_int64 (statement, parameter, value);
}

void CatalogStatement::bind (int parameter, double value)
{
    sqlite3_bind_double (statement, parameter, value);
}

void CatalogStatement::bind (int parameter, const juce::String& value)
{
    // SQLite copies the text at once, so the temporary UTF-8 buffer may go.
    sqlite3_bind_text (statement, parameter, value.toRawUTF8(), -1, SQLITE_TRANSIENT);
}

void CatalogStatement::bind (int parameter, const std::optional<double>& value)
{
    // NaN and infinities are bound as NULL like an empty optional, so optionalReal reads them back
    // as nullopt.
    if (value && std::isfinite (*value))
        sqlite3_bind_double (statement, parameter, *value);
    else
        sqlite3_bind_null (statement, parameter);
}

void CatalogStatement::bind (int parameter, const std::optional<int>& value)
{
    if (value)
        sqlite3_bind_int (statement, parameter, *value);
    else
        sqlite3_bind_null (statement, parameter);
}

void CatalogStatement::bind (int parameter, const std::vector<float>& values)
{
    // An empty vector is bound as NULL; floats reads NULL back as an empty vector. Floats are
    // stored in native byte order.
    if (values.empty())
        sqlite3_bind_null (statement, parameter);
    else
        sqlite3_bind_blob (statement, parameter, values.data(), static_cast<int> (values.size() * sizeof (float)), SQLITE_TRANSIENT);
}

bool CatalogStatement::step()
{
    if (statement == nullptr)
        return false;

    const auto result = sqlite3_step (statement);

    if (result == SQLITE_ROW)
        return true;

    // SQLITE_DONE ends without failure; a later failure never replaces an earlier message.
    if (result != SQLITE_DONE && failure.isEmpty())
        failure = catalog.lastDatabaseMessage();

    return false;
}

void CatalogStatement::finish (juce::String& error) const
{
    // Leaves error untouched when nothing failed.
    if (failure.isNotEmpty())
        error = failure;
}

void CatalogStatement::reset()
{
    sqlite3_reset (statement);
    // Bindings are cleared too, so a parameter not bound again runs as NULL; a kept failure is not
    // cleared.
    sqlite3_clear_bindings (statement);
}

bool CatalogStatement::isNull (int column) const
{
    return sqlite3_column_type (statement, column) == SQLITE_NULL;
}

juce::String CatalogStatement::text (int column) const
{
    const auto* bytes = reinterpret_cast<const char*> (sqlite3_column_text (statement, column));

    if (bytes == nullptr)
        return {};

    // The length is asked after sqlite3_column_text, so it is that of the UTF-8 form; NULL gives
    // an empty string.
    return Utf8Text::fromBytes (bytes, static_cast<size_t> (sqlite3_column_bytes (statement, column)));
}

juce::int64 CatalogStatement::integer (int column) const
{
    return sqlite3_column_int64 (statement, column);
}

double CatalogStatement::real (int column) const
{
    return sqlite3_column_double (statement, column);
}

std::optional<double> CatalogStatement::optionalReal (int column) const
{
    return isNull (column) ? std::nullopt : std::optional<double> (real (column));
}

std::vector<float> CatalogStatement::floats (int column) const
{
    const auto* bytes = sqlite3_column_blob (statement, column);
    const auto size = static_cast<size_t> (sqlite3_column_bytes (statement, column));
    // Trailing bytes short of a float are dropped: a 10-byte blob gives 2 values; memcpy avoids
    // unaligned reads.
    std::vector<float> values (size / sizeof (float));

    if (bytes != nullptr && ! values.empty())
        std::memcpy (values.data(), bytes, values.size() * sizeof (float));

    return values;
}

SampleMetadata sampleFromRow (const CatalogStatement& row)
{
    SampleMetadata metadata;
    // Positions must follow catalogSampleColumns; sources that are not a JSON array become an
    // empty array.
    metadata.path = row.text (0);
    metadata.title = row.text (1);
    metadata.kind = row.text (2);
    metadata.parent = row.text (3);
    metadata.created = row.text (4);
    metadata.seconds = row.real (5);
    const auto sources = JsonReader::parse (row.text (6));
    metadata.sources = sources.isArray() ? sources : juce::var (juce::Array<juce::var>());
    return metadata;
}

// Example: 50%_a\b becomes %50\%\_a\\b%.
juce::String likePatternFor (const juce::String& text)
{
    // The escape character itself goes first, or the escapes added for the wildcards would be doubled too.
    return "%" + text.replace ("\\", "\\\\").replace ("%", "\\%").replace ("_", "\\_") + "%";
}
