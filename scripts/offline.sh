#!/usr/bin/env bash
# Runs a command where no host outside this machine can be reached: in a
# network namespace of its own whose only interface is the loopback one, so
# any connection or name lookup that leaves the machine fails at once. Tests
# run this way (with-services.sh starts here), so none can come to depend on
# the outside world by accident.
#
#   scripts/offline.sh COMMAND [ARGS...]
#
# Without namespaces (no privilege for them) the command runs as it is, with
# KORVID_OFFLINE=unavailable, and the canary test (TestEnvironment) fails to
# say so.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

# Already inside: nested services share the namespace of the outer ones.
if [ "${KORVID_OFFLINE:-}" = namespace ]; then
    exec "$@"
fi

# Inside: the loopback interface up, and the outside names that korvid itself
# knows (its first page and the search sites) answering with this machine, so
# that even their lookups never leave it. (A mount namespace of its own holds
# that hosts file; where none can be made the names simply fail to resolve.)
inside='ip link set lo up || exit 1
hosts=$(mktemp /tmp/korvid-hosts.XXXXXX) && {
    cat /etc/hosts
    echo "127.0.0.1 www.google.com google.com www.bing.com bing.com duckduckgo.com www.duckduckgo.com"
} > "$hosts" && mount --bind "$hosts" /etc/hosts 2>/dev/null
rm -f "$hosts"
exec "$@"'
export KORVID_OFFLINE=namespace

if unshare --net --mount true 2>/dev/null; then
    exec unshare --net --mount -- bash -c "$inside" offline "$@"
fi

# Not root: a user namespace of one's own may still create the others.
if unshare --user --map-root-user --net --mount true 2>/dev/null; then
    exec unshare --user --map-root-user --net --mount -- bash -c "$inside" offline "$@"
fi

echo "$0: no network namespace can be made here; running with the network open" >&2
export KORVID_OFFLINE=unavailable
exec "$@"
