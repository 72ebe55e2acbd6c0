// A browser view on a Wayland session: a real compositor (weston, headless)
// serves the session's Wayland socket, and the environment asks GTK for it.
// The view must still embed its page in the editor's X11 window and play.

#include "support/BrowserTestSupport.h"
#include "support/CaptureTestProcesses.h"
#include "support/Eventually.h"
#include "support/LocalWebServer.h"
#include "support/TestFiles.h"

#include "browser/HelperProcessEngine.h"
#include "capture/BrowserCapture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace testing_support;

namespace
{
    /** A headless weston on a socket of its own, named in WAYLAND_DISPLAY
        (with GDK_BACKEND asking for Wayland) while the object lives.
    */
    class WaylandSession
    {
    public:
        WaylandSession()
        {
            ::chmod (runtime.get().getFullPathName().toRawUTF8(), 0700);
            compositor = std::make_unique<SpawnedProcess> (std::vector<std::string> {
                "env", "XDG_RUNTIME_DIR=" + runtime.get().getFullPathName().toStdString(),
                "weston", "--backend=headless-backend.so", "--socket=korvid-wayland", "--idle-time=0",
                "--log=" + runtime.file ("weston.log").getFullPathName().toStdString() });

            if (eventually ([this] { return socket().exists(); }, 20))
            {
                setenv ("WAYLAND_DISPLAY", socket().getFullPathName().toRawUTF8(), 1);
                setenv ("GDK_BACKEND", "wayland", 1);
            }
        }

        ~WaylandSession()
        {
            unsetenv ("WAYLAND_DISPLAY");
            unsetenv ("GDK_BACKEND");
        }

        juce::File socket() const  { return runtime.file ("korvid-wayland"); }

    private:
        TempFolder runtime;
        std::unique_ptr<SpawnedProcess> compositor;
    };

    /** The colour of the screen at a point, from a screenshot kept in the build folder. */
    juce::Colour screenColourAt (juce::Point<int> point, const juce::Rectangle<int>& area, const juce::String& name)
    {
        const auto png = juce::File (KORVID_BUILD_DIR).getChildFile ("screenshots").getChildFile (name + ".png");
        png.getParentDirectory().createDirectory();
        const auto crop = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                        + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY());
        juce::ChildProcess import;

        if (! import.start (juce::StringArray { "import", "-window", "root", "-crop", crop, png.getFullPathName() }))
            return {};

        import.waitForProcessToFinish (20000);
        const auto image = juce::ImageFileFormat::loadFrom (png);
        return image.isValid() ? image.getPixelAt (point.x - area.getX(), point.y - area.getY()) : juce::Colour();
    }
}

TEST (WaylandSession, TheBrowserEmbedsInTheX11WindowAndPlays)
{
    WaylandSession session;
    ASSERT_TRUE (session.socket().exists()) << "weston did not start";

    TempFolder folder;
    LocalWebServer server;
    server.respond ("/tone.wav", { 200, "audio/wav", makeToneWav (1000.0, 20.0), {} });
    server.page ("/player.html", "<!doctype html><title>Waiting</title><body style=\"margin:0;background:#00c000\">"
                                 "<audio src=\"/tone.wav\" autoplay onplaying=\"document.title = 'Playing'\"></audio>");

    BrowserView view ("wayland", std::make_unique<HelperProcessEngine>(), folder.get());
    view.navigate (server.url ("/player.html"));
    BrowserWindow window (view, 320, 200);

    ASSERT_TRUE (runUntil ([&] { return view.getDocumentTitle() == "Playing"; }, 30000))
        << "the helper did not embed its page (did it pick GTK's Wayland backend?)";
    EXPECT_TRUE (view.isReady());

    // The page is shown inside the editor's window.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    const auto area = window.get().getScreenBounds();
    EXPECT_EQ (screenColourAt (area.getCentre(), area, "wayland-session-embedded"), juce::Colour (0xff00c000));

    // And its sound is the view's own to record.
    BrowserCapture capture;
    ASSERT_TRUE (capture.start (view.getBrowserProcessId(), folder.file ("Take.wav"), 24000));
    ASSERT_TRUE (runUntil ([&] { return ! capture.isRunning(); }, 30000));
    const auto result = capture.takeResult().value_or (CaptureResult {});
    EXPECT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_FALSE (result.silent);
}
