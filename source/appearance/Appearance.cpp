/*
 * Keeps the program's theme: a built-in JSON document of branding, colours, fonts, button
 * settings, labels and images, overlaid with a user's appearance file and the pictures it names.
 * The constructor starts from the defaults and calls reload. reload re-reads the file only when
 * its modification time or size changed and checks it field by field against a fresh copy of the
 * defaults. It swaps the whole document in only when every field passes, so otherwise the last
 * working document stays. reloadImages then brings the picture cache in line with the current
 * document, and the accessors read from that document and that cache.
 */
#include "appearance/Appearance.h"
#include "appearance/FileStamp.h"
#include "appearance/PictureDecoder.h"

#include "core/FilePaths.h"
#include "core/JsonReader.h"


// The defaults name every field the user file may set and the type each must have. Their labels
// keys are also the only names allowed under images.buttons, so adding a label here allows a
// button picture for it.
const char* const Appearance::defaultDocumentText = R"json({
  "$schema": "./appearance.schema.json",
  "schema": 1,
  "branding": {
    "title": "korvid",
    "tagline": "BROWSE / CAPTURE / MAKE SOMETHING NEW",
    "copyright": "Copyright (c) 2026 vorquist"
  },
  "colors": {
    "background": "#111817",
    "panel": "#0a1412",
    "accent": "#7ce5b8",
    "text": "#e6f5ee",
    "muted": "#94b0a2",
    "button": "#253a33",
    "record": "#a43b45",
    "stop": "#60323b",
    "input": "#101b19",
    "menu": "#17231f",
    "divider": "#38564a",
    "waveform": "#7ce5b8",
    "waveformLive": "#ff8791",
    "selection": "#ffcf75",
    "grid": "#233a31"
  },
  "fonts": {
    "family": "Default",
    "buttonSize": 14,
    "titleSize": 26,
    "taglineSize": 12
  },
  "buttons": {
    "radius": 5,
    "hideTextWhenImagePresent": false
  },
  "labels": {
    "back": "<",
    "forward": ">",
    "refresh": "Reload",
    "navigate": "Go",
    "home": "Home",
    "bookmark": "+ Shortcut",
    "record": "RECORD AT CURSOR",
    "recordPause": "PAUSE RECORDING",
    "recordResume": "RESUME RECORDING",
    "recordPreparing": "PREPARING PAUSE...",
    "stopRecord": "STOP REC",
    "play": "Play",
    "stopPlay": "Stop playing",
    "sampleFolder": "Sample folder...",
    "reveal": "Show WAV",
    "append": "APPEND TAKE",
    "undo": "Undo",
    "redo": "Redo",
    "cut": "Cut",
    "copy": "Copy",
    "paste": "Paste",
    "delete": "Delete",
    "trim": "Trim",
    "selectAll": "Select all",
    "process": "Process...",
    "cursor": "Place rec cursor",
    "export": "Export WAV...",
    "open": "Open audio...",
    "newClip": "New blank clip...",
    "zoomIn": "+",
    "zoomOut": "-",
    "fit": "Fit",
    "selectionOnly": "Export selection only",
    "loop": "Loop playback",
    "drag": "DRAG WAV TO DAW",
    "dragSelection": "DRAG SELECTION",
    "in": "IN (s)",
    "out": "OUT (s)",
    "emptySample": "NO SAMPLE YET",
    "destination": "SAVE TO"
  },
  "images": {
    "background": "",
    "logo": "",
    "buttons": {}
  }
}
)json";

namespace
{
    // Used for labels and branding text; the message in leafProblem spells out this number and
    // must change with it.
    constexpr int maxTextLength = 160;
    constexpr auto schemaKey = "$schema";
    constexpr auto buttonImagesPath = "images.buttons";

    // Each call parses the text again instead of sharing one var, because validation writes into
    // the base it is given.
    juce::var parseDefaultDocument()
    {
        return JsonReader::parse (juce::String (Appearance::defaultDocumentText));
    }

