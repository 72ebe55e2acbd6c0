// The real browser plays into its own output: a page that starts its sound
// after RECORD (through Web Audio, as games and sample sites do) gives a take
// that holds that sound from its first frame.

#include "support/BrowserTestSupport.h"
#include "support/CaptureTestFiles.h"
#include "support/CaptureTestProcesses.h"
#include "support/LocalWebServer.h"
#include "support/TestFiles.h"

#include "plugin/KorvidProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using namespace testing_support;

namespace
{
    constexpr int signalFrames = 24000;

    /** The page's signal: the same generator as the page's script, in 16-bit
        steps at half of full scale, so any lost frame shows.
    */
    std::vector<int> pageSignal()
    {
        std::vector<int> values (signalFrames);
        std::uint32_t x = 12345;

        for (auto& v : values)
        {
            x = (x * 1103515245u + 12345u) & 0x7fffffffu;
            v = static_cast<int> ((x >> 8) & 0xffff) / 2 - 16384;
        }

        return values;
    }

    const char* const pageScript = R"(
        const frames = 24000;
        function values() {
            const out = new Float32Array(frames);
            let x = 12345;
            for (let i = 0; i < frames; ++i) {
                x = Number((BigInt(x) * 1103515245n + 12345n) & 0x7fffffffn);
                out[i] = (Math.floor(((x >> 8) & 0xffff) / 2) - 16384) / 32768;
            }
            return out;
        }
        function play() {
            const context = new AudioContext({ sampleRate: 48000 });
            const buffer = context.createBuffer(2, frames, 48000);
            const v = values();
            buffer.copyToChannel(v, 0);
            buffer.copyToChannel(v, 1);
            const source = context.createBufferSource();
            source.buffer = buffer;
            source.connect(context.destination);
            source.onended = () => { document.title = 'Played'; };
            source.start();
            document.title = 'Playing';
        }
        async function waitForGo() {
            try {
                const answer = await (await fetch('/go', { cache: 'no-store' })).text();
                if (answer === 'go') { play(); return; }
            } catch (e) {}
            setTimeout(waitForGo, 30);
        }
        document.title = 'Armed';
        waitForGo();
    )";

    /** The first frame of the take from which the left channel follows the
        signal's first frames (within the rounding of the page's float samples);
        -1 when the signal's beginning is nowhere in the take.
    */
    std::int64_t whereTheSignalBegins (const std::vector<std::int16_t>& take, const std::vector<int>& signal)
    {
        constexpr int run = 256, tolerance = 4;
        const auto frames = static_cast<std::int64_t> (take.size() / 2);

        for (std::int64_t start = 0; start + run <= frames; ++start)
        {
            auto matches = true;

            for (int i = 0; i < run && matches; ++i)
                matches = std::abs (take[static_cast<size_t> (2 * (start + i))] - signal[static_cast<size_t> (i)]) <= tolerance;

            if (matches)
                return start;
        }

        return -1;
    }
}

TEST (BrowserCaptureWebAudio, ASoundStartedAfterRecordIsCompleteFromItsFirstFrame)
{
    ASSERT_GE (countPlaybackStreams(), 0) << "run under scripts/with-services.sh";
    TempFolder folder;
    LocalWebServer server;
    server.page ("/sound.html", juce::String ("<!doctype html><title>Loading</title><script>") + pageScript + "</script>");
    server.page ("/go", "wait");

    KorvidProcessor processor { AppSettings (folder.file ("vorquist/korvid/settings.json")) };
    processor.setSampleFolder (folder.file ("samples").getFullPathName());
    auto& view = processor.getOrCreateBrowserView();
    view.navigate (server.url ("/sound.html"));
    BrowserWindow window (view, 320, 200);

    ASSERT_TRUE (runUntil ([&] { return view.getDocumentTitle() == "Armed"; }, 30000)) << view.getDocumentTitle();
    ASSERT_TRUE (processor.startRecording (view.getBrowserProcessId(), true, "Web Audio"));
    ASSERT_TRUE (runUntil ([&] { return processor.getCapture().isRecording(); }, 30000)) << processor.getCapture().statusText();

    // RECORD has been pressed: now the page starts its sound.
    server.page ("/go", "go");
    ASSERT_TRUE (runUntil ([&] { return view.getDocumentTitle() == "Played"; }, 30000)) << view.getDocumentTitle();
    const auto target = processor.getCapture().framesWritten() + 24000;
    ASSERT_TRUE (runUntil ([&] { return processor.getCapture().framesWritten() >= target; }, 30000));

    processor.stopRecording();
    ASSERT_TRUE (runUntil ([&] { return ! processor.getCapture().isRunning(); }, 30000));
    processor.timerCallback();

    const auto take = readCaptureFile (juce::File (processor.getSamplePath()));
    ASSERT_GE (take.numFrames(), signalFrames) << processor.getStatusText();

    const auto signal = pageSignal();
    const auto begins = whereTheSignalBegins (take.samples, signal);
    ASSERT_GE (begins, 0) << "the first frames of the page's sound are not in the take";

    // The attack: its first 100 ms, whole. (Further on, the browser's own
    // player may fall behind on a busy machine, which is not the take's doing.)
    constexpr int attackFrames = 4800;
    std::int64_t differing = 0, differingInAttack = 0;

    for (int i = 0; i < signalFrames && begins + i < take.numFrames(); ++i)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto off = std::abs (take.samples[static_cast<size_t> (2 * (begins + i) + channel)] - signal[static_cast<size_t> (i)]) > 4;
            differing += off ? 1 : 0;
            differingInAttack += off && i < attackFrames ? 1 : 0;
        }
    }

    std::cout << "web audio: the sound begins at take frame " << begins << "; samples off by more than 4 steps: "
              << differingInAttack << " in its first 100 ms, " << differing << " of " << 2 * signalFrames << " in all\n";
    EXPECT_GE (take.numFrames() - begins, signalFrames) << "the sound was cut short";
    EXPECT_EQ (differingInAttack, 0);
}
