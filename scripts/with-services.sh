#!/usr/bin/env bash
# Runs a command with a private virtual display (Xvfb with a small real window
# manager, openbox) and a private sound server (PulseAudio with a 48 kHz null
# sink), each in a runtime folder of its own, and stops them afterwards,
# whatever the command's outcome. Everything runs without a network: only
# this machine's loopback interface answers.
#
#   scripts/with-services.sh ctest --test-dir build -L integration
set -uo pipefail
source "$(dirname "$0")/wait-until.sh"
source "$(dirname "$0")/sound-server.sh"

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

# Tests never reach the outside world: the services and the command run where
# only this machine answers (scripts/offline.sh).
if [ -z "${KORVID_OFFLINE:-}" ]; then
    exec "$(dirname "$0")/offline.sh" "$0" "$@"
fi

# On request, other work keeps every core busy meanwhile (scripts/with-load.sh).
if [ "${KORVID_TEST_LOAD:-0}" != 0 ] && [ -z "${KORVID_LOADED:-}" ]; then
    exec "$(dirname "$0")/with-load.sh" "$0" "$@"
fi

runtime=$(mktemp -d /tmp/korvid-services.XXXXXX)
chmod 700 "$runtime"
xvfb_pid=""
wm_pid=""

cleanup()
{
    if [ -n "${PULSE_SERVER:-}" ] || [ -d "$runtime/pulse" ]; then
        pulseaudio --kill >/dev/null 2>&1 || true
    fi
    if [ -n "$wm_pid" ]; then
        kill "$wm_pid" >/dev/null 2>&1 || true
        wait "$wm_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" >/dev/null 2>&1 || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$runtime"
}
trap cleanup EXIT INT TERM

# Virtual display: Xvfb picks a free display number and reports it. It keeps
# its state when its last client leaves, as a real display does.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$runtime/display" >"$runtime/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_until Xvfb "$runtime/xvfb.log" -- test -s "$runtime/display"
export DISPLAY=":$(head -n1 "$runtime/display")"

# A real desktop always has a window manager, and JUCE and GTK rely on the
# window properties one provides.
openbox --sm-disable >"$runtime/openbox.log" 2>&1 &
wm_pid=$!
window_manager_runs() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
wait_until "The window manager" "$runtime/openbox.log" -- window_manager_runs

# Tests never see the user's own settings, appearance, browser profiles or
# caches. JUCE's standalone wrapper keeps its own file in ~/.config whatever
# XDG_CONFIG_HOME says, so the home folder is a private one too.
export XDG_CONFIG_HOME="$runtime/config"
export XDG_CACHE_HOME="$runtime/cache"
export HOME="$runtime/home"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$HOME"

# Private sound server on its own runtime folder, so it never meets the user's.
export XDG_RUNTIME_DIR="$runtime"
export PULSE_RUNTIME_PATH="$runtime/pulse"
mkdir -p "$runtime/pulse" && chmod 700 "$runtime/pulse"
unset PULSE_SERVER
start_pulseaudio "$runtime/pulse.log"

"$@"
