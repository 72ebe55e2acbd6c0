/*
 * Tests how JSON is read throughout the program. JsonReader is checked directly for what it
 * accepts, what it refuses, how deep it nests and how it clamps integers. Then each kind of
 * document is fed the same hostile input: plugin state, sample sidecar, settings, appearance,
 * legacy migration and catalog rows. Deep nesting and broken UTF-8 must each end in that
 * document's own fallback. Titles with hard characters must come back unchanged. The small helpers
 * build that input: nested gives the nesting, oneLine the compact form the expectations are
 * written in, and sourcesTitled a one-entry source list.
 */
#include "appearance/Appearance.h"
#include "core/JsonReader.h"
#include "plugin/KorvidProcessor.h"
#include "core/Utf8Text.h"
#include "library/SampleCatalog.h"
#include "library/SampleMetadata.h"
#include "settings/SettingsMigration.h"
#include "support/AppearanceFiles.h"
#include "support/PluginStates.h"
#include "support/RawCatalog.h"
#include "support/TestFiles.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace testing_support;

namespace
{
    // Opens depth brackets, then closes them all, so nested (3) is "[[[]]]", an array nested three
    // deep with nothing else in it.
    juce::String nested (int depth)
    {
        return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
    }

    // The true asks for everything on one line, which is why the expected texts below read like
    // {"a": [1, -2, ...]}, with a space after each colon and comma.
    juce::String oneLine (const juce::var& value)
    {
        return juce::JSON::toString (value, true);
    }

    // Titles as pages and media give them: characters beyond the first 65,536,
    // combining marks, right-to-left scripts, quotes and escapes.
    const char* const titles[] = {
        "\xf0\x9f\x94\xa5 Beat \xf0\x9f\x8e\xb5",
        "Cafe\xcc\x81 de\xcc\x81ja\xcc\x80 vu",
        "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a mix",
        "\"Live\" at 'The Hall' \\ 1/2",
        "tab\there\nand a bell \a",
    };

    // Builds an array holding one source object with the given title. release hands the object to
    // the var, which keeps it alive by reference count.
    juce::var sourcesTitled (const juce::String& title)
    {
        auto source = std::make_unique<juce::DynamicObject>();
        source->setProperty ("url", "https://example.org/watch");
        source->setProperty ("title", title);
        source->setProperty ("capturedAt", "2026-12-15T10:00:00.000Z");
        return juce::Array<juce::var> { juce::var (source.release()) };
    }
}

// A surrogate pair survives as one character, and it is written back as the same escaped pair. A
// lone or reversed half, and an invalid byte, each become one replacement escape. Text of only
// spaces reads as null. An integer too big for 64 bits is read as the double 1.0e20. The second
// loop lists texts that must fail: trailing text, a trailing comma, an empty key, an exponent that
// overflows, an escaped NUL, an unclosed string, single quotes and a leading zero. After a failure
// the value must be left void.
TEST (JsonReader, ReadsWhatTheWriterWritesAndRefusesWhatIsNotJson)
{
    const struct { const char* text; const char* read; } cases[] = {
        { R"({"a":[1,-2,2147483648,1.5,true,false,null,"x"]})", R"({"a": [1, -2, 2147483648, 1.5, true, false, null, "x"]})" },
        { R"("\ud83d\udd25")", "\"\\ud83d\\udd25\"" },
        { R"("lone \ud83d half")", "\"lone \\ufffd half\"" },
        { R"("\udd25\ud83d")", "\"\\ufffd\\ufffd\"" },
        { "\"bad \xff byte\"", "\"bad \\ufffd byte\"" },
        { "  ", "null" },
        { "99999999999999999999", "1.0e20" },
    };

    for (const auto& c : cases)
    {
        juce::var value;
        ASSERT_TRUE (JsonReader::parse (c.text, std::strlen (c.text), value).wasOk()) << c.text;
        EXPECT_EQ (oneLine (value), c.read) << c.text;
    }

    for (const auto* text : { "{\"a\":1} x", "[1,]", "{\"\":1}", "1e999", "\"\\u0000\"", "\"open", "{'a':1}", "[01x]" })
    {
        juce::var value;
        EXPECT_TRUE (JsonReader::parse (text, value).failed()) << text;
        EXPECT_TRUE (value.isVoid()) << text;
    }

    // The escaped pair is one character beyond the first 65,536, so the length is 1 and not 2.
    EXPECT_EQ (JsonReader::parse ("\"\\ud83d\\udd25\"").toString().length(), 1) << "one character, counted once";
    // Exactly maxDepth levels still parse; one more level, or 300000, gives void rather than a
    // partial value.
    EXPECT_TRUE (JsonReader::parse (nested (JsonReader::maxDepth)).isArray());
    EXPECT_TRUE (JsonReader::parse (nested (JsonReader::maxDepth + 1)).isVoid());
    EXPECT_TRUE (JsonReader::parse (nested (300000)).isVoid());
}

