#include "settings/AddressRules.h"

#include <gtest/gtest.h>

namespace
{
    struct TextCase
    {
        const char* input;
        const char* expected;
    };

    juce::String addressOfLength (int length)
    {
        const juce::String start ("https://example.org/");
        return start + juce::String::repeatedString ("a", length - start.length());
    }
}

TEST (AddressRules, ValidWebAddress)
{
    const struct { juce::String text; bool valid; } cases[] = {
        { "https://example.org/", true },
        { "HTTP://Example.org/Path?q=1#top", true },
        { "http://localhost:8080/x", true },
        { "https://example.org", true },
        { "https://", false },
        { "http://:8080/", false },
        { "https://user@example.org/", false },
        { "https://user:pw@example.org/", false },
        { "https://trusted.example:443@other.example/", false },
        { "https://example.org/a@b", true },        // "@" in the path is not the host's
        { " https://example.org/", false },
        { "https://example.org/a b", false },
        { "https://example.org/a\tb", false },
        { "https://example.org/\r\n", false },
        { "ftp://example.org/", false },
        { "example.org", false },
        { "javascript:alert(1)", false },
        { addressOfLength (4096), true },
        { addressOfLength (4097), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isValidWebAddress (c.text), c.valid) << c.text.substring (0, 60);
}

TEST (AddressRules, NormalizeWebAddress)
{
    const TextCase cases[] = {
        { "Example.org/Some/Path?Q=A#F", "https://Example.org/Some/Path?Q=A#F" },
        { "  example.org  ", "https://example.org" },
        { "localhost", "https://localhost" },
        { "localhost:3000/app", "https://localhost:3000/app" },
        { "example.org:8080", "https://example.org:8080" },
        { "example.org:", "" },
        { "example.org:80a", "" },
        { "mailto:someone@example.org", "" },
        { "user:secret@example.org", "" },
        { "someone@example.org", "" },               // no colon, but "@" in the host
        { "1.5", "https://1.5" },
        { "HTTP://Example.org", "HTTP://Example.org" },
        { "ftp://example.org/file", "" },
        { "chrome://settings", "" },
        { "https://", "" },
        { "", "" },
        { "   ", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (normalizeWebAddress (c.input), juce::String (c.expected)) << c.input;
}

TEST (AddressRules, AddressBarTurnsTextIntoAnAddressOrASearch)
{
    const struct { const char* input; const char* provider; const char* expected; } cases[] = {
        { "example.org", "google", "https://example.org" },
        { "  Example.org/Path  ", "google", "https://Example.org/Path" },
        { "localhost", "google", "https://localhost" },
        { "localhost:8080/app", "google", "https://localhost:8080/app" },
        { "LOCALHOST", "google", "https://www.google.com/search?q=LOCALHOST" },
        { "mailto:someone@example", "google", "https://www.google.com/search?q=mailto%3Asomeone%40example" },
        { "mailto:someone@example.org", "google", "" },
        { "1.5", "google", "https://1.5" },
        { "what is 1.5 squared", "bing", "https://www.bing.com/search?q=what%20is%201.5%20squared" },
        { "three little words", "duckduckgo", "https://duckduckgo.com/?q=three%20little%20words" },
        { "c++ (draft) a_b-c.d~e", "google", "https://www.google.com/search?q=c%2B%2B%20(draft)%20a_b-c.d~e" },
        { "caf\xc3\xa9", "google", "https://www.google.com/search?q=caf%C3%A9" },
        { "a&b=c?d#e/f", "other", "https://www.google.com/search?q=a%26b%3Dc%3Fd%23e%2Ff" },
        { "javascript:alert(1)", "google", "" },
        { "JavaScript:void 0", "google", "" },
        { "FILE:///etc/passwd", "google", "" },
        { "file:secret", "google", "" },
        { "data:text/html,hi", "google", "" },
        { "about:blank", "google", "" },
        { "chrome://settings", "google", "" },
        { "see chrome://settings now", "google", "" },
        { "ftp://example.org/x", "google", "" },
        { "", "google", "" },
        { " \t ", "google", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (addressBarToUrl (juce::String::fromUTF8 (c.input), c.provider), juce::String (c.expected))
            << c.input << " / " << c.provider;
}

TEST (AddressRules, KnownSearchProvidersAreExactAndCaseSensitive)
{
    for (auto* known : { "google", "bing", "duckduckgo" })
        EXPECT_TRUE (isKnownSearchProvider (known)) << known;

    for (auto* unknown : { "Google", "BING", "duckduckgo ", "", "yahoo" })
        EXPECT_FALSE (isKnownSearchProvider (unknown)) << unknown;
}
