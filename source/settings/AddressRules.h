#pragma once

#include <juce_core/juce_core.h>

/** The rules for what may be opened in the browser or stored as a homepage or
    a shortcut. Pure functions without state; an empty result means refused.
*/

/** Every stored or opened address must pass this: http or https, no white
    space, at most maxWebAddressLength characters and a host without "@".
    The text is judged as given, not trimmed.
*/
bool isValidWebAddress (const juce::String& text);

/** Completes a typed address ("https://" when it has no scheme) and checks it;
    returns empty when it is refused.
*/
juce::String normalizeWebAddress (const juce::String& text);

/** Turns address-bar text into an address to open: a web address, a search on
    the provider's site, or empty when refused.
*/
juce::String addressBarToUrl (const juce::String& text, const juce::String& searchProvider);

/** True for exactly "google", "bing" or "duckduckgo". */
bool isKnownSearchProvider (const juce::String& text);

/** The search prefix of a provider; anything unknown searches with Google. */
juce::String searchPrefixFor (const juce::String& searchProvider);

/** The homepage of a new settings document. */
inline constexpr const char* defaultHomepage = "https://www.google.com/";

inline constexpr int maxWebAddressLength = 4096;
