# Sourced by the scripts that run the panel under a private X server. `private_x PREFIX FIRST_DISPLAY`
# makes a work folder (in $work, removed at exit), starts Xvfb on the first free display from
# FIRST_DISPLAY, and points HOME and the XDG folders into the work folder. `background CMD…` starts a
# helper whose output goes to a log in the work folder; every one is stopped at exit.

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}

background() {
    "$@" >"$work/$(basename "$1").log" 2>&1 &
    pids+=($!)
}

private_x() {
    work="$(mktemp -d "/tmp/$1.XXXXXX")"
    trap cleanup EXIT
    local display=$2
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    background Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp
    export DISPLAY=":$display"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    mkdir -p "$work/run" && chmod 700 "$work/run"
    export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
        XDG_CACHE_HOME="$work/cache" NO_AT_BRIDGE=1
}
