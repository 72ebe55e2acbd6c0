// Text typed into the address bar, a homepage or a shortcut address. Whatever
// the rules make of it is an address they accept, and completing an address
// again changes nothing.
#include "core/Utf8Text.h"
#include "settings/AddressRules.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto text = Utf8Text::fromBytes (reinterpret_cast<const char*> (data), size);

    const auto completed = normalizeWebAddress (text);
    fuzz_support::require (completed.isEmpty() || isValidWebAddress (completed), "a completed address is valid", completed);
    fuzz_support::require (normalizeWebAddress (completed) == completed || completed.isEmpty(), "completing is stable", completed);

    for (const auto* provider : { "google", "bing", "duckduckgo" })
    {
        const auto url = addressBarToUrl (text, provider);
        fuzz_support::require (url.isEmpty() || isValidWebAddress (url) || url.length() > 4096, "the address bar opens valid addresses", url);
    }

    isKnownSearchProvider (text);
    return 0;
}
