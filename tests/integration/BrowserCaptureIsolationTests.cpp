// Two browser views play two tones; the processor's take of one view records
// its tone and none of the other's, also after its editor window has closed,
// and is named after the title of the playing media.

#include "support/BrowserTestSupport.h"
#include "support/LocalWebServer.h"
#include "support/TestFiles.h"

#include "browser/HelperProcessEngine.h"
#include "plugin/KorvidProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    /** Power of one frequency in a signal (Goertzel), normalised by length. */
    double powerAt (const float* samples, int count, double frequency, double sampleRate)
    {
        const auto coefficient = 2.0 * std::cos (juce::MathConstants<double>::twoPi * frequency / sampleRate);
        double previous = 0.0, beforePrevious = 0.0;

        for (int i = 0; i < count; ++i)
        {
            const auto current = samples[i] + coefficient * previous - beforePrevious;
            beforePrevious = previous;
            previous = current;
        }

        const auto power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
        return power / ((double) count * count);
    }

    struct PlayingView
    {
        PlayingView (const juce::String& name, const juce::File& root)
            : view (name, std::make_unique<HelperProcessEngine>(), root)
        {
        }

        void open (const juce::String& address)
        {
            view.navigate (address);
            window = std::make_unique<BrowserWindow> (view, 320, 200);
        }

        BrowserView view;
        std::unique_ptr<BrowserWindow> window;
    };
}

TEST (BrowserCaptureIsolation, ARecordingOfOneClosedViewHoldsItsToneAndNotTheOther)
{
    TempFolder folder;
    LocalWebServer server;
    server.respond ("/a.wav", { 200, "audio/wav", makeToneWav (1000.0, 20.0), {} });
    server.respond ("/b.wav", { 200, "audio/wav", makeToneWav (440.0, 20.0), {} });

    const auto player = [] (const juce::String& title, const juce::String& source)
    {
        return "<!doctype html><title>Waiting</title><audio title=\"" + title + "\" src=\"" + source
             + "\" autoplay onplaying=\"document.title = 'Playing'\"></audio>";
    };

    server.page ("/a.html", player ("Tone A", "/a.wav"));
    server.page ("/b.html", player ("Tone B", "/b.wav"));

    // View A is the processor's own; view B belongs to another instance.
    KorvidProcessor processor { AppSettings (folder.file ("vorquist/korvid/settings.json")) };
    const auto samples = folder.file ("samples");
    processor.setSampleFolder (samples.getFullPathName());

    auto& a = processor.getOrCreateBrowserView();
    PlayingView b ("b", folder.get());
    a.navigate (server.url ("/a.html"));
    auto aWindow = std::make_unique<BrowserWindow> (a, 320, 200);
    b.open (server.url ("/b.html"));

    ASSERT_TRUE (runUntil ([&] { return a.getDocumentTitle() == "Playing" && b.view.getDocumentTitle() == "Playing"; }, 30000));

    juce::String title;
    a.requestMediaTitle ([&] (const juce::String& t) { title = t; });
    ASSERT_TRUE (runUntil ([&] { return title.isNotEmpty(); }));
    EXPECT_EQ (title, "Tone A");

    // The editor closes: the view leaves its window and its page plays on.
    // (A short looped clip would not do: WebKit throttles a hidden page's
    // timers, and the restarts of the loop fall behind.)
    aWindow.reset();

    ASSERT_TRUE (processor.startRecording (a.getBrowserProcessId(), true, title));
    ASSERT_TRUE (runUntil ([&] { return processor.getCapture().framesWritten() >= 96000; }, 30000))
        << processor.getCapture().statusText();
    processor.stopRecording();
    ASSERT_TRUE (runUntil ([&] { return ! processor.getCapture().isRunning(); }, 30000));
    processor.timerCallback();

    const juce::File take (processor.getSamplePath());
    EXPECT_EQ (take.getParentDirectory(), samples);
    EXPECT_TRUE (take.getFileName().startsWith ("Tone A_")) << take.getFileName();

    const auto& clip = processor.getClip();
    ASSERT_NE (clip.buffer, nullptr) << processor.getStatusText();
    const auto& audio = *clip.buffer;

    // Skip the start, where the stream may still be settling.
    const auto start = audio.getNumSamples() / 4;
    const auto count = audio.getNumSamples() - start;
    ASSERT_GT (count, 24000);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* samplesOfChannel = audio.getReadPointer (channel, start);
        const auto own = powerAt (samplesOfChannel, count, 1000.0, 48000.0);
        const auto other = powerAt (samplesOfChannel, count, 440.0, 48000.0);
        auto meanSquare = 0.0;

        for (int i = 0; i < count; ++i)
            meanSquare += (double) samplesOfChannel[i] * samplesOfChannel[i] / count;

        // A pure tone puts half of its mean square at its own frequency.
        EXPECT_GT (meanSquare, 1.0e-5) << "the take is silent";
        EXPECT_GT (own / meanSquare, 0.4) << "the take is not the view's own tone";
        EXPECT_LT (other, own * 1.0e-4) << "the other view's tone leaked in";
    }
}
