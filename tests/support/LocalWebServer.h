#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>

namespace testing_support
{
    /** A tiny HTTP/1.0 server on 127.0.0.1 (a free port) for browser tests.
        Each path answers with a fixed response (or the byte range asked for);
        unknown paths give 404.
    */
    class LocalWebServer : private juce::Thread
    {
    public:
        struct Response
        {
            int status = 200;
            juce::String contentType = "text/html; charset=utf-8";
            juce::MemoryBlock body;
            juce::StringPairArray headers;
        };

        LocalWebServer();
        ~LocalWebServer() override;

        /** Serves a page, or any response, at a path such as "/index.html". */
        void page (const juce::String& path, const juce::String& html);
        void respond (const juce::String& path, Response response);

        /** Requests for the path are held open, unanswered, until release()
            (or the server's end) closes them without a word: a page that
            fails slowly, when the test says so.
        */
        void holdThenDrop (const juce::String& path);
        void release (const juce::String& path);

        /** How many requests asked for the path so far. */
        int requestsFor (const juce::String& path) const;

        /** The full address of a path on this server. */
        juce::String url (const juce::String& path) const;

    private:
        void run() override;
        void answer (juce::StreamingSocket& client);

        juce::StreamingSocket listener;
        juce::ThreadPool workers { 4 };
        juce::CriticalSection lock;
        // Shared, so that a request takes no copy of a large body: a copy per
        // request of a looping media file would swamp what memory tests measure.
        std::map<juce::String, std::shared_ptr<const Response>> responses;
        std::map<juce::String, int> requestCounts;
        std::map<juce::String, std::shared_ptr<juce::WaitableEvent>> held;
    };

    /** 16-bit stereo WAV bytes of a sine tone at 48 kHz. */
    juce::MemoryBlock makeToneWav (double frequency, double seconds, float amplitude = 0.5f);
}
