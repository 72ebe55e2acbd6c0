/*
 * Tests the JSON sidecar that holds a sample's metadata beside its WAV. It covers the sidecar's
 * file name, the defaults read when a sidecar is missing or unusable, a write and read round trip
 * with the exact text layout, the fields filled in on write, and a write the file system refuses.
 * The "WAV" files are plain text, since only their names, paths and modification times are used.
 */
#include "library/SampleMetadata.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using testing_support::TempFolder;

namespace
{
    // The content is not audio; reading and writing metadata here never needs it.
    juce::File makeWav (const TempFolder& folder, const juce::String& name)
    {
        auto file = folder.file (name);
        file.replaceWithText ("not really audio");
        return file;
    }
}

TEST (SampleMetadata, SidecarNameAppendsToTheFullFileName)
{
    const juce::File wav ("/tmp/x/Take.wav");
    // ".kv.json" is appended after ".wav" rather than replacing the extension.
    EXPECT_EQ (sidecarFileFor (wav).getFullPathName(), "/tmp/x/Take.wav.kv.json");
}

TEST (SampleMetadata, WavWithoutSidecarReadsAsImported)
{
    TempFolder folder;
    const auto wav = makeWav (folder, "Take.wav");
    // With no sidecar, the title is the name without its extension, the created stamp is the
    // modification time, and sources is an empty array.
    const auto info = readSampleMetadata (wav);

    EXPECT_EQ (info.path, wav.getFullPathName());
    EXPECT_EQ (info.title, "Take");
    EXPECT_EQ (info.kind, "Imported");
    EXPECT_TRUE (info.parent.isEmpty());
    EXPECT_EQ (info.created, wav.getLastModificationTime().toISO8601 (true));
    EXPECT_EQ (info.seconds, 0.0);
    ASSERT_TRUE (info.sources.isArray());
    EXPECT_EQ (info.sources.size(), 0);
}

TEST (SampleMetadata, WriteThenReadGivesTheRecordBack)
{
    TempFolder folder;
    const auto wav = makeWav (folder, "Edit one.wav");

    juce::Array<juce::var> sources;
    auto source = std::make_unique<juce::DynamicObject>();
    source->setProperty ("url", "https://example.org/a");
    source->setProperty ("title", "A page");
    source->setProperty ("capturedAt", "2026-12-15T10:00:00.000Z");
    // A property the record does not name must still survive the round trip.
    source->setProperty ("extra", 7);
    sources.add (juce::var (source.release()));

    // The path in the record is ignored on write: reading reports the WAV's own path.
    SampleMetadata written { "/elsewhere/ignored.wav", "Edit one", "Edit", "/tmp/parent.wav",
                             "2026-12-15T10:00:01.500+01:00", 1.25, sources };
    EXPECT_TRUE (writeSampleMetadata (wav, written).isEmpty());

    const auto read = readSampleMetadata (wav);
    EXPECT_EQ (read.path, wav.getFullPathName());
    EXPECT_EQ (read.title, "Edit one");
    EXPECT_EQ (read.kind, "Edit");
    EXPECT_EQ (read.parent, "/tmp/parent.wav");
    // The created text is kept as written, timezone offset and all, not normalised.
    EXPECT_EQ (read.created, "2026-12-15T10:00:01.500+01:00");
    EXPECT_EQ (read.seconds, 1.25);
    EXPECT_TRUE (juce::JSON::toString (read.sources, true) == juce::JSON::toString (juce::var (sources), true));

    // The text itself: member order, CR LF line ends, no byte-order mark.
    juce::MemoryBlock bytes;
    // Loads the raw bytes so the layout can be checked without any conversion.
    sidecarFileFor (wav).loadFileAsData (bytes);
    const auto text = bytes.toString();
    // 0xef is the first byte of a UTF-8 byte-order mark.
    EXPECT_NE (static_cast<unsigned char> (bytes[0]), 0xef);
    EXPECT_TRUE (text.contains ("\r\n"));
    // After removing each CR LF pair, no bare LF may remain.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_TRUE (text.endsWith ("}"));

    // Each key must appear after the previous one, so the members are written in this fixed order.
    int last = -1;
    for (auto* key : { "\"schema\"", "\"path\"", "\"title\"", "\"kind\"", "\"parent\"",
                       "\"created\"", "\"seconds\"", "\"sources\"" })
    {
        const auto at = text.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }
}

