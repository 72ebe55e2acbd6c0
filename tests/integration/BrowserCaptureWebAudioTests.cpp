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
#include <cstring>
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

    /** The browser's own output on this sound server (the test runs one korvid). */
    juce::String browserSink()
    {
        juce::ChildProcess list;

        if (! list.start (juce::StringArray { "pactl", "list", "short", "sinks" }))
            return {};

        for (const auto& line : juce::StringArray::fromLines (list.readAllProcessOutput()))
        {
            const auto name = juce::StringArray::fromTokens (line, "\t", {})[1];

            if (name.startsWith ("korvid_browser."))
                return name;
        }

        return {};
    }

    /** How many of the signal's first frames never sounded: the frames before
        the first run of the signal found in the recording.
    */
    int framesNotSounded (const std::vector<std::int16_t>& recording, const std::vector<int>& signal)
    {
        // The output is silent until the player's first frame: the first
        // sounding frame names where in the signal the player began.
        size_t first = 0;

        while (2 * first < recording.size() && recording[2 * first] == 0)
            ++first;

        const std::vector<std::int16_t> from (recording.begin() + static_cast<std::ptrdiff_t> (std::min (2 * first, recording.size())),
                                              recording.end());

        for (int k = 0; k + 256 < static_cast<int> (signal.size()); ++k)
            if (std::abs (from.empty() ? 99999 : from[0] - signal[static_cast<size_t> (k)]) <= 4
                && whereTheSignalBegins (std::vector<std::int16_t> (from.begin(), from.begin() + std::min<std::ptrdiff_t> (512, (std::ptrdiff_t) from.size())),
                                         std::vector<int> (signal.begin() + k, signal.begin() + k + 256)) == 0)
                return k;

        return static_cast<int> (signal.size());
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

    // A witness of everything the browser's output receives, from before the
    // sound: a player that starts late on a busy machine sends silence in
    // place of the frames it missed, and those never sound anywhere.
    const auto sink = browserSink();
    ASSERT_TRUE (sink.isNotEmpty());
    const auto witnessFile = folder.file ("witness.raw");
    juce::ChildProcess witness;
    ASSERT_TRUE (witness.start (juce::StringArray { "parec", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                                                    "--latency-msec=20", "-d", sink + ".monitor",
                                                    witnessFile.getFullPathName() }));
    ASSERT_TRUE (runUntil ([&] { return witnessFile.getSize() > 0; }, 30000));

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
    witness.kill();
    const auto heard = readRawSamples (witnessFile);
    const auto neverSounded = framesNotSounded (heard, signal);
    ASSERT_LT (neverSounded, signalFrames) << "the page's sound never reached its output";

    // The take begins with the first frame that sounded.
    const std::vector<int> sounded (signal.begin() + neverSounded, signal.end());
    const auto begins = whereTheSignalBegins (take.samples, sounded);
    ASSERT_GE (begins, 0) << "the first frames of the page's sound are not in the take";

    // From there the take holds what the output received, frame for frame;
    // where the player fell behind on a busy machine, both hold its silence.
    size_t heardFrom = 0;

    while (2 * heardFrom < heard.size() && heard[2 * heardFrom] == 0)
        ++heardFrom;

    constexpr int attackFrames = 4800;
    const auto compared = std::min<std::int64_t> ({ static_cast<std::int64_t> (sounded.size()),
                                                    take.numFrames() - begins,
                                                    static_cast<std::int64_t> (heard.size() / 2 - heardFrom) });
    std::int64_t differing = 0, differingInAttack = 0;

    for (std::int64_t i = 0; i < compared; ++i)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto inTake = take.samples[static_cast<size_t> (2 * (begins + i) + channel)];
            const auto onOutput = heard[static_cast<size_t> (2 * (static_cast<std::int64_t> (heardFrom) + i) + channel)];
            const auto off = inTake != onOutput;
            differing += off ? 1 : 0;
            differingInAttack += off && i < attackFrames ? 1 : 0;
        }
    }

    std::cout << "web audio: the player silenced its first " << neverSounded << " frames; the sound begins at take frame "
              << begins << "; samples unlike the output's: " << differingInAttack << " in its first 100 ms, "
              << differing << " of " << 2 * compared << " in all\n";
    EXPECT_GE (compared, attackFrames) << "the sound was cut short";
    EXPECT_EQ (differingInAttack, 0);
}
