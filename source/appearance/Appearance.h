#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>

/** The editor's look, read from the user-editable appearance.json.

    The working document is the built-in default merged with the last user file
    that passed validation; a file that cannot be used never replaces it, and its
    first problem is kept as a one-line status text instead. Pictures named by the
    document are decoded here, in advance, so drawing never touches a file.

    Message thread only.
*/
class Appearance
{
public:
    /** The built-in document: every key with its default, in document order. */
    static const char* const defaultDocumentText;

    /** Starts from the default document and takes the user's file in at once. */
    explicit Appearance (const juce::File& appearanceFile);

    /** Looks at the file and the pictures again; reads only what changed since
        the last look. Returns true when the working document or a picture changed.
    */
    bool reload();

    /** Writes the default document to the file when there is none yet. */
    static juce::Result ensureAppearanceFile (const juce::File& appearanceFile);

    juce::Colour colour (const juce::String& colourKey) const;
    juce::String label (const juce::String& labelKey) const;
    juce::String brandingText (const juce::String& brandingKey) const;
    juce::Font font (const juce::String& fontSizeKey) const;

    /** The decoded picture of an image key ("background", "logo", "button." + label key);
        null when there is none or it could not be loaded.
    */
    juce::Image image (const juce::String& imageKey) const;

    float buttonRadius() const;
    bool hideTextWhenImagePresent() const;

    /** Empty while all is well, else the first problem with the file or its pictures. */
    const juce::String& statusMessage() const noexcept  { return status; }

    const juce::File& getFile() const noexcept          { return file; }
    const juce::var& getDocument() const noexcept       { return document; }

    static constexpr juce::int64 maxFileBytes = 262144;
    static constexpr juce::int64 maxImageBytes = 8388608;
    static constexpr int maxImagePixels = 4096;

private:
    struct ImageEntry
    {
        juce::String path;
        juce::int64 lastModified = -1;
        juce::int64 size = -1;
        juce::Image image;
    };

    /** Takes the file in when its time or size changed; true when the document changed. */
    bool lookAtFile();
    bool reloadImages();
    juce::var section (const char* name) const;

    juce::File file;
    juce::var document;
    juce::String status;
    juce::String fileError;
    bool seenFile = false;
    juce::int64 lastModified = -1;
    juce::int64 lastSize = -1;

    // juce::String orders by code point, which is the order pictures are visited in.
    std::map<juce::String, ImageEntry> images;

    JUCE_DECLARE_NON_COPYABLE (Appearance)
};

/** Checks a user value against the matching part of the default document and merges
    it into base, property by property in the user's order. Returns the first problem
    as a sentence, or an empty text when every property was accepted. path is the
    dotted name of the object being checked (empty at the top).
*/
juce::String validateAppearance (juce::var& base, const juce::var& user, const juce::String& path);
