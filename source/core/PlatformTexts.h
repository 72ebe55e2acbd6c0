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
};

#if JUCE_WINDOWS
inline constexpr PlatformTexts platformTexts {
    "WebView2",
};
#else
inline constexpr PlatformTexts platformTexts {
    "WebKitGTK",
};
#endif
