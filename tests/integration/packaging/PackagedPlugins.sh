# Loads the plugins from the extracted package as hosts do: the LV2 through
# lilv (its tools, and a small host that restores a session and plays a note),
# the VST3 through the plugin-host test.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$KORVID_BUILD_DIR/package/korvid_1.0.1_amd64.deb" "$work/root"

source "$(dirname "$0")/Checks.sh"

# Hosts read the LV2 core data (the plugin classes) beside the plugins; only
# that bundle comes from the system, so an installed korvid cannot answer.
mkdir -p "$work/lv2-core" "$work/elsewhere"
ln -s /usr/lib/lv2/core.lv2 "$work/lv2-core/core.lv2"
lv2_path=$work/root/usr/lib/lv2:$work/lv2-core

# The same plugin, under its absolute URI, wherever the bundle sits.
cp -R "$work/root/usr/lib/lv2/korvid.lv2" "$work/elsewhere/"
for folder in "$work/root/usr/lib/lv2" "$work/elsewhere"; do
    listed=$(LV2_PATH=$folder:$work/lv2-core lv2ls)
    check '[ "$listed" = "$KORVID_LV2URI" ]' "lv2ls in $folder lists <$KORVID_LV2URI>, not <$listed>"
done

info=$(LV2_PATH=$lv2_path lv2info "$KORVID_LV2URI")
check 'grep -q "Class: *Instrument Plugin" <<< "$info"' "an instrument"
check 'grep -q "Author Homepage: *https://vorquist.invalid/" <<< "$info"' "the maintainer's homepage"
check 'grep -q "Author Email: *mailto:korvid@vorquist.invalid" <<< "$info"' "the maintainer's mail"

sox -n -r 48000 -c 2 -b 16 "$work/Tone.wav" synth 0.5 sine 440 vol 0.5
for rate in 48000 44100; do
    check 'LV2_PATH=$lv2_path "$KORVID_LV2_HOST_CHECK" "$KORVID_LV2URI" "$work/Tone.wav" $rate' \
        "the LV2 restores a session and sounds at $rate Hz"
done

check 'KORVID_TEST_VST3_BUNDLE=$work/root/usr/lib/vst3/korvid.vst3 "$KORVID_INTEGRATION_TESTS" --gtest_filter="HostedPlugin.*"' \
    "the VST3 loads in the plugin-host test"

finish
