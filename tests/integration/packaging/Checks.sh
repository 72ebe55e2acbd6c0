# What the packaging tests share: `check CONDITION WHAT` runs every check and
# names each that fails; `finish` fails the test if any did.
failures=0
check() { if ! eval "$1"; then echo "FAILED: $2"; failures=$((failures + 1)); fi; }
finish() { [ "$failures" -eq 0 ]; }
