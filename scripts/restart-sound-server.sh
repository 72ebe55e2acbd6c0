#!/usr/bin/env bash
# Restarts the private sound server that scripts/with-services.sh (PulseAudio)
# or scripts/with-pipewire.sh (PipeWire's pulse server) started, as a user's
# `pulseaudio -k` or `systemctl --user restart pipewire-pulse` does: every
# client loses its connection and every module a client loaded is gone. Waits
# until the new server answers with its test sink as the default output.
set -uo pipefail
source "$(dirname "$0")/wait-until.sh"
source "$(dirname "$0")/sound-server.sh"

pidfile="$XDG_RUNTIME_DIR/pipewire-pulse.pid"

if [ -f "$pidfile" ]; then
    kill "$(cat "$pidfile")" 2>/dev/null || true
    while pactl info >/dev/null 2>&1; do sleep 0.05; done
    start_pipewire_pulse "$XDG_RUNTIME_DIR/pipewire-pulse.log"
else
    pulseaudio --kill >/dev/null 2>&1 || true
    while pactl info >/dev/null 2>&1; do sleep 0.05; done
    start_pulseaudio "$PULSE_RUNTIME_PATH/../pulse.log"
fi
