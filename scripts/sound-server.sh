# Sourced by the scripts that start the private sound servers, and by
# restart-sound-server.sh, so that a restarted server is the one the tests began
# with: the same modules, the same 48 kHz test sink as the default output.

# PulseAudio in $XDG_RUNTIME_DIR, logging to $1.
start_pulseaudio()
{
    pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
        --load="module-null-sink sink_name=korvid_test rate=48000 channels=2" \
        --load="module-native-protocol-unix" \
        --log-target=file:"$1" ${KORVID_PULSE_LOG_LEVEL:+--log-level=$KORVID_PULSE_LOG_LEVEL} >/dev/null 2>&1
    wait_until PulseAudio "$1" -- pactl info
    pactl set-default-sink korvid_test >/dev/null 2>&1 || true
}

# PipeWire's pulse server in $XDG_RUNTIME_DIR (pipewire and WirePlumber run),
# logging to $1; its process id goes to $XDG_RUNTIME_DIR/pipewire-pulse.pid.
# Its sinks live only as long as it does, so it makes the test sink again.
start_pipewire_pulse()
{
    pipewire-pulse >>"$1" 2>&1 &
    echo $! >"$XDG_RUNTIME_DIR/pipewire-pulse.pid"
    wait_until pipewire-pulse "$1" -- pactl info

    if ! pactl load-module module-null-sink sink_name=korvid_test rate=48000 channels=2 >/dev/null; then
        echo "PipeWire's pulse server refused the test sink:" >&2
        cat "$XDG_RUNTIME_DIR"/*.log >&2 2>/dev/null
        exit 1
    fi

    # WirePlumber publishes a new sink a moment after it is made.
    wait_until "The test sink as PipeWire's default" "$XDG_RUNTIME_DIR"/*.log -- default_sink_is_korvid_test

    # A stream that nobody links never plays, and a page's audio element does not
    # ask twice: tests start only once WirePlumber links a new stream to the sink
    # and it plays to its end (on a busy machine that came late for the first one).
    sox -q -n -r 48000 -c 2 -b 16 "$XDG_RUNTIME_DIR/probe.wav" trim 0 0.1
    wait_until "Playback through PipeWire" "$XDG_RUNTIME_DIR"/*.log -- timeout 5 paplay "$XDG_RUNTIME_DIR/probe.wav"
}

default_sink_is_korvid_test()
{
    pactl set-default-sink korvid_test >/dev/null 2>&1 \
        && [ "$(pactl get-default-sink 2>/dev/null)" = korvid_test ]
}
