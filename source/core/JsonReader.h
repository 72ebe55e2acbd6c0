#pragma once

#include <juce_core/juce_core.h>

/** The one JSON reader for every text korvid reads: plugin state, sidecars,
    catalog rows, settings, appearance and the browser helper's results.

    It builds the same values as juce::JSON (objects as DynamicObjects with
    their members in order, whole numbers as int or int64, others as double)
    and reads everything juce::JSON writes, with three differences that make
    outside input safe: nesting deeper than maxDepth is refused instead of
    exhausting the stack, a "\ud83d\udd25" surrogate pair becomes the one
    character it encodes (a lone half becomes U+FFFD), and malformed UTF-8 or
    numbers that do not fit a double are refused or replaced, never passed on.
*/
class JsonReader
{
public:
    /** Far beyond any document korvid writes, far below what a thread's stack holds. */
    static constexpr int maxDepth = 64;

    /** Parses one JSON value. Empty or blank text gives a void value and succeeds;
        anything but white space after the value fails.
    */
    static juce::Result parse (const char* utf8, size_t numBytes, juce::var& result);
    static juce::Result parse (const juce::String& text, juce::var& result);

    /** The parsed value, or a void value when the text is not JSON. */
    static juce::var parse (const juce::String& text);

    /** A member converted to an integer as juce::var converts it, except that a
        number or text beyond int's range gives its nearest end: var's own
        conversion is undefined there for fractions and wraps whole numbers.
    */
    static int toInt (const juce::var& value);
};
