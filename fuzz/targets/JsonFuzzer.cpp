// The one JSON reader, as the catalog's sources column and the helper's
// script results reach it. What it reads and the writer writes must read
// back to the same value.
#include "core/JsonReader.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    juce::var value;

    if (JsonReader::parse (reinterpret_cast<const char*> (data), size, value).failed())
        return 0;

    for (const auto oneLine : { true, false })
    {
        const auto written = juce::JSON::toString (value, oneLine, 15);
        juce::var again;
        fuzz_support::require (JsonReader::parse (written, again).wasOk(), "written JSON reads back", written);
        fuzz_support::require (juce::JSON::toString (again, oneLine, 15) == written, "written JSON reads back the same", written);
    }

    return 0;
}
