#!/usr/bin/env bash
# The real panel under Xvfb: builds the release program, starts a private X server with a window
# manager and a compositor, a private D-Bus session, and runs tests/e2e/panel_e2e.py in it.
# A screenshot of the panel is left in build/artifacts/panel.png.
#   scripts/e2e.sh [scenario ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

cmake --preset release >/dev/null
cmake --build --preset release --target tarvik_desktop tarvik_invoke
# The model-server double stands in for `ollama serve`; it lives with the tests in the dev build.
cmake --preset dev >/dev/null
cmake --build --preset dev --target model_server_double

work="$(mktemp -d /tmp/tarvik-e2e.XXXXXX)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cc -O1 -o "$work/sni_watcher" tests/e2e/sni_watcher.c $(pkg-config --cflags --libs gio-2.0)

# A display number nobody uses.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
mkdir -p "$work/run" && chmod 700 "$work/run"
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" NO_AT_BRIDGE=1
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
xcompmgr >"$work/xcompmgr.log" 2>&1 &
pids+=($!)
sleep 0.5

mkdir -p build/artifacts
# A private network namespace with only a loopback interface: the panel probes and starts its model
# server on the fixed port 11434, which must not meet a real server on this machine. X stays reachable
# through its socket file.
TARVIK_APP="$root/build/bin/tarvik_desktop" TARVIK_SNI_WATCHER="$work/sni_watcher" \
    TARVIK_ARTIFACTS="$root/build/artifacts" TARVIK_MODEL_SERVER_DOUBLE_DIR="$root/build/dev/test-bin" \
    unshare --net -- sh -c 'ip link set lo up && exec dbus-run-session -- python3 tests/e2e/panel_e2e.py "$@"' \
    e2e "$@"
