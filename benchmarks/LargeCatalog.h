#pragma once

#include <juce_core/juce_core.h>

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
