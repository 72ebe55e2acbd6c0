# Installs korvid for a user whose home is a temporary folder, starts it from
# the installed launcher, then uninstalls it: everything installed is gone and
# nothing else in the home was touched.
set -euo pipefail
work=$(mktemp -d)
standalone=
cleanup()
{
    if [ -n "$standalone" ]; then kill "$standalone" 2>/dev/null || true; wait "$standalone" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home
unset XDG_DATA_HOME
# What the user had before: other plugins, another application, settings.
mkdir -p "$HOME/.vst3/Other.vst3" "$HOME/.local/share/applications" "$HOME/.local/bin" "$HOME/.config/other"
echo plugin > "$HOME/.vst3/Other.vst3/binary"
echo "[Desktop Entry]" > "$HOME/.local/share/applications/other.desktop"
echo "#!/bin/sh" > "$HOME/.local/bin/other"
echo "x=1" > "$HOME/.config/other/settings"

snapshot() { (cd "$HOME" && find . -printf '%p %y %m\n' | sort && find . -type f -exec md5sum {} + | sort); }
before=$(snapshot)

source "$(dirname "$0")/Checks.sh"

"$KORVID_SOURCE_DIR/scripts/user-install.sh" --artefacts "$KORVID_ARTEFACTS"

for path in .vst3/korvid.vst3/Contents/x86_64-linux/korvid.so \
            .vst3/korvid.vst3/Contents/x86_64-linux/korvid-browser-host \
            .lv2/korvid.lv2/libkorvid.so .lv2/korvid.lv2/korvid-browser-host .lv2/korvid.lv2/manifest.ttl \
            .local/lib/korvid/korvid .local/lib/korvid/korvid-browser-host \
            .local/share/icons/hicolor/scalable/apps/korvid.svg \
            .local/share/icons/hicolor/128x128/apps/korvid.png; do
    check '[ -f "$HOME/$path" ]' "$path is installed"
done
check '[ -x "$HOME/.local/bin/korvid" ]' "the launcher is on the user's PATH folder"
check '"$HOME/.local/bin/korvid-catalog" --version | grep -q "^korvid-catalog "' "the catalog's command line is on the user's PATH folder and runs"
check '[ -f "$HOME/.local/share/man/man1/korvid-catalog.1" ]' "its manual page is installed"
entry=$HOME/.local/share/applications/korvid.desktop
check 'grep -qx "Exec=$HOME/.local/bin/korvid" "$entry"' "the desktop entry starts the launcher"
check '[ "$(LV2_PATH=$HOME/.lv2 lv2ls)" = "$KORVID_LV2URI" ]' "the LV2 in ~/.lv2 has its absolute URI"

# The desktop groups the program's window under the entry: its title and class
# are the entry's name and window class. (It runs with a home of its own, so
# that its settings do not count as a change to the user's.)
mkdir -p "$work/runhome"
HOME=$work/runhome "$HOME/.local/bin/korvid" > "$work/standalone.log" 2>&1 &
standalone=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$standalone" | head -n1 || true)
if [ -z "$window" ]; then
    echo "FAILED: the installed launcher shows korvid's window"; cat "$work/standalone.log"; failures=$((failures + 1))
else
    name=$(sed -n 's/^Name=//p' "$entry")
    class=$(sed -n 's/^StartupWMClass=//p' "$entry")
    title=$(xdotool getwindowname "$window")
    wmclass=$(xprop -id "$window" WM_CLASS)
    check '[ "$title" = "$name" ]' "the window's title \"$title\" is the entry's name \"$name\""
    check '[ "$wmclass" = "WM_CLASS(STRING) = \"$class\", \"$class\"" ]' "the window's class ($wmclass) is the entry's ($class)"
fi
kill "$standalone"; wait "$standalone" 2>/dev/null || true; standalone=

"$KORVID_SOURCE_DIR/scripts/user-install.sh" --uninstall
after=$(snapshot)
check '[ "$before" = "$after" ]' "the uninstall leaves the home as it was: $(diff <(echo "$before") <(echo "$after") || true)"

# Into an empty home as well: the folders the install made go with it.
rm -rf "$HOME"; mkdir -p "$HOME"
"$KORVID_SOURCE_DIR/scripts/user-install.sh" --artefacts "$KORVID_ARTEFACTS" > /dev/null
"$KORVID_SOURCE_DIR/scripts/user-install.sh" --uninstall > /dev/null
check '[ -z "$(ls -A "$HOME")" ]' "an empty home stays empty: $(cd "$HOME" && find . -mindepth 1)"

finish
