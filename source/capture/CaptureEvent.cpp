/*
 * Wraps a non-blocking eventfd as an auto-reset event: signal adds 1 to its counter, and wait
 * polls for it and then reads, which sets the counter back to zero, so several signals before one
 * wait wake it once.
 */
#include "capture/CaptureEvent.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

CaptureEvent::~CaptureEvent()
{
    if (fd >= 0)
        ::close (fd);
}

bool CaptureEvent::create()
{
    // Later calls keep the first descriptor.
    if (fd < 0)
        fd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);

    return fd >= 0;
}

void CaptureEvent::signal() noexcept
{
    if (fd < 0)
        return;

    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one));
}

bool CaptureEvent::wait (int milliseconds) noexcept
{
    if (fd < 0)
        return false;

    pollfd p { fd, POLLIN, 0 };
    int ready;

    // Retries when a signal interrupts poll, so an interruption is not reported as a timeout.
    do
        ready = ::poll (&p, 1, milliseconds);
    while (ready < 0 && errno == EINTR);

    if (ready <= 0)
        return false;

    std::uint64_t count = 0;
    return ::read (fd, &count, sizeof (count)) == static_cast<ssize_t> (sizeof (count));
}
