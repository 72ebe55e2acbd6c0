#!/usr/bin/env bash
# Installs korvid for the current user, or removes it again:
#
#   scripts/user-install.sh                      build (Release) and install
#   scripts/user-install.sh --artefacts DIR      install what DIR (a build's
#                                                korvid_artefacts/<Config>) holds
#   scripts/user-install.sh --uninstall          remove what was installed
#
# The VST3 bundle goes into ~/.vst3, the LV2 bundle into ~/.lv2, the standalone
# program with its browser helper into ~/.local/lib/korvid, its launcher into
# ~/.local/bin, the desktop entry and the icons into the user's XDG data folder.
# Every file and folder that the install creates is listed in a record, so that
# the uninstall removes exactly those and leaves everything else alone.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

action=install
artefacts=
while [ $# -gt 0 ]; do
    case "$1" in
        --uninstall) action=uninstall ;;
        --artefacts) artefacts=${2:?--artefacts needs a folder}; shift ;;
        -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "Unknown option: $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
vst3_dir=$HOME/.vst3
lv2_dir=$HOME/.lv2
app_dir=$HOME/.local/lib/korvid
bin_dir=$HOME/.local/bin
record_dir=$data_home/korvid
record=$record_dir/installed-files

uninstall()
{
    [ -f "$record" ] || return 0
    local dirs
    dirs=$(sed -n 's/^dir //p' "$record" | sort -r)
    while IFS= read -r line; do
        case "$line" in
            'file '*) rm -rf -- "${line#file }" ;;
        esac
    done < "$record"
    rm -f -- "$record"
    # Then the folders the install made, deepest first, and only while they
    # are empty (the user may have put something there since).
    while IFS= read -r dir; do
        [ -z "$dir" ] || rmdir -- "$dir" 2>/dev/null || true
    done <<< "$dirs"
}

if [ "$action" = uninstall ]; then
    uninstall
    echo "korvid is removed."
    exit 0
fi

if [ -z "$artefacts" ]; then
    scripts/install-deps.sh
    launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVID_TESTS=OFF "${launcher[@]}"
    cmake --build build-release --parallel "$(nproc)" --target korvid_Standalone korvid_VST3 korvid_LV2 korvid-catalog
    artefacts=build-release/korvid_artefacts/Release
fi

for part in VST3/korvid.vst3 LV2/korvid.lv2/manifest.ttl Standalone/korvid Standalone/korvid-browser-host korvid-catalog; do
    if [ ! -e "$artefacts/$part" ]; then
        echo "Missing $artefacts/$part: build korvid_VST3, korvid_LV2, korvid_Standalone and korvid-catalog first." >&2
        exit 1
    fi
done

# A second install replaces the first.
uninstall

# Each folder is recorded as it is made, the files before they are copied, so
# that even a failed install can be undone.
make_dir()
{
    local missing=() dir=$1
    while [ ! -d "$dir" ]; do
        missing+=("$dir")
        dir=$(dirname -- "$dir")
    done
    mkdir -p -- "$1"
    for dir in "${missing[@]}"; do
        echo "dir $dir" >> "$record"
    done
}
make_dir "$record_dir"

place()   # place SOURCE TARGET [MODE]
{
    make_dir "$(dirname -- "$2")"
    echo "file $2" >> "$record"
    rm -rf -- "$2"
    cp -R -- "$1" "$2"
    if [ $# -gt 2 ]; then chmod "$3" "$2"; fi
}

place "$artefacts/VST3/korvid.vst3" "$vst3_dir/korvid.vst3"
place "$artefacts/LV2/korvid.lv2" "$lv2_dir/korvid.lv2"
place "$artefacts/Standalone/korvid" "$app_dir/korvid" 755
place "$artefacts/Standalone/korvid-browser-host" "$app_dir/korvid-browser-host" 755
place packaging/korvid-launcher "$bin_dir/korvid" 755
place "$artefacts/korvid-catalog" "$bin_dir/korvid-catalog" 755
place packaging/korvid-catalog.1 "$data_home/man/man1/korvid-catalog.1"

# The desktop may not have ~/.local/bin on its PATH: the entry names the launcher in full.
make_dir "$data_home/applications"
echo "file $data_home/applications/korvid.desktop" >> "$record"
sed "s|^Exec=korvid|Exec=$bin_dir/korvid|" packaging/korvid.desktop > "$data_home/applications/korvid.desktop"

place packaging/icons/korvid.svg "$data_home/icons/hicolor/scalable/apps/korvid.svg"
for size in 48 64 128 256; do
    place "packaging/icons/korvid-$size.png" "$data_home/icons/hicolor/${size}x$size/apps/korvid.png"
done

echo "korvid is installed for ${USER:-$(id -un)}: start it from the desktop's menu or with $bin_dir/korvid."
case ":$PATH:" in
    *":$bin_dir:"*) ;;
    *) echo "($bin_dir is not on your PATH.)" ;;
esac
echo "Remove it with: $source_dir/scripts/user-install.sh --uninstall"
