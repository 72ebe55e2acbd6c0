#!/usr/bin/env bash
# Installs what is missing, builds the standalone korvid and starts it.
set -euo pipefail
cd "$(dirname "$0")"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "korvid needs a graphical display, and none is set (DISPLAY is empty)." >&2
    exit 1
fi

scripts/install-deps.sh

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVID_TESTS=OFF "${launcher[@]}"
cmake --build build-release --parallel "$(nproc)" --target korvid_Standalone

exec build-release/korvid_artefacts/Release/Standalone/korvid "$@"