TEST (SampleMetadata, WritingFillsEmptyTitleCreatedAndSources)
{
    TempFolder folder;
    const auto wav = makeWav (folder, "Fill.wav");
    SampleMetadata info;
    info.kind = "Recording";
    // A non-array sources value must be replaced by an array on write.
    info.sources = "not an array";

    // The one-second margin allows for the stamp being rounded below the current time.
    const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1);
    EXPECT_TRUE (writeSampleMetadata (wav, info).isEmpty());

    // Parses the file directly, to check what was written rather than what reading fills in.
    const auto parsed = juce::JSON::parse (sidecarFileFor (wav));
    EXPECT_EQ (parsed["title"].toString(), "Fill");
    EXPECT_TRUE (parsed["sources"].isArray());
    const auto created = juce::Time::fromISO8601 (parsed["created"].toString());
    EXPECT_GE (created.toMilliseconds(), before.toMilliseconds());
}

struct SidecarCase
{
    const char* name;
    // A function, so each large padded text is built only when its case runs.
    std::function<juce::String()> text;
    juce::String expectedTitle;
    juce::String expectedKind;
};

class SidecarReading : public ::testing::TestWithParam<SidecarCase> {};

TEST_P (SidecarReading, FallsBackFieldByField)
{
    TempFolder folder;
    const auto wav = makeWav (folder, "Take.wav");
    // Written without a byte-order mark and with line ends as given, so the file is exactly the
    // bytes each case intends.
    sidecarFileFor (wav).replaceWithText (GetParam().text(), false, false, nullptr);

    const auto info = readSampleMetadata (wav);
    EXPECT_EQ (info.title, GetParam().expectedTitle);
    EXPECT_EQ (info.kind, GetParam().expectedKind);
    EXPECT_TRUE (info.sources.isArray());
    // Every fallback still yields an array for sources and a non-empty created stamp.
    EXPECT_FALSE (info.created.isEmpty());
}

namespace
{
    // A schema-1 sidecar padded with blanks to exactly the given size.
    juce::String paddedSidecar (int totalBytes)
    {
        const juce::String body = "{\"schema\":1,\"title\":\"Big\",\"kind\":\"Edit\"}";
        // The body is ASCII, so its length in characters equals its length in bytes, and the
        // padding brings the file to exactly totalBytes.
        return body + juce::String::repeatedString (" ", totalBytes - body.length());
    }
}

// A 1048576-byte sidecar is read, but one byte more is ignored, as are schema 2, text that is not
// JSON and a JSON array. An empty title falls back to the file name while the kind is kept. A
// missing kind stays empty rather than becoming Imported, and string sources become an empty
// array.
INSTANTIATE_TEST_SUITE_P (Cases, SidecarReading, ::testing::Values (
    SidecarCase { "LimitSizeParsed",  [] { return paddedSidecar (1048576); }, "Big", "Edit" },
    SidecarCase { "OneByteOverIgnored", [] { return paddedSidecar (1048577); }, "Take", "Imported" },
    SidecarCase { "SchemaTwoIgnored", [] { return juce::String ("{\"schema\":2,\"title\":\"X\",\"kind\":\"Edit\"}"); }, "Take", "Imported" },
    SidecarCase { "NotJsonIgnored",   [] { return juce::String ("{schema: oops"); }, "Take", "Imported" },
    SidecarCase { "ArrayIgnored",     [] { return juce::String ("[1,2]"); }, "Take", "Imported" },
    SidecarCase { "EmptyTitleKeepsFileName", [] { return juce::String ("{\"schema\":1,\"title\":\"\",\"kind\":\"Edit\"}"); }, "Take", "Edit" },
    SidecarCase { "MissingKindIsEmpty", [] { return juce::String ("{\"schema\":1,\"title\":\"T\"}"); }, "T", "" },
    SidecarCase { "StringSourcesBecomeEmptyArray", [] { return juce::String ("{\"schema\":1,\"title\":\"T\",\"kind\":\"Edit\",\"sources\":\"x\"}"); }, "T", "Edit" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (SampleMetadata, SidecarThatCannotBeReplacedReportsTheMessage)
{
    // Tests run as root, which ignores read-only folders: a folder standing where
    // the sidecar must go makes the replace fail for anyone.
    TempFolder folder;
    const auto wav = makeWav (folder, "Locked.wav");
    // A directory with a child at the sidecar's path cannot be replaced by a file.
    ASSERT_TRUE (sidecarFileFor (wav).getChildFile ("keep").create().wasOk());

    // The WAV is treated as already saved, so the error names only the sidecar.
    EXPECT_EQ (writeSampleMetadata (wav, {}), "Audio saved, but source metadata could not be saved.");
    EXPECT_TRUE (sidecarFileFor (wav).isDirectory());
}
