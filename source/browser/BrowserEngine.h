#pragma once

#include "browser/BrowserProtocol.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The browser engine behind a BrowserView: a program of its own that shows
    pages in a native window and speaks the line protocol of BrowserProtocol.h.
    The view keeps every decision; an engine only carries messages, so a
    scripted stand-in can take its place to produce failures that the real
    engine cannot.
*/
class BrowserEngine
{
public:
    virtual ~BrowserEngine() = default;

    /** Starts the engine with its data in the profile folder and its cache in
        the cache folder. Fails with a sentence when it cannot be started at
        all; an engine that was running is stopped first.
    */
    virtual juce::Result start (const juce::File& profileFolder, const juce::File& cacheFolder) = 0;

    /** Sends one message; false when the engine is not running. */
    virtual bool send (const browser_protocol::Message& message) = 0;

    /** The messages that have arrived since the last call, in order. When the
        engine has ended, the last one is named exitedMessage and no more follow.
    */
    virtual std::vector<browser_protocol::Message> receive() = 0;

    /** The process that runs the engine (its pages' audio comes from it or its
        children), or 0 when none runs.
    */
    virtual juce::uint32 getProcessId() const = 0;

    /** Asks the engine to close and waits for it a short while, then ends it
        by force. Does nothing when none runs.
    */
    virtual void stop() = 0;

    /** Not sent by the program: added by the engine when the program has ended. */
    static constexpr const char* exitedMessage = "exited";
};
