# Sourced by the scripts that start private services.
#
#   wait_until WHAT LOG... -- COMMAND [ARGS...]
#
# Runs the command every tenth of a second until it succeeds, for up to 15
# seconds; if it never does, says that WHAT did not start, shows the logs and
# ends the calling script.
wait_until()
{
    local what=$1 logs=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        logs+=("$1")
        shift
    done
    shift

    for _ in $(seq 1 150); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done

    echo "$what did not start:" >&2
    cat "${logs[@]}" >&2 2>/dev/null
    exit 1
}
