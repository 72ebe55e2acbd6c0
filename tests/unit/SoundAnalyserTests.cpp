/*
 * Checks the sound analyser end to end: synthetic audio is written to a temporary WAV file, passed
 * through SoundAnalyser::analyseFile, and the resulting fields and JSON are compared with what the
 * sound was built to contain. A drum loop must yield tempo, loudness and likeness data. A
 * sustained chord must come back as a one-shot with no tempo. Unreadable input must fail with a
 * prefixed error message. A cancel callback that returns true must end analysis with no result.
 */
#include "analysis/LikenessFeatures.h"
#include "analysis/SoundAnalyser.h"
#include "support/SyntheticSounds.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using testing_support::TempFolder;

namespace
{
    // Writes the buffer as a WAV at the synthetic rate. When more channels are asked for than the
    // buffer holds, the extra channels repeat the buffer's last channel, so a mono buffer written
    // with channels = 2 gives identical left and right.
    void writeBuffer (const juce::File& file, const juce::AudioBuffer<float>& audio, int channels)
    {
        testing_support::writeWav (file, synthetic::rate, channels, audio.getNumSamples(),
                                   [&audio] (int channel, juce::int64 frame)
                                   {
                                       return audio.getSample (std::min (channel, audio.getNumChannels() - 1), static_cast<int> (frame));
                                   });
    }
}

// A loop file read from disk gets every part of the analysis.
TEST (SoundAnalyser, AnalysesALoopFileCompletely)
{
    TempFolder folder;
    const auto file = folder.file ("loop.wav");
    // Four bars at 120 BPM. The seconds check expects 8.0, which matches four bars of four beats
    // at 0.5 s per beat.
    writeBuffer (file, synthetic::drumLoop (120.0, synthetic::framesForBars (120.0, 4)), 2);

    juce::String error;
    const auto analysis = SoundAnalyser::analyseFile (file, error);
    ASSERT_TRUE (analysis.has_value()) << error;
    EXPECT_NEAR (analysis->seconds, 8.0, 1.0e-6);
    EXPECT_FALSE (analysis->isOneShot);
    ASSERT_TRUE (analysis->bpm.has_value());
    EXPECT_NEAR (*analysis->bpm, 120.0, 0.01);
    // These are dereferenced without a check, so the test relies on them being set whenever bpm is
    // set.
    EXPECT_NEAR (*analysis->halfBpm(), 60.0, 0.01);
    EXPECT_NEAR (*analysis->doubleBpm(), 240.0, 0.01);
    EXPECT_GT (analysis->bpmConfidence, 0.5);
    ASSERT_TRUE (analysis->integratedLufs.has_value());
    ASSERT_TRUE (analysis->truePeakDbtp.has_value());
    EXPECT_EQ (analysis->likeness.size(), static_cast<size_t> (LikenessFeatures::size));

    const auto json = analysis->toJson();

    // Every listed key must be present, optional ones included. The one-shot test below shows that
    // an absent bpm reads back as void.
    for (const auto* key : { "analyserVersion", "seconds", "oneShot", "bpm", "bpmConfidence", "bpmHalf", "bpmDouble", "key",
                             "keyTonic", "keyMode", "keyConfidence", "tuningCents", "integratedLufs", "loudnessRangeLu",
                             "truePeakDbtp", "likeness" })
        EXPECT_TRUE (json.hasProperty (key)) << key;
}

TEST (SoundAnalyser, AnalysesAOneShotWithoutTempo)
{
    TempFolder folder;
    const auto file = folder.file ("pad.wav");
    writeBuffer (file, synthetic::chordProgression (9, true, 1.5), 1);

    juce::String error;
    const auto analysis = SoundAnalyser::analyseFile (file, error);
    ASSERT_TRUE (analysis.has_value()) << error;
    EXPECT_TRUE (analysis->isOneShot);
    EXPECT_FALSE (analysis->bpm.has_value());
    // A missing tempo must appear in the JSON as a void property rather than as a number.
    EXPECT_TRUE (analysis->toJson()["bpm"].isVoid());
    EXPECT_EQ (analysis->keyName(), "Am");
}

TEST (SoundAnalyser, ReportsFilesItCannotRead)
{
    TempFolder folder;
    juce::String error;
    // A missing file and a file of non-audio bytes must each fail with its own message prefix. The
    // same error string is reused, so the second check sees the newer message.
    EXPECT_FALSE (SoundAnalyser::analyseFile (folder.file ("missing.wav"), error).has_value());
    EXPECT_TRUE (error.startsWith ("File not found: ")) << error;

    const auto text = folder.file ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    EXPECT_FALSE (SoundAnalyser::analyseFile (text, error).has_value());
    EXPECT_TRUE (error.startsWith ("Cannot read audio from ")) << error;
}

TEST (SoundAnalyser, StopsWhenAsked)
{
    const auto audio = synthetic::drumLoop (100.0, synthetic::framesForBars (100.0, 2));
    // The cancel callback returns true at once, so analyse must give up and return an empty
    // optional rather than a partial analysis.
    EXPECT_FALSE (SoundAnalyser::analyse (audio, synthetic::rate, [] { return true; }).has_value());
}
