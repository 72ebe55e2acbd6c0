// settings.json as any program or person may have left it. A file the store
// accepts is rewritten by a change; what it rewrote must read back to the
// same settings and rewrite to the same bytes. Most inputs are refused, and
// those are checked in memory: only an accepted one goes through the file, the
// lock and the backup, as every change does.
#include "settings/AppSettings.h"
#include "FuzzSupport.h"

namespace
{
    juce::String describe (const AppSettings::Snapshot& s)
    {
        auto text = s.homepage + "|" + s.searchProvider + "|" + s.recordingsFolder + "|"
                  + juce::String (static_cast<int> (s.restoreLastPage)) + "|" + juce::String (s.browserHeight) + "|" + s.message;

        for (const auto& b : s.bookmarks)
            text << "\n" << b.id << "|" << b.title << "|" << b.url;

        return text;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static const auto file = fuzz_support::scratchFolder().getChildFile ("settings.json");
    static const AppSettings store (file);

    juce::var document;

    if (static_cast<juce::int64> (size) > AppSettings::maxFileBytes
        || AppSettings::parseDocument (fuzz_support::loadedText (data, size), document).failed())
        return 0;

    fuzz_support::writeInput (file, data, size);
    const auto before = store.snapshot();
    fuzz_support::require (before.message.isEmpty(), "a file accepted in memory is accepted", before.message);

    fuzz_support::require (store.setBrowserHeight (before.browserHeight).wasOk(), "an accepted file takes a change");
    const auto firstText = file.loadFileAsString();
    const auto after = store.snapshot();
    fuzz_support::require (describe (before) == describe (after), "a rewritten file keeps its settings",
                           describe (before) + "\n---\n" + describe (after));

    fuzz_support::require (store.setBrowserHeight (after.browserHeight).wasOk(), "a rewritten file takes a change");
    fuzz_support::require (file.loadFileAsString() == firstText, "rewriting is stable");
    return 0;
}
