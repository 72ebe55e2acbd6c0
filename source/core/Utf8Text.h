#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Text from bytes that other programs wrote: files, catalog rows, the browser
    helper's lines.

    juce::String keeps malformed UTF-8 as it is given, and several of its own
    operations then read or write past the end of the text. Every such byte
    sequence is turned into U+FFFD here, so what korvid holds is always valid.
*/
namespace Utf8Text
{
    constexpr juce::juce_wchar replacementCharacter = 0xfffd;

    /** Decodes one code point at pos and moves pos past it; a malformed or
        cut-off sequence gives U+FFFD and moves one byte. pos must be below end.
    */
    juce::juce_wchar readCodePoint (const char*& pos, const char* end) noexcept;

    /** Appends the code point's UTF-8 bytes. */
    void append (std::string& out, juce::juce_wchar c);

    /** The bytes as text, malformed sequences replaced. */
    juce::String fromBytes (const char* data, size_t size);
}
