# Sourced by the benchmarks that drive the real panel through its page (bench/*.py, with the end-to-end
# tests' driver). `real_panel PREFIX FIRST_DISPLAY SCRIPT [ARG…]` builds the release program and the
# model-server double, starts a private Xvfb (private_x.sh) with a compositor, and runs the Python SCRIPT
# with its arguments in a private D-Bus session and a private network namespace, since the panel starts
# the double on the fixed port 11434. TARVIK_APP names another build of the program to run.

# shellcheck source=private_x.sh
source "$(dirname "${BASH_SOURCE[0]}")/private_x.sh"

real_panel() {
    local prefix=$1 display=$2 script=$3
    shift 3
    local root
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
    cmake --preset release >/dev/null
    cmake --build --preset release --target tarvik_desktop
    cmake --preset dev >/dev/null
    cmake --build --preset dev --target model_server_double
    private_x "$prefix" "$display"
    background xcompmgr
    sleep 0.5
    TARVIK_APP="${TARVIK_APP:-$root/build/bin/tarvik_desktop}" TARVIK_SNI_WATCHER="" TARVIK_LATE_SESSION_BUS="" \
        TARVIK_MODEL_SERVER_DOUBLE_DIR="$root/build/dev/test-bin" \
        unshare --net -- sh -c 'ip link set lo up && exec dbus-run-session -- python3 "$@"' "$prefix" "$script" "$@"
}
