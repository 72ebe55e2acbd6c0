#pragma once

#include <juce_core/juce_core.h>

/** Every user-facing text that names a part of the operating system: the
    Windows build names its own parts, the Linux build the Linux counterparts.
    Keep such texts here and nowhere else.
*/
struct PlatformTexts
{
    /** The browser engine, as named in messages about it. */
    const char* browserEngine;

    /** The capture step that reaches the platform's audio service, with what it needs. */
    const char* captureActivateStep;

    /** The capture failure when the audio service never answers the activation. */
    const char* captureActivationTimedOut;

    /** The capture failure when the wake-up event for the capture thread cannot be made. */
    const char* captureEventFailed;
};

#if JUCE_WINDOWS
inline constexpr PlatformTexts platformTexts {
    "WebView2",
    "Activate browser audio capture (requires Windows build 20348+)",
    "Windows audio activation timed out",
    "Cannot create Windows event",
};
#else
inline constexpr PlatformTexts platformTexts {
    "WebKitGTK",
    "Activate browser audio capture (requires a PulseAudio or PipeWire sound server)",
    "Sound server activation timed out",
    "Cannot create Linux event",
};
#endif
