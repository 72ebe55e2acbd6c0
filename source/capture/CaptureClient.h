#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CaptureEvent;

/** The outcome of one call into the platform's audio service: success, or a
    failure with the service's own error code (an HRESULT on Windows, a
    PulseAudio error number on Linux), shown to the user in hexadecimal.
*/
struct CaptureStatus
{
    bool ok = true;
    std::uint32_t code = 0;
    bool serviceEnded = false;   // the audio service itself went away mid-run

    static CaptureStatus success() noexcept                      { return {}; }
    static CaptureStatus failure (std::uint32_t code) noexcept   { return { false, code }; }

    /** The audio service has gone (a sound server that was restarted): no
        more audio can come, but what came before it is sound.
    */
    static CaptureStatus ended (std::uint32_t code) noexcept     { return { false, code, true }; }
};

/** The platform side of one capture run, in the order the capture thread uses
    it: set up the thread, activate capture of a process tree (asynchronously),
    wait for and check the activation, fix the format (48 kHz, 16-bit, stereo),
    hand over the wake-up event, open the stream, start, then read packets until
    stop. One client serves one run and is destroyed at its end; destroying it
    releases everything, stops a stream still running and undoes the thread set-up.

    nextPacketSize, getPacket and releasePacket run in the capture loop: they
    must not allocate or wait.
*/
class CaptureClient
{
public:
    virtual ~CaptureClient() = default;

    virtual CaptureStatus initializeThread() = 0;
    /** Starts capturing the tree of processId. browserSink names the sink that
        the tree plays into (the browser's own output), or is empty when it has
        none: then each of the tree's streams is followed wherever it plays.
    */
    virtual CaptureStatus activate (std::uint32_t processId, const std::string& browserSink) = 0;

    /** Waits up to the given time for the activation to complete, either way. */
    virtual bool waitForActivation (int milliseconds) = 0;
    virtual CaptureStatus activationResult() = 0;

    virtual CaptureStatus initializeFormat() = 0;
    virtual CaptureStatus setEvent (CaptureEvent& event) = 0;
    virtual CaptureStatus openStream() = 0;
    virtual CaptureStatus start() = 0;

    /** Frames in the next packet, 0 when none is waiting; ended once the
        audio service has gone and every packet from before is read.
    */
    virtual CaptureStatus nextPacketSize (std::uint32_t& frames) = 0;

    /** The next packet: interleaved 16-bit stereo frames that stay valid until
        releasePacket. silent marks a packet to be taken as digital silence.
    */
    virtual CaptureStatus getPacket (const std::int16_t*& data, std::uint32_t& frames, bool& silent) = 0;
    virtual CaptureStatus releasePacket (std::uint32_t frames) = 0;

    virtual CaptureStatus stop() = 0;
};

/** Makes the client for one run; called on the capture thread. */
using CaptureClientFactory = std::function<std::unique_ptr<CaptureClient>()>;

/** The client of the platform this build runs on. */
std::unique_ptr<CaptureClient> createPlatformCaptureClient();
