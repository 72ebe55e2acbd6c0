#pragma once

#include <juce_core/juce_core.h>

/** JUCE's multi-line JSON text with CR LF line ends and at most 15 decimals. */
juce::String toMultiLineJson (const juce::var& value);

/** Writes text to a file as UTF-8 without a byte-order mark, replacing what it
    held. Returns false when the text could not be written completely.
*/
bool writeUtf8File (const juce::File& file, const juce::String& text);

/** Writes text to a temporary file beside the target, which then replaces the
    target in one step, so that no reader ever sees half a file. Returns false
    when the text could not be written or the target not replaced.
*/
bool replaceFileWithText (const juce::File& target, const juce::String& text);
