#pragma once

#include "core/TextFiles.h"

#include <juce_core/juce_core.h>

#include <functional>

/** The record of one WAV file that korvid wrote or read: where its audio came
    from and what it is. It lives in a JSON sidecar beside the WAV file and in
    the folder's catalog row.
*/
struct SampleMetadata
{
    juce::String path;      // full path of the WAV file
    juce::String title;     // never empty after reading or writing
    juce::String kind;      // "Recording", "Edit", "Export", "Selection export" or "Imported"
    juce::String parent;    // the sample this one was made from, if any
    juce::String created;   // ISO 8601 local time
    double seconds = 0.0;
    juce::var sources;      // an array of { url, title, capturedAt } objects, passed through as is
};

namespace SampleKinds
{
    inline const char* const recording       = "Recording";
    inline const char* const edit            = "Edit";
    inline const char* const exportWhole     = "Export";
    inline const char* const selectionExport = "Selection export";
    inline const char* const imported        = "Imported";
}

/** The sidecar of Take.wav is Take.wav.kv.json, in the same folder. */
juce::File sidecarFileFor (const juce::File& wavFile);

/** Reads the sidecar of a WAV file. Never fails: a missing, oversized, unreadable
    or foreign sidecar gives the defaults for a file that has none.
*/
SampleMetadata readSampleMetadata (const juce::File& wavFile);

/** What readSampleMetadata makes of the WAV file's sidecar when it holds
    `text`; an empty text stands for a missing or oversized sidecar.
*/
SampleMetadata sampleMetadataFromText (const juce::File& wavFile, const juce::String& text);

/** Writes the sidecar of a WAV file in one step and enters the file into its
    folder's catalog. Returns an empty text on success, else the message for the
    status line.

    A catalog that another writer keeps locked for longer than the busy timeout
    is not a failure: the row is filed again in the background (PendingCatalogRows)
    and reportLater, when set, is told if it then meets a real error.
*/
juce::String writeSampleMetadata (const juce::File& wavFile, SampleMetadata metadata,
                                  std::function<void (const juce::String&)> reportLater = {});

/** The status line's message for a row the catalog did not take. */
juce::String catalogUpdateFailure (const juce::String& error);

/** The sidecar's text for a record as written (every field already filled). */
juce::String sidecarText (const SampleMetadata& metadata);

/** Local time in ISO 8601 with milliseconds and the UTC offset. */
juce::String toIsoTime (juce::Time time);
