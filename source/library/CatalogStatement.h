#pragma once

#include "library/SampleCatalog.h"

#include <optional>
#include <vector>

struct sqlite3_stmt;

/** One prepared statement on a catalog connection, finalized with the object:
    binding by parameter number (an empty optional binds NULL), stepping, and
    reading columns, with the first failure kept as the catalog's own message.
*/
class CatalogStatement
{
public:
    CatalogStatement (SampleCatalog& catalog, const juce::String& sql);
    ~CatalogStatement();

    /** False, with the error set, when the connection or the statement is unusable. */
    bool ready (juce::String& error) const;

    void bind (int parameter, int value);
    void bind (int parameter, juce::int64 value);
    void bind (int parameter, double value);
    void bind (int parameter, const juce::String& value);
    void bind (int parameter, const std::optional<double>& value);
    void bind (int parameter, const std::optional<int>& value);
    void bind (int parameter, const std::vector<float>& values);   // a blob of 32-bit floats

    /** True while a row is there to read. */
    bool step();

    /** Sets the error when stepping ended with a failure rather than at the last row. */
    void finish (juce::String& error) const;

    /** Makes the statement ready to run again with new bindings. */
    void reset();

    bool isNull (int column) const;
    juce::String text (int column) const;
    juce::int64 integer (int column) const;
    double real (int column) const;
    std::optional<double> optionalReal (int column) const;
    std::vector<float> floats (int column) const;

    CatalogStatement (const CatalogStatement&) = delete;
    CatalogStatement& operator= (const CatalogStatement&) = delete;

private:
    SampleCatalog& catalog;
    sqlite3_stmt* statement = nullptr;
    juce::String failure;
};

/** The columns of the samples table that sampleFromRow reads, in its order,
    for a SELECT from it under the alias s.
*/
constexpr const char* catalogSampleColumns = "s.path,s.title,s.kind,s.parent,s.created,s.seconds,s.sources";
constexpr int catalogSampleColumnCount = 7;

/** The sample in a row that starts with catalogSampleColumns. */
SampleMetadata sampleFromRow (const CatalogStatement& row);

/** A LIKE pattern (with ESCAPE '\') that matches the user's text literally, anywhere. */
juce::String likePatternFor (const juce::String& text);
