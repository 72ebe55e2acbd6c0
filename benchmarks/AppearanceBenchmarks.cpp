#include "appearance/Appearance.h"
#include "appearance/FileStamp.h"

#include <benchmark/benchmark.h>

namespace
{
    /** A settings folder of its own with an appearance file and, if asked, pictures. */
    struct AppearanceFolder
    {
        explicit AppearanceFolder (bool withPictures)
        {
            folder.createDirectory();
            juce::String images;

            if (withPictures)
            {
                juce::Image picture (juce::Image::RGB, 64, 32, true, juce::SoftwareImageType());
                juce::PNGImageFormat png;

                for (auto* name : { "bg.png", "logo.png", "play.png", "record.png" })
                {
                    juce::FileOutputStream out (folder.getChildFile (name));
                    out.setPosition (0);
                    out.truncate();
                    png.writeImageToStream (picture, out);
                }

                images = R"(, "images": {"background": "bg.png", "logo": "logo.png",
                                         "buttons": {"play": "play.png", "record": "record.png"}})";
            }

            file().replaceWithText (R"({"colors": {"accent": "#102030"})" + images + "}");
        }

        ~AppearanceFolder()  { folder.deleteRecursively(); }

        juce::File file() const  { return folder.getChildFile ("appearance.json"); }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("korvid-bench", {}, false);
    };
}

// What the editor pays every eighth tick while nobody edits the file.
static void appearanceReloadUnchanged (benchmark::State& state)
{
    AppearanceFolder setup (state.range (0) != 0);
    Appearance appearance (setup.file());

    for (auto _ : state)
        benchmark::DoNotOptimize (appearance.reload());

    state.SetLabel (state.range (0) != 0 ? "file and 4 pictures" : "file, no pictures");
}
BENCHMARK (appearanceReloadUnchanged)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// For comparison: a reload that must read, parse and validate the document again.
static void appearanceReloadChangedDocument (benchmark::State& state)
{
    AppearanceFolder setup (false);
    Appearance appearance (setup.file());
    auto stamp = setup.file().getLastModificationTime().toMilliseconds();

    for (auto _ : state)
    {
        state.PauseTiming();
        setup.file().setLastModificationTime (juce::Time (stamp += 1000));
        state.ResumeTiming();
        benchmark::DoNotOptimize (appearance.reload());
    }
}
BENCHMARK (appearanceReloadChangedDocument)->Unit (benchmark::kMicrosecond);

// The unit the figures above are made of: one status read of the appearance file.
static void appearanceFileStampRead (benchmark::State& state)
{
    AppearanceFolder setup (false);
    const auto file = setup.file();

    for (auto _ : state)
        benchmark::DoNotOptimize (FileStamp::of (file));
}
BENCHMARK (appearanceFileStampRead)->Unit (benchmark::kMicrosecond);