    const juce::StringArray& labelKeys()
    {
        // Worked out once, on first use, from the keys of the default labels section.
        static const auto keys = []
        {
            juce::StringArray result;
            const auto defaults = parseDefaultDocument();

            if (auto* labels = defaults.getProperty ("labels", {}).getDynamicObject())
                for (auto& property : labels->getProperties())
                    result.add (property.name.toString());

            return result;
        }();

        return keys;
    }

    bool isNumber (const juce::var& value)
    {
        // Any of JSON's numeric forms counts, so 14 and 14.5 both pass where the default is 14.
        return value.isInt() || value.isInt64() || value.isDouble();
    }

    bool isColourText (const juce::String& text)
    {
        // Accepts '#' plus 6 or 8 hex digits in either case, e.g. "#A1B2C3" or "#80a1b2c3";
        // colour() adds full alpha to the 6-digit form.
        return (text.length() == 7 || text.length() == 9)
            && text.startsWithChar ('#')
            && text.substring (1).containsOnly ("0123456789abcdefABCDEF");
    }

    /** The type rule of a leaf value, or an empty text when it fits the default's type. */
    juce::String typeProblem (const juce::var& defaultValue, const juce::var& value, const juce::String& full)
    {
        // Only these three kinds of default impose a type, and text, booleans and numbers never
        // stand in for one another, so "14" as a font size fails.
        if (defaultValue.isString() && ! value.isString())
            return full + " must be text.";

        if (defaultValue.isBool() && ! value.isBool())
            return full + " must be true or false.";

        if (isNumber (defaultValue) && ! isNumber (value))
            return full + " must be a number.";

        return {};
    }

    juce::String leafProblem (const juce::String& path, const juce::String& name,
                              const juce::String& full, const juce::var& value)
    {
        // Every key under colors must be colour text; typeProblem has already required text here.
        if (path == "colors" && ! isColourText (value.toString()))
            return full + " must be #RRGGBB or #AARRGGBB.";

        // The limit counts characters of the text, so a 161-character label is refused.
        if ((path == "labels" || path == "branding") && value.toString().length() > maxTextLength)
            return full + " is too long (160 characters max).";

        // Whole-number conversion truncates, so exactly the values in [1, 2) count as 1;
        // comparing as a double avoids converting a huge number to int.
        if (name == "schema")
        {
            const auto schema = static_cast<double> (value);

            // The negated test also refuses NaN, which fails both comparisons.
            if (! (schema >= 1.0 && schema < 2.0))
                return "Unsupported appearance schema.";
        }

        // Every fonts key other than family is a size: 7 is refused, 8 and 60 pass.
        if (path == "fonts" && name != "family")
        {
            const auto size = static_cast<double> (value);

            if (size < 8.0 || size > 60.0)
                return full + " must be between 8 and 60.";
        }

        if (full == "buttons.radius")
        {
            const auto radius = static_cast<double> (value);

            if (radius < 0.0 || radius > 30.0)
                return "buttons.radius must be between 0 and 30.";
        }

        return {};
    }

    //==============================================================================
    /** A picture file, or null when it is unreadable, too large or not a usable picture. */
    juce::Image loadPicture (const juce::File& source)
    {
        juce::MemoryBlock data;

        // The size is checked on the loaded bytes as well as on the stamp in reloadImages, since
        // the file can change between the two.
        if (! source.loadFileAsData (data) || static_cast<juce::int64> (data.getSize()) > Appearance::maxImageBytes)
            return {};

        return PictureDecoder::decode (data, Appearance::maxImagePixels);
    }
}

