# Sourced by the benchmarks that set the panel beside the bare window of bench/startup_probe.cpp.
# `probe_x PREFIX FIRST_DISPLAY APP PROBE` builds both release programs when either is missing and starts
# a private Xvfb (private_x.sh) with a compositor, so the transparent window is drawn as on a desktop.

# shellcheck source=private_x.sh
source "$(dirname "${BASH_SOURCE[0]}")/private_x.sh"

probe_x() {
    local prefix=$1 display=$2 app=$3 probe=$4
    [ -x "$app" ] && [ -x "$probe" ] || {
        cmake --preset release >/dev/null && cmake --build --preset release --target tarvik_desktop startup_probe
    }
    private_x "$prefix" "$display"
    background xcompmgr
}
