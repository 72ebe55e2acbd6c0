#pragma once

/** The wake-up signal between the platform's audio delivery and the capture
    thread: an auto-reset event. On Linux it is an eventfd; signal() never
    blocks or allocates, so it may be called from any thread.
*/
class CaptureEvent
{
public:
    CaptureEvent() = default;
    ~CaptureEvent();

    CaptureEvent (const CaptureEvent&) = delete;
    CaptureEvent& operator= (const CaptureEvent&) = delete;

    /** Makes the event; false when the system has none to give. */
    bool create();
    bool isValid() const noexcept    { return fd >= 0; }

    void signal() noexcept;

    /** Waits until the event is signalled or the time is up, and resets it.
        Returns true when it was signalled.
    */
    bool wait (int milliseconds) noexcept;

private:
    int fd = -1;
};
