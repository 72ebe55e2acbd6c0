#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test: the unit and
# integration tests (with a private display and sound server), the capture's
# tests again on PipeWire, the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer with a short fuzzing run, and the capture's unit
# tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"

# ./test.sh --load: every test stage runs while other work keeps all cores busy.
if [ "${1:-}" = --load ]; then
    export KORVID_TEST_LOAD=1
fi

scripts/install-deps.sh

jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build build --parallel "$jobs"

scripts/with-services.sh ctest --test-dir build --output-on-failure --timeout 600

# The capture's tests once more, on PipeWire (through its PulseAudio server).
scripts/with-services.sh scripts/with-pipewire.sh \
    ctest --test-dir build --output-on-failure --timeout 600 -L integration -R 'Capture|TakeRecordingWithSoundServer'

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# and every reader of outside input under libFuzzer for a few seconds, with the
# inputs of faults already mended replayed first (fuzz/run.sh; README for long
# runs). One clang build serves both, so the JUCE modules compile once for them;
# without clang the unit tests get a gcc sanitizer build of their own.
sanitizer_env=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
               UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
if command -v clang++ >/dev/null 2>&1; then
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVID_FUZZ=ON \
          -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}"
    cmake --build build-fuzz --parallel "$jobs" --target korvid_tests korvid_fuzzers
    env "${sanitizer_env[@]}" \
        scripts/with-services.sh ctest --test-dir build-fuzz --output-on-failure --timeout 900 -LE integration
    fuzz/run.sh build-fuzz 5
else
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVID_SANITIZE=ON "${launcher[@]}"
    cmake --build build-asan --parallel "$jobs" --target korvid_tests
    env "${sanitizer_env[@]}" \
        scripts/with-services.sh ctest --test-dir build-asan --output-on-failure --timeout 900 -LE integration
fi

# The capture thread and its peers, once under ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVID_TSAN=ON "${launcher[@]}"
cmake --build build-tsan --parallel "$jobs" --target korvid_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    scripts/with-services.sh ctest --test-dir build-tsan --output-on-failure --timeout 900 -LE integration -R 'Capture|WavStream'
