/*
 * Decodes UTF-8 one code point at a time, replacing each malformed sequence with U+FFFD, and
 * encodes the result again. readCodePoint and append are the two halves of that round trip, so
 * fromBytes always hands juce::String well-formed UTF-8.
 */
#include "core/Utf8Text.h"

namespace Utf8Text
{
    namespace
    {
        bool isSurrogate (juce::juce_wchar c) noexcept  { return c >= 0xd800 && c <= 0xdfff; }
        bool isContinuation (char byte) noexcept        { return (static_cast<unsigned char> (byte) & 0xc0) == 0x80; }
    }

    juce::juce_wchar readCodePoint (const char*& pos, const char* end) noexcept
    {
        const auto lead = static_cast<unsigned char> (*pos++);

        if (lead < 0x80)
            return lead;

        // lowest is the smallest value a sequence of this length may encode; anything below it is
        // an overlong form. For example, C0 80 decodes to 0, which is below 0x80, so it is
        // refused.
        int extra = 0;
        juce::juce_wchar c = 0, lowest = 0;

        if ((lead & 0xe0) == 0xc0)      { extra = 1; c = lead & 0x1f; lowest = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; c = lead & 0x0f; lowest = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; c = lead & 0x07; lowest = 0x10000; }
        else                            return replacementCharacter;

        // Continuation bytes are read through a copy. A failure therefore leaves pos just past the
        // lead byte, and the following byte is decoded afresh.
        const auto* next = pos;

        for (int i = 0; i < extra; ++i)
        {
            if (next == end || ! isContinuation (*next))
                return replacementCharacter;

            c = (c << 6) | (static_cast<unsigned char> (*next++) & 0x3f);
        }

        // Surrogate values are refused, and so are values above U+10FFFF, which F5 to F7 lead
        // bytes can produce.
        if (c < lowest || c > 0x10ffff || isSurrogate (c))
            return replacementCharacter;

        pos = next;
        return c;
    }

    void append (std::string& out, juce::juce_wchar c)
    {
        if (c < 0x80)
        {
            out += static_cast<char> (c);
        }
        else if (c < 0x800)
        {
            out += static_cast<char> (0xc0 | (c >> 6));
            out += static_cast<char> (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char> (0xe0 | (c >> 12));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char> (0x80 | (c & 0x3f));
        }
        else
        {
            // Values from readCodePoint are at most 0x10FFFF, which fits these four bytes.
            out += static_cast<char> (0xf0 | (c >> 18));
            out += static_cast<char> (0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char> (0x80 | (c & 0x3f));
        }
    }

    juce::String fromBytes (const char* data, size_t size)
    {
        std::string text;
        text.reserve (size);

        for (const auto* pos = data, *end = data + size; pos < end;)
        {
            // Text cannot hold a zero character; a zero byte ends it.
            if (*pos == '\0')
                break;

            append (text, readCodePoint (pos, end));
        }

        return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
    }
}
