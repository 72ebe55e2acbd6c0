// appearance.json as the user edits it: read and checked against the default
// document exactly as the editor's reload does. A document that is accepted,
// written out and read again must give the same theme.
#include "appearance/Appearance.h"
#include "core/JsonReader.h"
#include "FuzzSupport.h"

namespace
{
    juce::var defaults()
    {
        return JsonReader::parse (juce::String (Appearance::defaultDocumentText));
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    juce::var user;

    if (JsonReader::parse (reinterpret_cast<const char*> (data), size, user).failed())
        return 0;

    auto theme = defaults();

    if (validateAppearance (theme, user, {}).isNotEmpty())
        return 0;

    const auto written = juce::JSON::toString (theme, false, 15);
    auto again = defaults();
    const auto problem = validateAppearance (again, JsonReader::parse (written), {});

    fuzz_support::require (problem.isEmpty(), "a written theme is accepted", problem + "\n" + written);
    fuzz_support::require (juce::JSON::toString (again, false, 15) == written, "a written theme reads back the same", written);
    return 0;
}
