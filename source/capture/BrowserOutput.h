#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** The browser's own sound output: a sink of the sound server that only this
    instance's browser plays into. A take records that sink's monitor, so it
    holds every stream of the browser from its first frame, and the user hears
    the sink through a loopback to the default output.

    An output that could not be made leaves the browser playing where it
    always would, and the capture then follows each of its streams instead.

    Used on the message thread; destroying an open output removes it from the
    sound server.
*/
class BrowserOutput
{
public:
    virtual ~BrowserOutput() = default;

    /** Makes the output for one instance, after removing the outputs that
        instances whose process has ended left behind. False when the sound
        server cannot be reached or refuses; nothing is left behind then.
    */
    virtual bool open (const juce::String& instanceId) = 0;

    /** The sink that the browser's processes play into (their PULSE_SINK);
        empty while the output is not open.
    */
    virtual juce::String sinkName() const = 0;

    /** True once after the output had become the default output of the sound
        server (a server set to switch to every new output does that) and the
        previous default was set back.
    */
    virtual bool takeDefaultRestored() = 0;

    /** True once after the sound server had ended (restarted by the user) and
        the output was made again under the same name once it came back.
    */
    virtual bool takeReopened() = 0;
};

/** Makes the output of one browser view; the processor makes one per view. */
using BrowserOutputFactory = std::function<std::unique_ptr<BrowserOutput>()>;

/** The output of the sound server this build talks to. */
std::unique_ptr<BrowserOutput> createPlatformBrowserOutput();
