/*
 * Checks Appearance: validating a user document against the built-in defaults, loading it from
 * disk, reloading it, loading its pictures, and writing a default file. validateAppearance takes
 * the defaults as base and merges accepted user values into it; it returns an empty string on
 * success or the first problem as text, and leaves nested objects untouched on failure. An
 * Appearance reads its file when built, and reload returns true only when the document or a
 * picture actually changed. statusMessage holds the current problem while the last working
 * document stays in use. ensureAppearanceFile writes the defaults only where no file exists.
 */
#include "appearance/Appearance.h"
#include "support/AppearanceFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
 #include <fcntl.h>
 #include <sys/stat.h>
#endif

using testing_support::TempFolder;
using testing_support::writePicture;
using testing_support::writeStamped;

namespace
{
    // The exact status text after the file disappears between reloads.
    const juce::String missingFileText = "Appearance file missing; keeping the last working theme.";
    // The status text for a file over 262144 bytes.
    const juce::String tooLargeText = "Appearance file exceeds 256 KB; keeping the last working theme.";

    juce::String cannotLoad (const juce::String& path)
    {
        // The path appears exactly as written in the document, relative paths included.
        return "Cannot load image: " + path + " (PNG/JPEG, max 8 MB / 4096 pixels).";
    }

    juce::var defaultDocument()
    {
        // Parsed afresh on each call, so every caller gets its own untouched copy of the defaults.
        return juce::JSON::parse (juce::String (Appearance::defaultDocumentText));
    }

    juce::String validate (const juce::String& userText, juce::var& base)
    {
        juce::var user;
        // A parse failure is reported but does not stop the call, so the validation result still
        // comes back.
        EXPECT_TRUE (juce::JSON::parse (userText, user).wasOk()) << userText;
        // base is changed in place when the user document is accepted.
        return validateAppearance (base, user, {});
    }

    juce::String validate (const juce::String& userText)
    {
        auto base = defaultDocument();
        return validate (userText, base);
    }

    juce::String jsonText (const juce::var& value)
    {
        // Documents are compared by their pretty-printed text, which reflects property order as
        // well as values.
        return juce::JSON::toString (value, true);
    }

    struct Fixture : ::testing::Test
    {
        TempFolder folder;
        // Only a path; no test creates the file unless it writes it.
        juce::File file = folder.file ("appearance.json");
    };

    using AppearanceFile = Fixture;
    using AppearancePictures = Fixture;
    using EnsureAppearanceFile = Fixture;
}

//==============================================================================
struct ValidationCase
{
    std::string user;
    std::string expected;
};

class AppearanceValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P (AppearanceValidation, GivesTheFirstProblemOrNone)
{
    // An empty expected text means the document is accepted.
    EXPECT_EQ (validate (GetParam().user.c_str()), juce::String (GetParam().expected));
}

// One character over the 160-character limit, next to a text exactly at the limit.
static const std::string longText (161, 'x');
static const std::string longestText (160, 'x');

