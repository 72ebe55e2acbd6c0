# Builds the Debian package from the build folder and checks what a system
# would install from it: the files, the control data and Debian's own checker.
set -euo pipefail
source "$(dirname "$0")/Checks.sh"
cd "$KORVID_BUILD_DIR"
rm -rf package
cpack -G DEB > package.log 2>&1 || { cat package.log; exit 1; }
deb=package/korvid_1.0.1_amd64.deb
[ -f "$deb" ] || { echo "no $deb"; ls package; exit 1; }

files=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|')
for path in \
    /usr/lib/vst3/korvid.vst3/Contents/x86_64-linux/korvid.so \
    /usr/lib/vst3/korvid.vst3/Contents/x86_64-linux/korvid-browser-host \
    /usr/lib/lv2/korvid.lv2/libkorvid.so \
    /usr/lib/lv2/korvid.lv2/korvid-browser-host \
    /usr/lib/lv2/korvid.lv2/manifest.ttl \
    /usr/lib/lv2/korvid.lv2/dsp.ttl \
    /usr/lib/korvid/korvid \
    /usr/lib/korvid/korvid-browser-host \
    /usr/bin/korvid \
    /usr/bin/korvid-catalog \
    /usr/share/applications/korvid.desktop \
    /usr/share/icons/hicolor/scalable/apps/korvid.svg \
    /usr/share/icons/hicolor/48x48/apps/korvid.png \
    /usr/share/icons/hicolor/256x256/apps/korvid.png \
    /usr/share/man/man1/korvid.1.gz \
    /usr/share/man/man1/korvid-catalog.1.gz \
    /usr/share/doc/korvid/copyright; do
    check 'grep -qx "$path" <<< "$files"' "the package holds $path"
done

check '[ "$(dpkg-deb -f "$deb" Version)" = 1.0.1 ]' "version 1.0.1"
check '[ "$(dpkg-deb -f "$deb" Maintainer)" = "vorquist <korvid@vorquist.invalid>" ]' "maintainer"
check '[ -n "$(dpkg-deb -f "$deb" Description)" ]' "description"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libpulse0 libsqlite3-0 libflac12 libc6 fonts-symbola; do
    check 'grep -q "\b$library\b" <<< "$depends"' "it depends on $library"
done

# korvid is GPL-3.0-or-later: the copyright file says so in Debian's
# machine-readable form, and lintian, asked for everything down to its
# informational and pedantic tags, finds nothing to say about the licences.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/korvid/copyright)
paragraph() { awk -v RS= -v first="$1" 'index($0, first "\n") == 1' <<< "$copyright"; }
check 'head -n1 <<< "$copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"' "the copyright file is machine-readable"
check '[ "$(paragraph "Files: *" | grep "^License:")" = "License: GPL-3+" ]' "korvid's own files are GPL-3+"
check 'paragraph "License: GPL-3+" | grep -q "/usr/share/common-licenses/GPL-3"' "the GPL paragraph points at the licence's text"
check '! grep -qi freeware <<< "$copyright"' "nothing calls korvid freeware"
for name in $(grep -o "^License: [^ ]*" <<< "$copyright" | sort -u | cut -d" " -f2); do
    check '[ "$(paragraph "License: $name" | wc -l)" -gt 1 ]' "the licence $name has its text"
done

echo "lintian:"
check 'lintian --fail-on error,warning --tag-display-limit 0 "$deb"' "lintian reports no error or warning"
licence_tags=$(lintian -I -E --pedantic --tag-display-limit 0 "$deb" 2>/dev/null | grep -Ei "copyright|licen[cs]e" || true)
check '[ -z "$licence_tags" ]' "lintian says nothing about the licences: $licence_tags"

finish
