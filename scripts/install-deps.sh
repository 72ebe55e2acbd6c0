#!/usr/bin/env bash
# Installs every Debian package korvid needs to build, run and test, skipping
# what is already there. Uses sudo when not run as root.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source
    libsqlite3-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
    libcurl4-openssl-dev
    libgtk-3-dev libwebkit2gtk-4.1-dev
    libpulse-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # sound analysis: loudness, tempo and key, onsets and timbre, resampling
    libebur128-dev libqm-dsp-dev libaubio-dev libsoxr-dev
    # the analysis benchmarks compare with aubio's own command-line tools
    aubio-tools
    clang libclang-rt-14-dev
    # run and test
    pulseaudio pulseaudio-utils xvfb openbox x11-utils libxtst-dev iproute2
    pipewire pipewire-pulse wireplumber dbus-daemon weston xwayland
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio gstreamer1.0-libav gstreamer1.0-tools
    sqlite3 sox imagemagick tesseract-ocr tesseract-ocr-eng
    fonts-symbola
    # packaging and its tests: the Debian checker, LV2 hosting, window checks
    lintian liblilv-dev lilv-utils xdotool x11-utils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
