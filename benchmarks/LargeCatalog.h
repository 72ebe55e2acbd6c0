#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace benchmark_support
{
    constexpr int largeCatalogRows = 100000;

    /** A source list of one page, as the processor records it. */
    juce::var sourcesFor (const juce::String& url, int i);

    /** A folder whose catalog holds 100,000 rows, made once per run. Nine rows
        in ten come from "media.example.org", which is the text that most rows
        match; one title holds "needle".
    */
    const juce::File& largeCatalog();
}

namespace benchmark_support
{
    /** The texts of the search grid, each with a short label: texts matching 1,
        10, a thousandth and half of the rows, texts of one and two characters,
        wildcard characters beside decoys, an upper-case accented text beside
        lower-case decoys, an emoji, a text that matches nothing, the empty text
        and one common letter.
    */
    const std::vector<std::pair<juce::String, juce::String>>& gridTexts();

    /** A folder whose catalog holds rows (100,000 or 1,000,000) with the grid's
        texts planted in them, made once with bulk SQL and kept in /tmp between
        runs. An older catalog is laid out as korvid 1.0.1 made it and is never
        opened by this version: copy it before use (copyCatalog).
    */
    juce::File gridCatalog (int rows, bool older);

    /** A copy of the older grid catalog as this version leaves it once its text
        index is built in the background, made once and kept in /tmp: the text
        index complete, the sort indexes as korvid 1.0.1 made them.
    */
    juce::File upgradedGridCatalog (int rows);

    /** Copies the catalog of one folder into another, replacing what is there. */
    void copyCatalog (const juce::File& from, const juce::File& to);

    /** The size in bytes of a folder's catalog file, after a checkpoint. */
    juce::int64 catalogBytes (const juce::File& folder);
}

namespace benchmark_support
{
    /** Enters one row as korvid 1.0.1 did: a connection of its own, its schema,
        INSERT OR REPLACE. Returns the database's message on failure.
    */
    juce::String upsertAsOlderVersion (const juce::File& folder, const juce::String& path, const juce::String& sources);

    /** Indexes the WAV files of a folder as korvid 1.0.1 did: its schema, each
        sidecar read and its row entered with INSERT OR REPLACE, 100 rows a
        transaction. Returns the number of rows entered, or -1 on failure.
    */
    int indexAsOlderVersion (const juce::File& folder);
}