//==============================================================================
juce::String validateAppearance (juce::var& base, const juce::var& user, const juce::String& path)
{
    // Merges user into base in place, one property at a time, and recurses into nested objects. It
    // returns the first problem as text, or empty when all pass. After a failure base may already
    // hold some user values, so callers must discard it.
    auto* userObject = user.getDynamicObject();
    auto* baseObject = base.getDynamicObject();

    // A user value that is not an object, where the default has one, fails here on the recursive
    // call.
    if (userObject == nullptr || baseObject == nullptr)
        return path + " must be an object.";

    for (auto& property : userObject->getProperties())
    {
        const auto name = property.name.toString();
        const auto& value = property.value;
        const auto full = path.isEmpty() ? name : path + "." + name;

        // $schema is skipped at every level, not only at the top.
        if (name == schemaKey)
            continue;

        // images.buttons is empty in the defaults, so its keys are checked against the label names
        // instead of the base, and each must hold text.
        if (path == buttonImagesPath)
        {
            if (! labelKeys().contains (name) || ! value.isString())
                return "Invalid button image key: " + full;
        }
        else if (! baseObject->hasProperty (property.name))
        {
            return "Unknown appearance field: " + full;
        }

        // Under images.buttons the default is void, so neither the recursion nor typeProblem
        // applies to it.
        const auto defaultValue = baseObject->getProperty (property.name);

        if (defaultValue.getDynamicObject() != nullptr)
        {
            // Recursing into a clone of the default object keeps the defaults of keys the user
            // left out of it; the merged copy then replaces that default.
            auto copy = defaultValue.clone();

            if (auto problem = validateAppearance (copy, value, full); problem.isNotEmpty())
                return problem;

            baseObject->setProperty (property.name, copy);
            continue;
        }

        if (path != buttonImagesPath)
            if (auto problem = typeProblem (defaultValue, value, full); problem.isNotEmpty())
                return problem;

        if (auto problem = leafProblem (path, name, full, value); problem.isNotEmpty())
            return problem;

        baseObject->setProperty (property.name, value);
    }

    return {};
}

//==============================================================================
Appearance::Appearance (const juce::File& appearanceFile)
    : file (appearanceFile),
      document (parseDefaultDocument())
{
    // Running reload here means a valid file is in effect, and its pictures are loaded, before any
    // accessor is called.
    reload();
}

bool Appearance::reload()
{
    const auto documentChanged = lookAtFile();
    // The file's error is set first and so wins: reloadImages reports a picture problem only while
    // status is still empty.
    status = fileError;
    const auto picturesChanged = reloadImages();
    return documentChanged || picturesChanged;
}

bool Appearance::lookAtFile()
{
    const auto stamp = FileStamp::of (file);

    // An unchanged time and size skip the read, and fileError keeps its earlier text.
    if (stamp.modified == lastModified && stamp.size == lastSize)
        return false;

    lastModified = stamp.modified;
    lastSize = stamp.size;

    if (! stamp.exists)
    {
        // A file that never existed is no error; one that disappears after being read keeps the
        // last document and says so.
        fileError = seenFile ? "Appearance file missing; keeping the last working theme." : "";
        return false;
    }

    if (stamp.size > maxFileBytes)
    {
        fileError = "Appearance file exceeds 256 KB; keeping the last working theme.";
        return false;
    }

    seenFile = true;

    juce::var parsed;
    const auto parseResult = JsonReader::parse (file.loadFileAsString(), parsed);

    if (parseResult.failed())
    {
        fileError = parseResult.getErrorMessage();
        return false;
    }

    // Validation writes into a fresh default document, so a failing file leaves document untouched
    // and a file that leaves fields out gets their defaults.
    auto base = parseDefaultDocument();
    fileError = validateAppearance (base, parsed, {});

    if (fileError.isNotEmpty())
        return false;

    document = base;
    return true;
}

