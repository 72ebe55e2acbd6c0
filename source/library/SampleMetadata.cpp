/*
 * Reads and writes the JSON sidecar beside each WAV file and keeps the folder's catalog row in
 * step with it. Reading never fails: sampleMetadataFromText starts from defaults taken from the
 * file name and modification time, and lays the sidecar's members over them only when the sidecar
 * declares schema 1. Writing fills any empty fields, replaces the sidecar first and only then
 * files the catalog row. A row already queued in PendingCatalogRows takes the new record instead
 * of a direct write, and a catalog locked by another writer sends the row to that queue rather
 * than reporting a failure.
 */
#include "library/SampleMetadata.h"
#include "library/PendingCatalogRows.h"
#include "library/SampleCatalog.h"

#include "core/FilePaths.h"
#include "core/JsonReader.h"

namespace
{
    // A sidecar larger than this is never loaded; it is read as empty text, so the WAV gets the
    // defaults of a file with no sidecar.
    constexpr juce::int64 maxSidecarBytes = 1048576;

    const juce::Identifier schemaKey  { "schema" };
    const juce::Identifier pathKey    { "path" };
    const juce::Identifier titleKey   { "title" };
    const juce::Identifier kindKey    { "kind" };
    const juce::Identifier parentKey  { "parent" };
    const juce::Identifier createdKey { "created" };
    const juce::Identifier secondsKey { "seconds" };
    const juce::Identifier sourcesKey { "sources" };
}

juce::File sidecarFileFor (const juce::File& wavFile)
{
    return FilePaths::sibling (wavFile, wavFile.getFileName() + ".kv.json");
}

juce::String toIsoTime (juce::Time time)
{
    return time.toISO8601 (true);
}

SampleMetadata readSampleMetadata (const juce::File& wavFile)
{
    const auto sidecar = sidecarFileFor (wavFile);
    // A missing or oversized sidecar becomes empty text, which parses to no object and so leaves
    // every default in place.
    const auto readable = sidecar.existsAsFile() && sidecar.getSize() <= maxSidecarBytes;
    return sampleMetadataFromText (wavFile, readable ? sidecar.loadFileAsString() : juce::String());
}

SampleMetadata sampleMetadataFromText (const juce::File& wavFile, const juce::String& text)
{
    SampleMetadata info;
    info.path = wavFile.getFullPathName();
    info.title = wavFile.getFileNameWithoutExtension();
    // These defaults stand for a WAV without a usable sidecar: the title comes from the file name
    // and the kind is Imported.
    info.kind = SampleKinds::imported;

    const auto parsed = JsonReader::parse (text);

    // Only a JSON object whose schema member reads as 1 is used; other JSON, unparsable text or
    // another schema keeps all the defaults.
    if (auto* object = parsed.getDynamicObject();
        object != nullptr && JsonReader::toInt (object->getProperty (schemaKey)) == 1)
    {
        // The path member is never read: the pair of files describes itself
        // wherever it has been moved or copied to.
        const auto title = object->getProperty (titleKey).toString();

        // An empty title in the sidecar keeps the file-name title, so the title is never empty.
        if (title.isNotEmpty())
            info.title = title;

        // Unlike the title, these are taken as they are, even when empty; an empty created is
        // filled in below.
        info.kind    = object->getProperty (kindKey).toString();
        info.parent  = object->getProperty (parentKey).toString();
        info.created = object->getProperty (createdKey).toString();
        info.seconds = static_cast<double> (object->getProperty (secondsKey));
        info.sources = object->getProperty (sourcesKey);
    }

    // Without a created time, the WAV's modification time dates the record, so every record has a
    // date to sort by.
    if (info.created.isEmpty())
        info.created = toIsoTime (wavFile.getLastModificationTime());

    // A missing or non-array sources member becomes an empty array, so callers can iterate it
    // without checking its type.
    if (! info.sources.isArray())
        info.sources = juce::Array<juce::var>();

    return info;
}

juce::String catalogUpdateFailure (const juce::String& error)
{
    return "Source metadata saved, but catalog update failed: " + error + ". Use Index existing WAVs to retry.";
}

juce::String writeSampleMetadata (const juce::File& wavFile, SampleMetadata metadata,
                                  std::function<void (const juce::String&)> reportLater)
{
    // The path always follows the file being written, whatever the record carried, so a record
    // copied from another sample still describes this file.
    metadata.path = wavFile.getFullPathName();

    if (metadata.title.isEmpty())
        metadata.title = wavFile.getFileNameWithoutExtension();

    // A new record is dated now, whereas reading falls back to the file's modification time.
    if (metadata.created.isEmpty())
        metadata.created = toIsoTime (juce::Time::getCurrentTime());

    if (! metadata.sources.isArray())
        metadata.sources = juce::Array<juce::var>();

    // If the sidecar cannot be replaced, the catalog is not touched and the message says only the
    // audio was saved.
    if (! replaceFileWithText (sidecarFileFor (wavFile), sidecarText (metadata)))
        return "Audio saved, but source metadata could not be saved.";

    // The sidecar is the authority and is already safe. A row still waiting to be
    // filed again goes behind it, so that the older one never lands last.
    const juce::SharedResourcePointer<PendingCatalogRows> pendingRows;

    // True means the queue already held this sample and now carries this newer record and its
    // reportLater; success is returned without writing the catalog now.
    if (pendingRows->replaceIfWaiting (metadata, reportLater))
        return {};

    // The row goes into the catalog of the WAV's own folder.
    const auto written = writeSampleRow (wavFile.getParentDirectory(), metadata);

    // Another writer holding the lock only delays the row.
    if (written.lockedOut)
    {
        // reportLater moves into the queue, which uses it if the later attempt meets a real error.
        pendingRows->file (metadata, std::move (reportLater));
        return {};
    }

    // A catalog that cannot take the row is reported so that the user can
    // rebuild it from the sidecars.
    return written.error.isEmpty() ? juce::String() : catalogUpdateFailure (written.error);
}

juce::String sidecarText (const SampleMetadata& metadata)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (schemaKey, 1);
    object->setProperty (pathKey, metadata.path);
    object->setProperty (titleKey, metadata.title);
    object->setProperty (kindKey, metadata.kind);
    object->setProperty (parentKey, metadata.parent);
    object->setProperty (createdKey, metadata.created);
    object->setProperty (secondsKey, metadata.seconds);
    object->setProperty (sourcesKey, metadata.sources);
    return toMultiLineJson (juce::var (object.release()));
}
