#include "core/TextFiles.h"

juce::String toMultiLineJson (const juce::var& value)
{
    // Line breaks inside JSON strings are escaped, so only the layout's own line
    // ends are touched here.
    return juce::JSON::toString (value, false, 15)
               .replace ("\r\n", "\n")
               .replace ("\n", "\r\n");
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