// -7.9 is cut toward zero to -7, and 1e300 and -1e300 clamp to the int limits. 4294967297 is 2^32
// + 1, so it clamps to the maximum instead of wrapping to 1. A quoted number, or the leading
// digits of "12 monkeys", is read as a number. true gives 1; null and an array give 0.
TEST (JsonReader, IntegersBeyondRangeTakeTheNearestEnd)
{
    const struct { const char* json; int expected; } cases[] = {
        { "7", 7 }, { "-7.9", -7 }, { "1e300", std::numeric_limits<int>::max() }, { "-1e300", std::numeric_limits<int>::min() },
        { "4294967297", std::numeric_limits<int>::max() }, { "\"-2147483648\"", std::numeric_limits<int>::min() },
        { "\"12 monkeys\"", 12 }, { "true", 1 }, { "null", 0 }, { "[1]", 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (JsonReader::toInt (JsonReader::parse (c.json)), c.expected) << c.json;

    // A schema that only wraps round to 1 is not schema 1.
    KorvidProcessor processor { scratchSettings() };
    processor.setCurrentUrl ("https://example.org/kept");
    restore (processor, R"({"schema":4294967297,"url":"https://example.org/new","editor":{"width":1e300}})");
    EXPECT_EQ (processor.getCurrentUrl(), "https://example.org/kept");
    restore (processor, R"({"schema":1,"editor":{"width":1e300,"in":-1e300}})");
    EXPECT_EQ (processor.getEditorState().width, std::numeric_limits<int>::max());
    EXPECT_EQ (processor.getEditorState().in, std::numeric_limits<int>::min());
}

// Each document gets its own fallback for too-deep input. Plugin state is ignored. The sidecar
// gives the default title, which is the file name "Take". Settings report the file invalid and
// leave it as is. The appearance keeps its default labels and passes on the reader's message.
// Migration copies the legacy file byte for byte. A catalog row with deep sources reads with zero
// sources.
TEST (JsonInput, DeeplyNestedDocumentsAreRefusedLikeAnyOtherBadJson)
{
    const auto deep = nested (300000);
    TempFolder folder;

    // Plugin state: ignored as a whole.
    KorvidProcessor processor { scratchSettings() };
    processor.setCurrentUrl ("https://example.org/kept");
    // The deep part sits under "editor", inside a state that is otherwise valid. The next restore
    // is nothing but the deep text. In both cases the URL must stay as it was.
    restore (processor, "{\"schema\":1,\"url\":\"https://example.org/new\",\"editor\":" + deep + "}");
    restore (processor, deep);
    EXPECT_EQ (processor.getCurrentUrl(), "https://example.org/kept");

    // Sidecar: the defaults.
    const auto wav = folder.file ("Take.wav");
    wav.replaceWithText ("not audio");
    sidecarFileFor (wav).replaceWithText ("{\"schema\":1,\"title\":\"Deep\",\"sources\":" + deep + "}");
    EXPECT_EQ (readSampleMetadata (wav).title, "Take");

    // Settings: the file is invalid and left alone.
    TempSettings settings;
    settings.file.replaceWithText ("{\"schemaVersion\":1,\"bookmarks\":" + deep + "}");
    EXPECT_EQ (settings.store.snapshot().message,
               "Settings file is invalid or from an unsupported version. The file has been left unchanged.");

    // Appearance: the default theme stays, with the reader's message.
    const auto appearanceFile = folder.file ("appearance.json");
    writeStamped (appearanceFile, "{\"colors\":" + nested (100000) + "}");
    Appearance appearance (appearanceFile);
    EXPECT_TRUE (appearance.statusMessage().contains ("Nesting too deep")) << appearance.statusMessage();
    EXPECT_EQ (appearance.label ("record"), "RECORD AT CURSOR");

    // Migration: a legacy appearance.json that cannot be read is copied as it is.
    const auto legacy = folder.file ("KV Tools/korvid");
    ASSERT_TRUE (legacy.createDirectory().wasOk());
    const auto legacyText = "{\"images\":" + nested (100000) + "}";
    legacy.getChildFile ("appearance.json").replaceWithText (legacyText);
    ASSERT_TRUE (migrateLegacySettings (folder.get()).wasOk());
    EXPECT_EQ (folder.file ("vorquist/korvid/appearance.json").loadFileAsString(), legacyText);

    // Catalog: a row written by another program reads with no sources.
    EXPECT_TRUE (upsertSample (folder.get(), readSampleMetadata (wav)).isEmpty());
    {
        const RawCatalog db (folder.get());
        ASSERT_TRUE (db.isOpen());
        const auto sql = "UPDATE samples SET sources='" + deep + "'";
        EXPECT_TRUE (db.execute (sql.toRawUTF8()));
    }
    const auto page = searchCatalog (folder.get(), {}, {}, 0, false);
    ASSERT_EQ (page.entries.size(), 1u);
    EXPECT_EQ (page.entries[0].sources.size(), 0);
}

// Each title is written and read back through every document: sidecar, catalog, settings shortcut,
// plugin state and appearance label. Each read must equal the title exactly. The shortcut is
// compared with title.trim(), and the restored plugin state must write back the same text as its
// source.
TEST (JsonInput, TitlesComeBackExactlyThroughEveryDocument)
{
    for (const auto* raw : titles)
    {
        const auto title = juce::String::fromUTF8 (raw);
        SCOPED_TRACE (raw);
        TempFolder folder;

        // Sidecar and catalog.
        const auto wav = folder.file ("Take.wav");
        wav.replaceWithText ("not audio");
        SampleMetadata written { {}, title, "Recording", {}, "2026-12-15T10:00:00.000Z", 1.5, sourcesTitled (title) };
        ASSERT_TRUE (writeSampleMetadata (wav, written).isEmpty());

        const auto read = readSampleMetadata (wav);
        EXPECT_EQ (read.title, title);
        EXPECT_EQ (read.sources[0]["title"].toString(), title);

        const auto page = searchCatalog (folder.get(), {}, {}, 0, false);
        ASSERT_EQ (page.entries.size(), 1u);
        EXPECT_EQ (page.entries[0].title, title);
        EXPECT_EQ (page.entries[0].sources[0]["title"].toString(), title);

        // Settings shortcut.
        TempSettings settings;
        ASSERT_TRUE (settings.store.addShortcut (title, "https://example.org/").wasOk());
        const auto snapshot = settings.store.snapshot();
        EXPECT_TRUE (snapshot.message.isEmpty()) << snapshot.message;
        ASSERT_EQ (snapshot.bookmarks.size(), 1u);
        EXPECT_EQ (snapshot.bookmarks[0].title, title.trim());

        // Plugin state.
        KorvidProcessor source { scratchSettings() };
        source.setCurrentUrl ("https://example.org/" + title);
        source.setSampleFolder ("/srv/" + title);
        KorvidProcessor restored { scratchSettings() };
        restore (restored, stateText (source));
        EXPECT_EQ (restored.getCurrentUrl(), "https://example.org/" + title);
        EXPECT_EQ (restored.getSampleFolder(), "/srv/" + title);
        // Writing the restored state again must give the same text, so nothing in the title was
        // changed or escaped differently on the way.
        EXPECT_EQ (stateText (restored), stateText (source));

        // Appearance.
        const auto appearanceFile = folder.file ("appearance.json");
        auto labels = std::make_unique<juce::DynamicObject>();
        labels->setProperty ("record", title);
        auto document = std::make_unique<juce::DynamicObject>();
        document->setProperty ("labels", juce::var (labels.release()));
        writeStamped (appearanceFile, juce::JSON::toString (juce::var (document.release())));
        Appearance appearance (appearanceFile);
        EXPECT_TRUE (appearance.statusMessage().isEmpty()) << appearance.statusMessage();
        EXPECT_EQ (appearance.label ("record"), title);
    }
}

// The fire emoji takes four UTF-8 bytes, so 100 of them are 400 bytes. They are still accepted
// because the limit counts characters; the 101st character makes the name too long.
TEST (JsonInput, ShortcutTitlesCountEmojiAsOneCharacterEach)
{
    const auto fire = juce::String::fromUTF8 ("\xf0\x9f\x94\xa5");
    TempSettings settings;

    ASSERT_TRUE (settings.store.addShortcut (juce::String::repeatedString (fire, 100), "https://example.org/a").wasOk());
    EXPECT_EQ (settings.store.addShortcut (juce::String::repeatedString (fire, 101), "https://example.org/b").getErrorMessage(),
               "Shortcut names must contain 1 to 100 characters.");

    const auto snapshot = settings.store.snapshot();
    EXPECT_TRUE (snapshot.message.isEmpty()) << snapshot.message;
    ASSERT_EQ (snapshot.bookmarks.size(), 1u);
    EXPECT_EQ (snapshot.bookmarks[0].title.length(), 100);
    // Removing the shortcut afterwards shows that the file written with 100 emoji can still be
    // read and changed.
    EXPECT_TRUE (settings.store.removeShortcut (snapshot.bookmarks[0].id).wasOk()) << "the file still takes changes";
}

// Valid UTF-8 passes through unchanged. A cut-off sequence, invalid lead bytes, an encoded
// surrogate half and an overlong form each turn into the exact number of replacement characters
// given in their row.
TEST (JsonInput, MalformedUtf8FromOtherProgramsBecomesReplacementCharacters)
{
    const struct { const char* bytes; const char* text; } cases[] = {
        { "plain", "plain" },
        { "caf\xc3\xa9", "caf\xc3\xa9" },
        { "cut \xe0\xa4", "cut \xef\xbf\xbd\xef\xbf\xbd" },
        { "\xff\xfe lead", "\xef\xbf\xbd\xef\xbf\xbd lead" },
        { "\xed\xa0\xbd surrogate", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd surrogate" },
        { "\xc0\xaf overlong", "\xef\xbf\xbd\xef\xbf\xbd overlong" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Utf8Text::fromBytes (c.bytes, std::strlen (c.bytes)), juce::String::fromUTF8 (c.text)) << c.bytes;

    // A row that another program wrote with broken bytes reads as valid text.
    TempFolder folder;
    const auto wav = folder.file ("Take.wav");
    wav.replaceWithText ("not audio");
    ASSERT_TRUE (upsertSample (folder.get(), readSampleMetadata (wav)).isEmpty());
    {
        const RawCatalog db (folder.get());
        ASSERT_TRUE (db.isOpen());
        // Casting a blob to TEXT stores the raw bytes in the row as they are, including an
        // incomplete sequence at the end. The read must still give valid text with the word "Beat"
        // intact.
        EXPECT_TRUE (db.execute ("UPDATE samples SET title=CAST(X'4265617420e0a4' AS TEXT)"));
    }
    const auto page = searchCatalog (folder.get(), {}, {}, 0, false);
    ASSERT_EQ (page.entries.size(), 1u);
    EXPECT_EQ (page.entries[0].title, juce::String::fromUTF8 ("Beat \xef\xbf\xbd\xef\xbf\xbd"));
    EXPECT_EQ (page.entries[0].title.substring (0, 4), "Beat");
}