// The cases pin the rules down. A colour is '#' followed by 6 or 8 hex digits of either case. Font
// sizes are 8 to 60 inclusive, and the radius is 0 to 30 inclusive. Only schema 1 is accepted,
// 1e300 included among the refused values. "$schema" keys are ignored at any depth with any value.
// A top-level array reports with an empty path, hence the leading space.
INSTANTIATE_TEST_SUITE_P (Rules, AppearanceValidation, ::testing::Values (
    ValidationCase { R"({"colors": {"accent": "#A1b2C3"}})", "" },
    ValidationCase { R"({"colors": {"accent": "#80a1b2c3"}})", "" },
    ValidationCase { R"({"colors": {"accent": "#abc"}})", "colors.accent must be #RRGGBB or #AARRGGBB." },
    ValidationCase { R"({"colors": {"accent": "a1b2c3"}})", "colors.accent must be #RRGGBB or #AARRGGBB." },
    ValidationCase { R"({"colors": {"accent": "#a1b2g3"}})", "colors.accent must be #RRGGBB or #AARRGGBB." },
    ValidationCase { R"({"colors": {"accent": 7}})", "colors.accent must be text." },
    ValidationCase { R"({"fonts": {"buttonSize": 8, "titleSize": 60}})", "" },
    ValidationCase { R"({"fonts": {"buttonSize": 7.9}})", "fonts.buttonSize must be between 8 and 60." },
    ValidationCase { R"({"fonts": {"taglineSize": 61}})", "fonts.taglineSize must be between 8 and 60." },
    ValidationCase { R"({"fonts": {"family": ""}})", "" },
    ValidationCase { R"({"fonts": {"family": 12}})", "fonts.family must be text." },
    ValidationCase { R"({"buttons": {"radius": 30, "hideTextWhenImagePresent": true}})", "" },
    ValidationCase { R"({"buttons": {"radius": 30.5}})", "buttons.radius must be between 0 and 30." },
    ValidationCase { R"({"buttons": {"radius": -0.5}})", "buttons.radius must be between 0 and 30." },
    ValidationCase { R"({"buttons": {"radius": "5"}})", "buttons.radius must be a number." },
    ValidationCase { R"({"buttons": {"hideTextWhenImagePresent": 1}})", "buttons.hideTextWhenImagePresent must be true or false." },
    ValidationCase { R"({"colors": {"accentColour": "#000000"}})", "Unknown appearance field: colors.accentColour" },
    ValidationCase { R"({"theme": "dark"})", "Unknown appearance field: theme" },
    ValidationCase { R"({"$schema": 5, "colors": {"$schema": [], "accent": "#000000"}, "images": {"buttons": {"$schema": 1}}})", "" },
    ValidationCase { R"({"images": {"buttons": {"play": "play.png"}}})", "" },
    ValidationCase { R"({"images": {"buttons": {"playButton": "play.png"}}})", "Invalid button image key: images.buttons.playButton" },
    ValidationCase { R"({"images": {"buttons": {"play": 5}}})", "Invalid button image key: images.buttons.play" },
    ValidationCase { R"({"images": {"buttons": ["play.png"]}})", "images.buttons must be an object." },
    ValidationCase { R"({"schema": 1})", "" },
    ValidationCase { R"({"schema": 2})", "Unsupported appearance schema." },
    ValidationCase { R"({"schema": 1e300})", "Unsupported appearance schema." },
    ValidationCase { R"({"schema": "1"})", "schema must be a number." },
    ValidationCase { (R"({"labels": {"play": ")" + longestText + R"("}})"), "" },
    ValidationCase { (R"({"labels": {"play": ")" + longText + R"("}})"), "labels.play is too long (160 characters max)." },
    ValidationCase { (R"({"branding": {"title": ")" + longText + R"("}})"), "branding.title is too long (160 characters max)." },
    ValidationCase { R"({"colors": "#000000"})", "colors must be an object." },
    ValidationCase { R"([])", " must be an object." },
    // The user's order decides which problem is reported.
    ValidationCase { R"({"labels": {"play": 1}, "schema": 2, "colors": {"x": "#000000"}})", "labels.play must be text." },
    ValidationCase { R"({"colors": {"x": "#000000"}, "labels": {"play": 1}, "schema": 2})", "Unknown appearance field: colors.x" }));

TEST (AppearanceMerge, UserValuesReplaceDefaultsKeyByKey)
{
    auto base = defaultDocument();
    // Accepted, so base now holds the user's values merged into it.
    ASSERT_EQ (validate (R"({"colors": {"accent": "#010203"}, "images": {"buttons": {"play": "p.png"}}})", base), "");

    auto expected = defaultDocument();
    expected["colors"].getDynamicObject()->setProperty ("accent", "#010203");
    // Nested objects are merged key by key, so the other button pictures and colours keep their
    // defaults.
    expected["images"]["buttons"].getDynamicObject()->setProperty ("play", "p.png");
    EXPECT_EQ (jsonText (base), jsonText (expected));
}

TEST (AppearanceMerge, ARefusedDocumentLeavesNoTraceInsideNestedObjects)
{
    // A nested object is checked on a copy, so its accepted keys are not half-merged.
    auto base = defaultDocument();
    // Refused as a whole, even though its accent value is valid on its own.
    EXPECT_NE (validate (R"({"colors": {"accent": "#010203", "grid": "nope"}})", base), "");
    // The accent accepted before the refusal is not left behind in colors.
    EXPECT_EQ (jsonText (base["colors"]), jsonText (defaultDocument()["colors"]));
}

//==============================================================================
TEST_F (AppearanceFile, WithoutAFileTheDefaultsApply)
{
    Appearance appearance (file);

    // A missing file at construction is not reported; only a reload after a deletion is.
    EXPECT_EQ (appearance.statusMessage(), "");
    // Nothing changed on disk, so reload reports no change.
    EXPECT_FALSE (appearance.reload());
    EXPECT_EQ (appearance.colour ("background"), juce::Colour (0xff111817));
    EXPECT_EQ (appearance.label ("record"), "RECORD AT CURSOR");
    EXPECT_EQ (appearance.brandingText ("title"), "korvid");
    EXPECT_EQ (appearance.buttonRadius(), 5.0f);
    EXPECT_FALSE (appearance.hideTextWhenImagePresent());
    // The default text ends with a closing brace and one newline.
    EXPECT_TRUE (juce::String (Appearance::defaultDocumentText).endsWith ("}\n"));
}

TEST_F (AppearanceFile, OneAccentChangesOnlyTheAccent)
{
    writeStamped (file, R"({"colors": {"accent": "#102030"}})");
    Appearance appearance (file);

    auto expected = defaultDocument();
    expected["colors"].getDynamicObject()->setProperty ("accent", "#102030");

    EXPECT_EQ (appearance.statusMessage(), "");
    // Every default besides the accent is kept, in the same order.
    EXPECT_EQ (jsonText (appearance.getDocument()), jsonText (expected));
    EXPECT_EQ (appearance.colour ("accent"), juce::Colour (0xff102030));
}

TEST_F (AppearanceFile, GettersReadTheWorkingDocument)
{
    writeStamped (file, R"({"colors": {"accent": "#80A1B2C3"},
                            "fonts": {"family": "DejaVu Serif", "titleSize": 30.5},
                            "labels": {"play": "Go on"},
                            "branding": {"tagline": "hello"}})");
    Appearance appearance (file);

    // In the eight-digit form the first pair is alpha.
    EXPECT_EQ (appearance.colour ("accent"), juce::Colour (0x80a1b2c3));
    EXPECT_EQ (appearance.label ("play"), "Go on");
    EXPECT_EQ (appearance.brandingText ("tagline"), "hello");

    const auto title = appearance.font ("titleSize");
    EXPECT_EQ (title.getTypefaceName(), "DejaVu Serif");
    EXPECT_FLOAT_EQ (title.getHeight(), 30.5f);
    EXPECT_EQ (title.getStyleFlags(), juce::Font::plain);

    for (auto* family : { "Default", "" })
    {
        writeStamped (file, juce::String (R"({"fonts": {"family": ")") + family + "\"}}");
        appearance.reload();
        // Both "Default" and an empty family fall back to the default sans-serif face.
        EXPECT_EQ (appearance.font ("buttonSize").getTypefaceName(), juce::Font::getDefaultSansSerifFontName()) << family;
        // Only the family was written this time, so the button size comes from the defaults, not
        // from the previous document.
        EXPECT_FLOAT_EQ (appearance.font ("buttonSize").getHeight(), 14.0f);
    }
}

struct FileCase
{
    const char* name;
    std::function<void (const juce::File&)> write;
    // "?" is used where the exact parser message does not matter.
    std::string expected;   // "?" stands for any non-empty text
};

class AppearanceFileProblems : public ::testing::TestWithParam<FileCase> {};

TEST_P (AppearanceFileProblems, KeepTheDefaultsAndShowTheProblem)
{
    // A parameterised test here has no fixture, so each case makes its own folder.
    TempFolder folder;
    const auto file = folder.file ("appearance.json");
    GetParam().write (file);

    Appearance appearance (file);

    if (GetParam().expected == "?")
        EXPECT_NE (appearance.statusMessage(), "");
    else
        EXPECT_EQ (appearance.statusMessage(), juce::String (GetParam().expected));

    // However the file fails, the document is exactly the defaults.
    EXPECT_EQ (jsonText (appearance.getDocument()), jsonText (defaultDocument()));
}

namespace
{
    // A valid document padded with spaces to an exact byte count.
    std::function<void (const juce::File&)> paddedTo (int bytes)
    {
        return [bytes] (const juce::File& f)
        {
            juce::String text (R"({"colors": {"accent": "#000000"}})");
            // Trailing spaces are JSON whitespace, and each is one byte, so the file size equals
            // the requested count.
            writeStamped (f, text + juce::String::repeatedString (" ", bytes - text.length()));
            ASSERT_EQ (f.getSize(), bytes);
        };
    }
}

// 262145 is one byte past 256 KB, so it is refused. An empty file reads as a non-object, like a
// top-level array. A folder at the file's path is treated like a missing file and gives no
// message.
INSTANTIATE_TEST_SUITE_P (Cases, AppearanceFileProblems, ::testing::Values (
    FileCase { "Empty", [] (const juce::File& f) { writeStamped (f, ""); }, " must be an object." },
    FileCase { "TopLevelArray", [] (const juce::File& f) { writeStamped (f, "[1, 2]"); }, " must be an object." },
    FileCase { "SyntaxError", [] (const juce::File& f) { writeStamped (f, R"({"colors": )"); }, "?" },
    FileCase { "OneByteTooLarge", paddedTo (262145), tooLargeText.toStdString() },
    FileCase { "FolderInItsPlace", [] (const juce::File& f) { f.createDirectory(); }, "" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (AppearanceFile, ExactlyTheSizeLimitIsRead)
{
    // Exactly 256 x 1024 bytes is still accepted.
    paddedTo (262144) (file);
    Appearance appearance (file);
    EXPECT_EQ (appearance.statusMessage(), "");
    EXPECT_EQ (appearance.colour ("accent"), juce::Colour (0xff000000));
}

TEST_F (AppearanceFile, ReloadKeepsTheLastWorkingThemeThroughEveryProblem)
{
    Appearance appearance (file);
    const auto defaultAccent = appearance.colour ("accent");

    writeStamped (file, R"({"colors": {"accent": "#112233"}})");
    EXPECT_TRUE (appearance.reload());
    EXPECT_EQ (appearance.colour ("accent"), juce::Colour (0xff112233));
    EXPECT_NE (appearance.colour ("accent"), defaultAccent);

    // Broken: the last look stays, and so does the problem until the file changes.
    writeStamped (file, R"({"colors": {"accent": "#445566"}, "schema": 2})");
    // The schema problem leaves the previous accent in place and reports no change.
    EXPECT_FALSE (appearance.reload());
    EXPECT_EQ (appearance.statusMessage(), "Unsupported appearance schema.");
    // Reading the same broken file again keeps the same message.
    EXPECT_FALSE (appearance.reload());
    EXPECT_EQ (appearance.statusMessage(), "Unsupported appearance schema.");
    EXPECT_EQ (appearance.colour ("accent"), juce::Colour (0xff112233));

    writeStamped (file, R"({"colors": {"accent": "#445566"}})");
    EXPECT_TRUE (appearance.reload());
    EXPECT_EQ (appearance.statusMessage(), "");
    EXPECT_EQ (appearance.colour ("accent"), juce::Colour (0xff445566));

    ASSERT_TRUE (file.deleteFile());
    // Deleting the file keeps the last theme and only changes the message.
    EXPECT_FALSE (appearance.reload());
    EXPECT_EQ (appearance.statusMessage(), missingFileText);
    EXPECT_EQ (appearance.colour ("accent"), juce::Colour (0xff445566));

    writeStamped (file, R"({"colors": {"accent": "#778899"}})");
    // A file that comes back after a deletion is read again.
    EXPECT_TRUE (appearance.reload());
    EXPECT_EQ (appearance.statusMessage(), "");
    EXPECT_EQ (appearance.colour ("accent"), juce::Colour (0xff778899));
}

TEST_F (AppearanceFile, AnUnchangedFileIsNotReadAgain)
{
    writeStamped (file, R"({"colors": {"accent": "#112233"}})");
    Appearance appearance (file);
    const auto stamp = file.getLastModificationTime();

    // Same size and time: the new content is not looked at (that is what makes reload cheap).
    file.replaceWithText (R"({"colors": {"accent": "#445566"}})", false, false, "\n");
    // With the time put back as well, reload sees the file as unchanged.
    file.setLastModificationTime (stamp);
    EXPECT_FALSE (appearance.reload());
    EXPECT_EQ (appearance.colour ("accent"), juce::Colour (0xff112233));
}

#if JUCE_LINUX
TEST_F (AppearanceFile, ASecondSaveWithinTheSameSecondIsSeen)
{
    // Sets the modification time with nanosecond precision; UTIME_OMIT leaves the access time
    // alone.
    const auto setModified = [this] (juce::int64 millis)
    {
        // Milliseconds split into whole seconds and nanoseconds, so 600 ms past a second becomes
        // 600000000 ns.
        const timespec times[2] { { 0, UTIME_OMIT }, { static_cast<time_t> (millis / 1000), (millis % 1000) * 1000000 } };
        ASSERT_EQ (utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
    };

    // An arbitrary whole second in milliseconds, so both saves below fall inside the same second.
    const juce::int64 second = 1700000000000;
    writeStamped (file, R"({"colors": {"accent": "#112233"}})");
    setModified (second + 100);
    Appearance appearance (file);

    file.replaceWithText (R"({"colors": {"accent": "#445566"}})", false, false, "\n");
    setModified (second + 600);
    // The saves differ by half a second, so reload must compare modification times finer than
    // whole seconds.
    EXPECT_TRUE (appearance.reload());
    EXPECT_EQ (appearance.colour ("accent"), juce::Colour (0xff445566));
}
#endif

//==============================================================================
TEST_F (AppearancePictures, LoadByContentFromRelativeAndAbsolutePaths)
{
    TempFolder elsewhere;
    const auto logo = elsewhere.file ("logo.png");
    // A relative path resolves next to the document; the logo is given by absolute path and the
    // button picture sits in a subfolder.
    writePicture (folder.file ("bg.png"), 8, 6, juce::Colours::red);
    // A JPEG behind a .png name: the content decides.
    writePicture (logo, 5, 7, juce::Colours::blue, testing_support::PictureFormat::jpeg);
    writePicture (folder.file ("pics/play.png"), 3, 2, juce::Colours::green);

    writeStamped (file, R"({"images": {"background": "bg.png", "logo": ")" + logo.getFullPathName()
                            + R"(", "buttons": {"play": "pics/play.png"}}})");
    Appearance appearance (file);

    EXPECT_EQ (appearance.statusMessage(), "");
    EXPECT_EQ (appearance.image ("background").getBounds(), juce::Rectangle<int> (8, 6));
    EXPECT_EQ (appearance.image ("background").getPixelAt (4, 3), juce::Colours::red);
    EXPECT_EQ (appearance.image ("logo").getBounds(), juce::Rectangle<int> (5, 7));
    // JPEG is lossy, so the blue logo is checked against thresholds rather than an exact colour.
    EXPECT_GT (appearance.image ("logo").getPixelAt (2, 3).getBlue(), 200);
    EXPECT_LT (appearance.image ("logo").getPixelAt (2, 3).getRed(), 50);
    EXPECT_EQ (appearance.image ("button.play").getBounds(), juce::Rectangle<int> (3, 2));
    EXPECT_FALSE (appearance.image ("button.stopPlay").isValid());
    // Unknown button keys and an empty key after the prefix both give an invalid image.
    EXPECT_FALSE (appearance.image ("button.").isValid());
}

TEST_F (AppearancePictures, TranslucentPixelsKeepTheirAlpha)
{
    const juce::Colour translucent (0x80ff4000);
    juce::Image image (juce::Image::ARGB, 3, 3, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), translucent);
    writeStamped (folder.file ("glass.png"), testing_support::encodePicture (image));
    writeStamped (file, R"({"images": {"logo": "glass.png"}})");

    // Two trips through premultiplied 8-bit pixels cost a few steps of precision.
    Appearance appearance (file);
    const auto pixel = appearance.image ("logo").getPixelAt (1, 1);
    // Alpha survives almost exactly, while the colour channels may drift a little further.
    EXPECT_NEAR (pixel.getAlpha(), 0x80, 1);
    EXPECT_NEAR (pixel.getRed(), 0xff, 6);
    EXPECT_NEAR (pixel.getGreen(), 0x40, 6);
    EXPECT_NEAR (pixel.getBlue(), 0x00, 6);
}

TEST_F (AppearancePictures, APictureReplacedInPlaceIsReloaded)
{
    const auto picture = folder.file ("bg.png");
    writePicture (picture, 4, 4, juce::Colours::red);
    writeStamped (file, R"({"images": {"background": "bg.png"}})");
    Appearance appearance (file);
    ASSERT_EQ (appearance.image ("background").getPixelAt (1, 1), juce::Colours::red);

    writePicture (picture, 4, 4, juce::Colours::blue);
    // Only the picture changed, yet reload reports a change and shows the new pixels.
    EXPECT_TRUE (appearance.reload());
    EXPECT_EQ (appearance.image ("background").getPixelAt (1, 1), juce::Colours::blue);
    // Nothing changed since the last reload.
    EXPECT_FALSE (appearance.reload());

    // Dropped from the document: the cached picture goes too.
    writeStamped (file, R"({"images": {"background": ""}})");
    // An empty path drops the picture without reporting a problem.
    EXPECT_TRUE (appearance.reload());
    EXPECT_FALSE (appearance.image ("background").isValid());
    EXPECT_EQ (appearance.statusMessage(), "");
}

struct PictureCase
{
    const char* name;
    std::function<void (const juce::File&)> write;
    bool loads;
};

class AppearancePictureLimits : public ::testing::TestWithParam<PictureCase> {};

TEST_P (AppearancePictureLimits, RefusedPicturesAreNamedAsWritten)
{
    TempFolder folder;
    // The extension does not decide whether the file loads; its content does.
    GetParam().write (folder.file ("pics/pic.img"));
    writeStamped (folder.file ("appearance.json"), R"({"images": {"logo": "pics/pic.img"}})");

    Appearance appearance (folder.file ("appearance.json"));

    EXPECT_EQ (appearance.image ("logo").isValid(), GetParam().loads);
    // The path in the message is the relative one from the document.
    EXPECT_EQ (appearance.statusMessage(), GetParam().loads ? juce::String() : cannotLoad ("pics/pic.img"));
}

namespace
{
    std::function<void (const juce::File&)> pictureOf (int width, int height)
    {
        return [=] (const juce::File& f) { writePicture (f, width, height, juce::Colours::grey); };
    }

    // A small valid PNG followed by padding, which decoders ignore, to an exact size.
    std::function<void (const juce::File&)> paddedPicture (size_t bytes)
    {
        return [=] (const juce::File& f)
        {
            auto data = testing_support::encodePicture (testing_support::solidImage (4, 4, juce::Colours::grey));
            // The extra bytes are zero-filled, and they land after the picture's data.
            data.setSize (bytes, true);
            writeStamped (f, data);
        };
    }

    juce::MemoryBlock noisyPicture (testing_support::PictureFormat format)
    {
        juce::Image image (juce::Image::RGB, 64, 48, false, juce::SoftwareImageType());
        // A fixed seed makes the noise identical on every run. Noise barely compresses, so the
        // encoded file is long enough to be cut inside its pixel data.
        juce::Random random (7);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint32> (random.nextInt())).withAlpha (1.0f));

        return testing_support::encodePicture (image, format);
    }

    // The first bytes of a picture, as a download or a save cut short leaves it.
    std::function<void (const juce::File&)> cutShort (testing_support::PictureFormat format, int keepPercent, size_t keepAtMost)
    {
        return [=] (const juce::File& f)
        {
            const auto whole = noisyPicture (format);
            // The kept size is the smaller of the percentage and the cap. PNG at 100 percent
            // capped at 30 keeps only the first 30 bytes; 50 percent with no cap keeps half the
            // file.
            const auto keep = juce::jmin (keepAtMost, whole.getSize() * static_cast<size_t> (keepPercent) / 100);
            writeStamped (f, juce::MemoryBlock (whole.getData(), keep));
        };
    }

    // A PNG whose header claims 100000 x 100000 pixels: refused before any pixel is allocated.
    void writeForgedPng (const juce::File& f)
    {
        auto data = testing_support::encodePicture (testing_support::solidImage (4, 4, juce::Colours::grey));
        auto* bytes = static_cast<juce::uint8*> (data.getData());

        // In the PNG layout, offsets 16 and 20 hold the width and the height as big-endian 32-bit
        // values; the four bytes written spell 100000.
        for (auto offset : { 16, 20 })
        {
            bytes[offset] = 0x00;
            bytes[offset + 1] = 0x01;
            bytes[offset + 2] = 0x86;
            bytes[offset + 3] = 0xa0;
        }

        writeStamped (f, data);
    }
}

// Each side may be up to 4096 pixels inclusive, and the file up to 8388608 bytes (8 MB) inclusive.
// Truncated, forged, foreign and missing files all give the same message.
INSTANTIATE_TEST_SUITE_P (Cases, AppearancePictureLimits, ::testing::Values (
    PictureCase { "Square4096", pictureOf (4096, 4096), true },
    PictureCase { "Wide4097", pictureOf (4097, 4), false },
    PictureCase { "Tall4097", pictureOf (4, 4097), false },
    PictureCase { "Exactly8MB", paddedPicture (8388608), true },
    PictureCase { "OneByteOver8MB", paddedPicture (8388609), false },
    PictureCase { "ForgedHugeHeader", writeForgedPng, false },
    PictureCase { "PngCutInItsHeader", cutShort (testing_support::PictureFormat::png, 100, 30), false },
    PictureCase { "PngCutInItsPixels", cutShort (testing_support::PictureFormat::png, 50, SIZE_MAX), false },
    PictureCase { "JpegCutInItsHeader", cutShort (testing_support::PictureFormat::jpeg, 100, 200), false },
    PictureCase { "NotAPicture", [] (const juce::File& f) { writeStamped (f, "GIF89a, or not"); }, false },
    PictureCase { "Missing", [] (const juce::File&) {}, false }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (AppearancePictures, OnlyTheFirstProblemIsShown)
{
    writePicture (folder.file ("ok.png"), 2, 2, juce::Colours::red);
    writeStamped (file, R"({"images": {"logo": "no-logo.png", "background": "no-bg.png",
                                       "buttons": {"play": "no-play.png", "cut": "ok.png"}}})");
    Appearance appearance (file);
    // The background is reported ahead of the logo and the button pictures whatever their order in
    // the document, and the pictures that do load are kept.
    EXPECT_EQ (appearance.statusMessage(), cannotLoad ("no-bg.png"));
    EXPECT_TRUE (appearance.image ("button.cut").isValid());

    writeStamped (file, R"({"images": {"logo": "no-logo.png", "buttons": {"play": "no-play.png"}}})");
    appearance.reload();
    // With no background problem left, the button picture is reported ahead of the logo.
    EXPECT_EQ (appearance.statusMessage(), cannotLoad ("no-play.png"));

    // A problem with the file itself hides the pictures' problems.
    writeStamped (file, "{");
    appearance.reload();
    EXPECT_TRUE (appearance.statusMessage().isNotEmpty());
    EXPECT_NE (appearance.statusMessage(), cannotLoad ("no-play.png"));

    // A picture that appears later is picked up without touching the document.
    writeStamped (file, R"({"images": {"logo": "no-logo.png"}})");
    appearance.reload();
    EXPECT_EQ (appearance.statusMessage(), cannotLoad ("no-logo.png"));
    writePicture (folder.file ("no-logo.png"), 2, 2, juce::Colours::red);
    // The document is unchanged, yet the new picture counts as a change.
    EXPECT_TRUE (appearance.reload());
    EXPECT_EQ (appearance.statusMessage(), "");
    EXPECT_TRUE (appearance.image ("logo").isValid());
}

//==============================================================================
TEST_F (EnsureAppearanceFile, WritesTheDefaultsWithoutASchemaLinkWhenThereIsNoSchemaFile)
{
    for (const bool withSchemaFile : { false, true })
    {
        TempFolder root;
        // The parent folders a/b do not exist yet, so they must be created on the way.
        const auto target = root.file ("a/b/appearance.json");

        if (withSchemaFile)
        {
            target.getParentDirectory().createDirectory();
            // The schema file sits next to the target, where its presence decides whether
            // "$schema" is written.
            target.getSiblingFile ("appearance.schema.json").replaceWithText ("{}");
        }

        ASSERT_TRUE (Appearance::ensureAppearanceFile (target).wasOk());

        const auto text = target.loadFileAsString();
        EXPECT_TRUE (text.contains ("\r\n"));
        // Every line break is CRLF; removing them leaves no bare newline.
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

        auto expected = defaultDocument();
        if (! withSchemaFile)
            expected.getDynamicObject()->removeProperty ("$schema");

        EXPECT_EQ (jsonText (juce::JSON::parse (text)), jsonText (expected)) << withSchemaFile;

        Appearance appearance (target);
        // The file just written loads with no problem.
        EXPECT_EQ (appearance.statusMessage(), "");
    }
}

TEST_F (EnsureAppearanceFile, LeavesAnExistingFileAlone)
{
    writeStamped (file, "{ broken");
    // An existing file, even a broken one, counts as success and is not rewritten.
    EXPECT_TRUE (Appearance::ensureAppearanceFile (file).wasOk());
    EXPECT_EQ (file.loadFileAsString(), "{ broken");
}

TEST_F (EnsureAppearanceFile, ReportsWhenTheFileCannotBeWritten)
{
    const auto regular = folder.file ("plain");
    regular.replaceWithText ("x");
    // A folder in the file's place, with something in it so it cannot simply be replaced.
    folder.file ("taken/appearance.json").createDirectory();
    folder.file ("taken/appearance.json/keep").replaceWithText ("x");

    // One parent is a regular file, the other target is a non-empty folder; both give the same
    // message.
    for (const auto& target : { regular.getChildFile ("appearance.json"), folder.file ("taken/appearance.json") })
    {
        const auto result = Appearance::ensureAppearanceFile (target);
        EXPECT_EQ (result.getErrorMessage(), "Could not create appearance.json.") << target.getFullPathName();
    }
}
