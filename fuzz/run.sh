#!/usr/bin/env bash
# Runs every fuzz target built in BUILD_DIR: first each kept regression input
# once, then the fuzzer from the target's seeds for SECONDS (0: no time limit).
# Further arguments go to every libFuzzer run.
#
#   fuzz/run.sh build-fuzz 5                    # the short run of ./test.sh
#   fuzz/run.sh build-fuzz 0 -runs=1000000      # a long run: a million inputs each
#
# A crash leaves its input in BUILD_DIR/fuzz-crashes/TARGET/; keep it in
# fuzz/regressions/TARGET/ once the fault is mended.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS] [libFuzzer options...]}
seconds=${2:-5}
shift $(( $# >= 2 ? 2 : 1 ))

failed=0
shopt -s nullglob

for binary in "$build"/fuzz/korvid_fuzz_*; do
    [[ -x "$binary" ]] || continue
    name=${binary##*/korvid_fuzz_}
    crashes="$build/fuzz-crashes/$name"
    work=$(mktemp -d)
    rm -rf "$crashes"
    mkdir -p "$crashes" "$work/corpus"

    regressions=("$here/regressions/$name"/*)
    if (( ${#regressions[@]} > 0 )) && ! "$binary" -rss_limit_mb=2560 "${regressions[@]}" > "$work/regressions.log" 2>&1; then
        echo "$name: a kept regression input fails again"
        tail -40 "$work/regressions.log"
        failed=1
    fi

    if ! "$binary" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 -print_final_stats=1 \
                  -artifact_prefix="$crashes/" "$@" "$work/corpus" "$here/corpus/$name" > "$work/run.log" 2>&1; then
        echo "$name: FAILED"
        tail -60 "$work/run.log"
        failed=1
    fi

    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/run.log" | grep -o '[0-9]*$')
    found=$(ls "$crashes" | wc -l)
    echo "$name: ${runs:-?} executions, $found crash inputs in $crashes"
    rm -rf "$work"
done

exit $failed
