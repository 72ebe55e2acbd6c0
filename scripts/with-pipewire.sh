#!/usr/bin/env bash
# Runs a command against a private PipeWire sound server (pipewire, wireplumber
# and pipewire-pulse on a session bus of their own, with a 48 kHz null sink as
# the default sink) in a runtime folder of its own, and stops it afterwards,
# whatever the command's outcome. Used inside with-services.sh, which gives the
# display:
#
#   scripts/with-services.sh scripts/with-pipewire.sh ctest --test-dir build -R Capture
set -uo pipefail
source "$(dirname "$0")/wait-until.sh"
source "$(dirname "$0")/sound-server.sh"

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

runtime=$(mktemp -d /tmp/korvid-pipewire.XXXXXX)
chmod 700 "$runtime"
pids=()

cleanup()
{
    # In reverse order of starting: the pulse server, the session manager, the daemon, the bus.
    local i
    if [ -f "$runtime/pipewire-pulse.pid" ]; then
        kill "$(cat "$runtime/pipewire-pulse.pid")" >/dev/null 2>&1 || true
    fi
    for (( i=${#pids[@]}-1; i>=0; i-- )); do
        kill "${pids[$i]}" >/dev/null 2>&1 || true
        wait "${pids[$i]}" 2>/dev/null || true
    done
    rm -rf "$runtime"
}
trap cleanup EXIT INT TERM

export XDG_RUNTIME_DIR="$runtime"
export XDG_CONFIG_HOME="$runtime/config"
export XDG_STATE_HOME="$runtime/state"
export PULSE_RUNTIME_PATH="$runtime/pulse"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
unset PULSE_SERVER PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR

# WirePlumber and the pulse server find each other's services on a session bus.
dbus-daemon --session --nofork --address="unix:path=$runtime/bus" >"$runtime/dbus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus"
wait_until "The session bus" "$runtime"/*.log -- test -e "$runtime/bus"

pipewire >"$runtime/pipewire.log" 2>&1 &
pids+=($!)
wait_until PipeWire "$runtime"/*.log -- test -e "$runtime/pipewire-0"

wireplumber >"$runtime/wireplumber.log" 2>&1 &
pids+=($!)

# scripts/restart-sound-server.sh may replace it: its process id is kept in a file.
start_pipewire_pulse "$runtime/pipewire-pulse.log"

"$@"
