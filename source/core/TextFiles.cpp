#include "core/TextFiles.h"

juce::String toMultiLineJson (const juce::var& value)
{
    // Line breaks inside JSON strings are escaped, so only the layout's own line
    // ends are touched here. One pass over the bytes: String::replace copies the
    // whole text at every line end, which a document of a few thousand lines
    // turns into megabytes of copying.
    const auto text = juce::JSON::toString (value, false, 15);
    const auto* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();

    juce::MemoryOutputStream out (size + size / 8 + 16);

    for (size_t i = 0; i < size; ++i)
    {
        if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            continue;

        if (bytes[i] == '\n')
            out.writeByte ('\r');

        out.writeByte (bytes[i]);
    }

    return out.toUTF8();
}

bool writeUtf8File (const juce::File& file, const juce::String& text)
{
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    out.setPosition (0);
    out.truncate();

    if (! out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return false;

    out.flush();
    return out.getStatus().wasOk();
}

bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    // The temporary file is deleted by its destructor on every path.
    juce::TemporaryFile temp (target);
    return writeUtf8File (temp.getFile(), text) && temp.overwriteTargetFileWithTemporary();
}
