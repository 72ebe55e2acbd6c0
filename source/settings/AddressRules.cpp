#include "settings/AddressRules.h"

namespace
{
    bool containsWhiteSpace (const juce::String& text)
    {
        return text.containsAnyOf (" \t\r\n");
    }

    // The host as juce::URL::getDomain finds it in the raw text, without
    // taking query or fragment off first.
    juce::String hostPart (const juce::String& text)
    {
        return juce::URL::createWithoutParsing (text).getDomain();
    }

    // Everything between the scheme's slashes and the first "/" after them. An
    // "@" there is user information, even behind a colon: in
    // "https://trusted.example:1@other.example/" the host part by itself looks
    // harmless, but the browser would open other.example.
    juce::String authorityPart (const juce::String& text)
    {
        return text.fromFirstOccurrenceOf ("://", false, false)
                   .trimCharactersAtStart ("/")
                   .upToFirstOccurrenceOf ("/", false, false);
    }

    // A scheme-less text may carry ":" only in front of a port number; this
    // refuses "mailto:x@y.org" and "user:password@host" shapes.
    bool colonIntroducesPort (const juce::String& text)
    {
        const auto beforeSlash = text.upToFirstOccurrenceOf ("/", false, false);
        const auto colon = beforeSlash.indexOfChar (':');

        if (colon < 0)
            return true;

        const auto port = beforeSlash.substring (colon + 1);
        return port.isNotEmpty() && port.containsOnly ("0123456789");
    }

    bool startsWithRefusedScheme (const juce::String& text)
    {
        for (auto* scheme : { "javascript:", "file:", "data:", "about:" })
            if (text.startsWithIgnoreCase (scheme))
                return true;

        return false;
    }
}

bool isValidWebAddress (const juce::String& text)
{
    if (! (text.startsWithIgnoreCase ("https://") || text.startsWithIgnoreCase ("http://")))
        return false;

    if (containsWhiteSpace (text) || text.length() > maxWebAddressLength)
        return false;

    return hostPart (text).isNotEmpty() && ! authorityPart (text).containsChar ('@');
}

juce::String normalizeWebAddress (const juce::String& text)
{
    auto address = text.trim();

    if (! address.contains ("://"))
    {
        if (! colonIntroducesPort (address))
            return {};

        address = "https://" + address;
    }

    return isValidWebAddress (address) ? address : juce::String();
}

juce::String addressBarToUrl (const juce::String& text, const juce::String& searchProvider)
{
    const auto typed = text.trim();

    if (typed.isEmpty())
        return {};

    if (! containsWhiteSpace (typed)
        && (typed.contains ("://") || typed.containsChar ('.') || typed.startsWith ("localhost")))
        return normalizeWebAddress (typed);

    if (typed.contains ("://") || startsWithRefusedScheme (typed))
        return {};

    return searchPrefixFor (searchProvider) + juce::URL::addEscapeChars (typed, true, true);
}

bool isKnownSearchProvider (const juce::String& text)
{
    return text == "google" || text == "bing" || text == "duckduckgo";
}

juce::String searchPrefixFor (const juce::String& searchProvider)
{
    if (searchProvider == "bing")
        return "https://www.bing.com/search?q=";

    if (searchProvider == "duckduckgo")
        return "https://duckduckgo.com/?q=";

    return "https://www.google.com/search?q=";
}
