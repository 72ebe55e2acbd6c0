#include "capture/PulseHandles.h"

void PulseMainloopRelease::operator() (pa_threaded_mainloop* m) const
{
    pa_threaded_mainloop_stop (m);
    pa_threaded_mainloop_free (m);
}

void PulseContextRelease::operator() (pa_context* c) const
{
    // No callback may reach an owner that is going away.
    pa_context_set_state_callback (c, nullptr, nullptr);
    pa_context_set_subscribe_callback (c, nullptr, nullptr);
    pa_context_disconnect (c);
    pa_context_unref (c);
}