bool Appearance::reloadImages()
{
    // Keys are "background", "logo" and "button." plus a label name; image() looks pictures up by
    // these keys.
    std::map<juce::String, juce::String> wanted;
    const auto imagesSection = section ("images");
    wanted["background"] = imagesSection.getProperty ("background", {}).toString();
    wanted["logo"] = imagesSection.getProperty ("logo", {}).toString();

    if (auto* buttons = imagesSection.getProperty ("buttons", {}).getDynamicObject())
        for (auto& property : buttons->getProperties())
            wanted["button." + property.name.toString()] = property.value.toString();

    bool changed = false;

    // Entries no longer wanted are dropped first, e.g. a button picture taken out of the file.
    for (auto it = images.begin(); it != images.end();)
    {
        if (wanted.count (it->first) == 0)
        {
            it = images.erase (it);
            changed = true;
        }
        else
        {
            ++it;
        }
    }

    const auto folder = file.getParentDirectory();

    for (auto& [key, path] : wanted)
    {
        auto& entry = images[key];
        // An empty path uses a default File, so no picture is looked for; other paths are resolved
        // from the appearance file's folder.
        const auto source = path.isEmpty() ? juce::File() : FilePaths::resolve (folder, path);
        const auto stamp = FileStamp::of (source);

        // A picture is loaded again only when its path, time or size changes; otherwise the cached
        // result stays, even a failed one.
        if (path != entry.path || stamp.modified != entry.lastModified || stamp.size != entry.size)
        {
            entry.path = path;
            entry.lastModified = stamp.modified;
            entry.size = stamp.size;
            entry.image = {};

            if (path.isNotEmpty() && stamp.exists && stamp.size <= maxImageBytes)
                entry.image = loadPicture (source);

            changed = true;
        }

        // While a named picture stays unusable, every reload reports it again, even when nothing
        // changed.
        if (path.isNotEmpty() && ! entry.image.isValid() && status.isEmpty())
            status = "Cannot load image: " + path + " (PNG/JPEG, max 8 MB / 4096 pixels).";
    }

    return changed;
}

juce::Result Appearance::ensureAppearanceFile (const juce::File& appearanceFile)
{
    if (appearanceFile.existsAsFile())
        return juce::Result::ok();

    auto defaults = parseDefaultDocument();

    // Without the schema file beside it the $schema reference would point nowhere, so it is left
    // out of the written defaults.
    if (! appearanceFile.getSiblingFile ("appearance.schema.json").existsAsFile())
        if (auto* object = defaults.getDynamicObject())
            object->removeProperty (schemaKey);

    const auto text = juce::JSON::toString (defaults, false, 15);

    // Written as 8-bit text without byte-order mark and with CRLF line ends; creating a folder
    // that exists already succeeds.
    if (appearanceFile.getParentDirectory().createDirectory().failed()
        || ! appearanceFile.replaceWithText (text, false, false, "\r\n"))
        return juce::Result::fail ("Could not create appearance.json.");

    return juce::Result::ok();
}

//==============================================================================
juce::var Appearance::section (const char* name) const
{
    return document.getProperty (name, {});
}

juce::Colour Appearance::colour (const juce::String& colourKey) const
{
    // Drops the '#' and puts opaque alpha before six digits, since fromString reads AARRGGBB:
    // "#112233" becomes "ff112233".
    auto digits = section ("colors").getProperty (colourKey, {}).toString().substring (1);

    if (digits.length() == 6)
        digits = "ff" + digits;

    return juce::Colour::fromString (digits);
}

juce::String Appearance::label (const juce::String& labelKey) const
{
    return section ("labels").getProperty (labelKey, {}).toString();
}

juce::String Appearance::brandingText (const juce::String& brandingKey) const
{
    return section ("branding").getProperty (brandingKey, {}).toString();
}

juce::Font Appearance::font (const juce::String& fontSizeKey) const
{
    const auto fonts = section ("fonts");
    auto family = fonts.getProperty ("family", {}).toString();

    // "Default" or an empty family means the platform's sans-serif font.
    if (family.isEmpty() || family == "Default")
        family = juce::Font::getDefaultSansSerifFontName();

    // fontSizeKey names a size such as buttonSize, which validation keeps within 8 to 60.
    return juce::Font (family, static_cast<float> (fonts.getProperty (fontSizeKey, {})), juce::Font::plain);
}

juce::Image Appearance::image (const juce::String& imageKey) const
{
    const auto found = images.find (imageKey);
    // An unknown key, or a picture that failed to load, gives a null image.
    return found != images.end() ? found->second.image : juce::Image();
}

float Appearance::buttonRadius() const
{
    return static_cast<float> (section ("buttons").getProperty ("radius", {}));
}

bool Appearance::hideTextWhenImagePresent() const
{
    return static_cast<bool> (section ("buttons").getProperty ("hideTextWhenImagePresent", {}));
}
