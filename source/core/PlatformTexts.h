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

    /** Shown by the browser view until the browser's window covers it. */
    const char* browserStarting;

    /** The browser is set up and its audio can be recorded. */
    const char* browserReady;

    /** The engine could not be started at all. */
    const char* browserStartFailed;

    /** The engine started but ended before it was set up. */
    const char* browserUnavailable;

    /** The engine could not make its browser. */
    const char* browserInitFailed;

    /** The engine was set up but gave no browser window. */
    const char* browserMissing;

    /** The settings window's note on which browser engine is embedded. */
    const char* settingsBrowserNote;

    /** The waveform's tooltip, naming the gesture that places the record cursor.
        Linux window managers take Alt-drags for moving windows (openbox, XFCE,
        GNOME and KDE by default), so there the middle button places it.
    */
    const char* waveformTooltip;

    /** The record button's tooltip, which names the same gesture. */
    const char* recordButtonTooltip;

    /** Ends the selection summary under the waveform. */
    const char* recordCursorHint;

    /** The sound server refused the browser's own output, so takes follow each
        of the browser's streams and may lose their first moments.
    */
    const char* browserOutputRefused;

    /** The browser's own output had become the default output, and the
        previous default was set back.
    */
    const char* browserOutputWasDefault;

    /** The audio service went away during a take (a restarted sound server):
        the take keeps what it recorded until then.
    */
    const char* captureServiceEnded;

    /** The sound server was restarted and the browser's own output is back;
        the page's players lost their streams with the old server.
    */
    const char* browserOutputReopened;
};

#if JUCE_WINDOWS
inline constexpr PlatformTexts platformTexts {
    "WebView2",
    "Activate browser audio capture (requires Windows build 20348+)",
    "Windows audio activation timed out",
    "Cannot create Windows event",
    "Starting Chromium browser...",
    "Chromium ready | isolated browser audio capture",
    "Could not start WebView2. Install Microsoft Edge WebView2 Runtime.",
    "WebView2 runtime unavailable. Install Microsoft Edge WebView2 Runtime.",
    "Could not initialize Chromium browser",
    "WebView2 did not return a browser",
    "Embedded browser: Chromium / Microsoft WebView2",
    "Alt-click to place a recording cursor. Alt-drag selects a new region. Recording inserts at the cursor or selection start.",
    "Alt-click the waveform to place the cursor. Record inserts at the cursor (selection start). Pause makes the audio editable; Resume inserts more at the cursor. Use New blank clip to start fresh.",
    "Alt-click: record cursor",
    // Process loopback records the browser's own audio without an output of its own.
    "",
    "",
    "Windows audio stopped during the take | the take ends there",
    "",
};
#else
inline constexpr PlatformTexts platformTexts {
    "WebKitGTK",
    "Activate browser audio capture (requires a PulseAudio or PipeWire sound server)",
    "Sound server activation timed out",
    "Cannot create Linux event",
    "Starting WebKitGTK browser...",
    "WebKitGTK ready | isolated browser audio capture",
    "Could not start WebKitGTK. Install the korvid browser helper (korvid-browser-host).",
    "WebKitGTK runtime unavailable. Install WebKitGTK 4.1 (libwebkit2gtk-4.1-0).",
    "Could not initialize WebKitGTK browser",
    "WebKitGTK did not return a browser",
    "Embedded browser: WebKitGTK",
    "Middle-click to place a recording cursor. Middle-drag selects a new region. Recording inserts at the cursor or selection start.",
    "Middle-click the waveform to place the cursor. Record inserts at the cursor (selection start). Pause makes the audio editable; Resume inserts more at the cursor. Use New blank clip to start fresh.",
    "Middle-click: record cursor",
    "The sound server refused korvid's browser output | the first moments of sounds may be cut",
    "korvid's browser output had become the default output | the previous default is back",
    "The sound server stopped during the take | the take ends there",
    "The sound server restarted | korvid's browser output is back; play the page's sound again",
};
#endif

/** The library window's texts for finding samples by their sound; the same on
    every platform, kept here with the others so that every text is in one place.
*/
struct LibraryTexts
{
    const char* play;
    const char* stop;
    const char* playOnSelect;
    const char* playOnSelectTip;
    const char* overviewLoading;
    const char* overviewUnreadable;

    // Columns, and what a column shows before the sample is analysed.
    const char* columnTitle;
    const char* columnTempo;
    const char* columnKey;
    const char* columnLoudness;
    const char* columnLength;
    const char* waiting;
    const char* none;

    // Orders beyond the catalog's first two, in the sort box.
    const char* oldestFirst;
    const char* titleZA;
    const char* tempoSlowFirst;
    const char* tempoFastFirst;
    const char* keyUp;
    const char* keyDown;
    const char* quietFirst;
    const char* loudFirst;
    const char* shortFirst;
    const char* longFirst;
    const char* mostLike;

    // Filters by sound.
    const char* minTempoHint;
    const char* maxTempoHint;
    const char* tempoOctaves;
    const char* tempoOctavesTip;
    const char* anyKey;
    const char* compatibleKeys;
    const char* compatibleKeysTip;
    const char* loopsAndOneShots;
    const char* loopsOnly;
    const char* oneShotsOnly;

    // Likeness and corrections.
    const char* moreLikeThis;
    const char* showAll;
    const char* likePrefix;
    const char* correct;
    const char* halveTempo;
    const char* doubleTempo;
    const char* setKey;
    const char* correctedMark;
};

inline constexpr LibraryTexts libraryTexts {
    "Play",
    "Stop",
    "Play on select",
    "Plays each sample as it is selected, at an even loudness. Space plays or stops.",
    "Reading...",
    "Cannot read this file.",

    "Title",
    "Tempo",
    "Key",
    "Loudness",
    "Length",
    "waiting",
    "-",

    "Oldest first",
    "Title Z-A",
    "Tempo, slow first",
    "Tempo, fast first",
    "Key, C to B",
    "Key, B to C",
    "Quiet first",
    "Loud first",
    "Short first",
    "Long first",
    "Most alike first",

    "min BPM",
    "max BPM",
    "x2 / x0.5",
    "Also lists samples at half or double the tempo",
    "Any key",
    "Compatible keys",
    "Also lists the relative key and the neighbours on the circle of fifths",
    "Loops and one-shots",
    "Loops",
    "One-shots",

    "More like this",
    "Show all",
    "Like: ",
    "Correct...",
    "Halve tempo",
    "Double tempo",
    "Set key",
    " (corrected by hand)",
};
