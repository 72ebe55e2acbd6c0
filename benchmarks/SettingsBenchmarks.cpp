#include "settings/AddressRules.h"
#include "settings/AppSettings.h"

#include <benchmark/benchmark.h>

namespace
{
    // A settings file with a full list of shortcuts, in a folder of its own
    // that the benchmark removes again.
    struct FullSettings
    {
        FullSettings()
        {
            for (int i = 0; i < AppSettings::maxShortcuts; ++i)
                store.addShortcut ("Shortcut " + juce::String (i), "https://site" + juce::String (i) + ".example/page");
        }

        ~FullSettings()     { folder.deleteRecursively(); }

        juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("korvid-bench-" + juce::Uuid().toString()) };
        AppSettings store { folder.getChildFile ("settings.json") };
    };
}

// A fresh read and validation of a file with 100 shortcuts: what every menu,
// Home and address-bar search costs.
static void BM_SnapshotOfAHundredShortcuts (benchmark::State& state)
{
    FullSettings settings;

    for (auto _ : state)
        benchmark::DoNotOptimize (settings.store.snapshot());
}
BENCHMARK (BM_SnapshotOfAHundredShortcuts)->Unit (benchmark::kMicrosecond);

// One locked change: read, validate, back up, write a temporary file, replace.
static void BM_ChangeOfAHundredShortcuts (benchmark::State& state)
{
    FullSettings settings;
    int height = 100;

    for (auto _ : state)
        settings.store.setBrowserHeight (100 + (height++ % 900));
}
BENCHMARK (BM_ChangeOfAHundredShortcuts)->Unit (benchmark::kMicrosecond);

static void BM_AddressBarSearchText (benchmark::State& state)
{
    const auto text = juce::String::fromUTF8 ("caf\xc3\xa9 (live) + drum break 1990s");

    for (auto _ : state)
        benchmark::DoNotOptimize (addressBarToUrl (text, "duckduckgo"));
}
BENCHMARK (BM_AddressBarSearchText);
