/*
 * Serves fixed HTTP responses to browser tests on a loopback port chosen by the system. A thread
 * accepts connections and hands each one to a pool of four workers, where answer reads the request
 * head, looks up the path and writes the status, headers and body or the byte range asked for; the
 * socket closes when the job's last shared pointer to it goes. Responses, request counts and held
 * paths are maps under one critical section. Responses are stored as shared immutable objects, so
 * a worker sends one without holding the lock while a test replaces it. makeToneWav builds WAV
 * bodies for media pages.
 */
#include "LocalWebServer.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace testing_support
{
    LocalWebServer::LocalWebServer()
        : juce::Thread ("local web server")
    {
        // Port 0 lets the system pick a free port; url reads the bound port back.
        if (! listener.createListener (0, "127.0.0.1"))
            jassertfalse;

        startThread();
    }

    LocalWebServer::~LocalWebServer()
    {
        {
            const juce::ScopedLock sl (lock);

            // Held requests are released first, so worker jobs blocked on them can end before the
            // pool is drained.
            for (auto& path : held)
                path.second->signal();
        }

        signalThreadShouldExit();
        // Closing the listener unblocks waitForNextConnection, so the run loop gets to see the
        // exit flag.
        listener.close();
        stopThread (2000);
        workers.removeAllJobs (true, 5000);
    }

    void LocalWebServer::page (const juce::String& path, const juce::String& html)
    {
        Response response;
        response.body.append (html.toRawUTF8(), html.getNumBytesAsUTF8());
        respond (path, std::move (response));
    }

    void LocalWebServer::respond (const juce::String& path, Response response)
    {
        const juce::ScopedLock sl (lock);
        // Replacing a path's response leaves requests that already hold the old one unchanged.
        responses[path] = std::make_shared<const Response> (std::move (response));
    }

    void LocalWebServer::holdThenDrop (const juce::String& path)
    {
        const juce::ScopedLock sl (lock);
        // A manual-reset event: one signal frees every waiting request, and later requests for the
        // path, finding it already signalled, are dropped at once instead of answered.
        held[path] = std::make_shared<juce::WaitableEvent> (true);
    }

    void LocalWebServer::release (const juce::String& path)
    {
        const juce::ScopedLock sl (lock);

        if (const auto found = held.find (path); found != held.end())
            found->second->signal();
    }

    int LocalWebServer::requestsFor (const juce::String& path) const
    {
        const juce::ScopedLock sl (lock);
        const auto found = requestCounts.find (path);
        return found != requestCounts.end() ? found->second : 0;
    }

    juce::String LocalWebServer::url (const juce::String& path) const
    {
        return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path;
    }

    void LocalWebServer::run()
    {
        while (! threadShouldExit())
        {
            // A null result is skipped; the socket is shared so that the job owns it once this
            // loop moves on.
            std::shared_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

            if (client != nullptr)
                workers.addJob ([this, client] { answer (*client); });
        }
    }

    void LocalWebServer::answer (juce::StreamingSocket& client)
    {
        juce::MemoryBlock request;
        char buffer[4096];

        // Reads until the blank line that ends the headers, or 64 KiB; it gives up silently if
        // nothing arrives within 2 seconds or the peer closes. Any request body is ignored.
        while (request.toString().indexOf ("\r\n\r\n") < 0 && request.getSize() < 65536)
        {
            if (client.waitUntilReady (true, 2000) != 1)
                return;

            const auto count = client.read (buffer, (int) sizeof (buffer), false);

            if (count <= 0)
                return;

            request.append (buffer, (size_t) count);
        }

        // The target is the second word of the request line: "GET /a.wav?x=1 HTTP/1.1" gives
        // "/a.wav?x=1", and the query is cut to leave "/a.wav".
        const auto target = request.toString().upToFirstOccurrenceOf ("\r\n", false, false)
                                              .fromFirstOccurrenceOf (" ", false, false)
                                              .upToFirstOccurrenceOf (" ", false, false);
        const auto path = target.upToFirstOccurrenceOf ("?", false, false);

        static const Response notFound { 404, "text/html; charset=utf-8", {}, {} };
        std::shared_ptr<const Response> stored;
        std::shared_ptr<juce::WaitableEvent> hold;
        {
            const juce::ScopedLock sl (lock);
            // Counted even for unknown or held paths.
            ++requestCounts[path];

            if (const auto found = held.find (path); found != held.end())
                hold = found->second;

            if (const auto known = responses.find (path); known != responses.end())
                stored = known->second;
        }

        const auto& response = stored != nullptr ? *stored : notFound;
        auto status = response.status;

        // The wait happens outside the lock, so other requests and the test's release can proceed.
        if (hold != nullptr)
        {
            hold->wait (-1);
            return;   // closes the connection without an answer
        }

        // Media players seek (and loop) with byte ranges.
        const auto total = (juce::int64) response.body.getSize();
        juce::int64 first = 0, last = total - 1;
        // Only a header spelled exactly "Range" is seen.
        const auto range = request.toString().fromFirstOccurrenceOf ("\r\nRange: bytes=", false, true)
                                             .upToFirstOccurrenceOf ("\r\n", false, false);

        if (range.isNotEmpty() && response.status == 200 && total > 0)
        {
            // With a 1000-byte body, "bytes=200-" gives first 200, last 999, 800 bytes and
            // "Content-Range: bytes 200-999/1000"; "500-100" clamps last up to first for one byte;
            // "-100" parses first as 0 and sends bytes 0 to 100.
            first = juce::jlimit ((juce::int64) 0, total - 1, range.upToFirstOccurrenceOf ("-", false, false).getLargeIntValue());
            const auto end = range.fromFirstOccurrenceOf ("-", false, false).trim();
            last = end.isEmpty() ? total - 1 : juce::jlimit (first, total - 1, end.getLargeIntValue());
            status = 206;
        }

        // For an empty body last is -1, so the length is 0.
        const auto length = juce::jmax ((juce::int64) 0, last - first + 1);

        juce::String head;
        // Any status below 400, 206 included, gets "OK".
        head << "HTTP/1.0 " << status << (status < 400 ? " OK" : " Error") << "\r\n"
             << "Content-Type: " << response.contentType << "\r\n"
             << "Content-Length: " << length << "\r\n"
             << "Accept-Ranges: bytes\r\n"
             << "Cache-Control: no-store\r\n"
             << "Connection: close\r\n";

        if (status == 206)
            head << "Content-Range: bytes " << first << "-" << last << "/" << total << "\r\n";

        // The response's own headers follow the default ones.
        for (const auto& key : response.headers.getAllKeys())
            head << key << ": " << response.headers[key] << "\r\n";

        head << "\r\n";
        client.write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
        client.write (static_cast<const char*> (response.body.getData()) + first, (int) length);
    }

    juce::MemoryBlock makeToneWav (double frequency, double seconds, float amplitude)
    {
        constexpr double rate = 48000.0;
        // The frame count is truncated: 0.5 seconds gives 24000 frames.
        const auto frames = (int) (seconds * rate);
        juce::AudioBuffer<float> tone (2, frames);

        for (int i = 0; i < frames; ++i)
        {
            const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
            tone.setSample (0, i, value);
            tone.setSample (1, i, value);
        }

        juce::MemoryBlock bytes;
        {
            juce::WavAudioFormat wav;
            // The writer owns the stream and is destroyed before the bytes are returned, which
            // lets it finish the WAV header.
            const std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (std::make_unique<juce::MemoryOutputStream> (bytes, false).release(), rate, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (tone, 0, frames);
        }
        return bytes;
    }
}
