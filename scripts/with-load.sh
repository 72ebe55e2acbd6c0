#!/usr/bin/env bash
# Runs a command while other work keeps every core busy, and stops that work
# afterwards, whatever the command's outcome: tests must pass on a loaded
# machine, and this makes one on demand.
#
#   scripts/with-load.sh COMMAND [ARGS...]
#   KORVID_LOAD_WORKERS=4 scripts/with-load.sh ...   (default: one per core)
#
# Each worker alternates pure computation with short-lived processes and
# memory traffic, as a parallel build does, at the same priority as the tests.
# with-services.sh runs its command under this when KORVID_TEST_LOAD=1, and
# ./test.sh --load sets that for every test stage.
set -uo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

workers=${KORVID_LOAD_WORKERS:-$(nproc)}
pids=()

cleanup()
{
    local pid
    for pid in "${pids[@]}"; do
        kill -- "-$pid" >/dev/null 2>&1 || kill "$pid" >/dev/null 2>&1 || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT INT TERM

work()
{
    # Spin for a while, then run a few short programs over a few megabytes.
    while :; do
        for (( i = 0; i < 200000; ++i )); do :; done
        head -c 4000000 /dev/zero | gzip -1 | md5sum >/dev/null
    done
}

set -m   # each worker in a process group of its own, so it is stopped whole
for (( n = 0; n < workers; ++n )); do
    work &
    pids+=($!)
done
set +m

echo "with-load: $workers workers keep the cores busy (pids ${pids[*]})" >&2
export KORVID_LOADED=1
"$@"
