#pragma once

#include <pulse/pulseaudio.h>

/** Owners for the libpulse objects that every client of the sound server
    holds: a threaded mainloop, its context, and the mainloop's lock for calls
    made from outside the mainloop's own thread.
*/
struct PulseMainloopRelease { void operator() (pa_threaded_mainloop*) const; };
struct PulseContextRelease  { void operator() (pa_context*) const; };

class PulseMainloopLock
{
public:
    explicit PulseMainloopLock (pa_threaded_mainloop* m) : loop (m)   { pa_threaded_mainloop_lock (loop); }
    ~PulseMainloopLock()                                              { pa_threaded_mainloop_unlock (loop); }

    PulseMainloopLock (const PulseMainloopLock&) = delete;
    PulseMainloopLock& operator= (const PulseMainloopLock&) = delete;

private:
    pa_threaded_mainloop* loop;
};
