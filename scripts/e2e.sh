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
# llama.cpp's own server and its tiny model, for the scenario against a real OpenAI-compatible server.
llama_dir="$(bash scripts/llama-server.sh)"

# shellcheck source=lib/private_x.sh
source "$root/scripts/lib/private_x.sh"
private_x tarvik-e2e 90
cc -O1 -o "$work/sni_watcher" tests/e2e/sni_watcher.c $(pkg-config --cflags --libs gio-2.0)
cc -shared -fPIC -O1 -o "$work/late_session_bus.so" tests/e2e/late_session_bus.c \
    $(pkg-config --cflags --libs gio-2.0)
background openbox
background xcompmgr
sleep 0.5

mkdir -p build/artifacts
# A private network namespace with only a loopback interface: the panel probes and starts its model
# server on the fixed port 11434, which must not meet a real server on this machine. X stays reachable
# through its socket file.
TARVIK_APP="$root/build/bin/tarvik_desktop" TARVIK_SNI_WATCHER="$work/sni_watcher" \
    TARVIK_LATE_SESSION_BUS="$work/late_session_bus.so" TARVIK_ARTIFACTS="$root/build/artifacts" TARVIK_MODEL_SERVER_DOUBLE_DIR="$root/build/dev/test-bin" \
    TARVIK_LLAMA_SERVER_DIR="$llama_dir" \
    unshare --net -- sh -c 'ip link set lo up && exec dbus-run-session -- python3 tests/e2e/panel_e2e.py "$@"' \
    e2e "$@"
