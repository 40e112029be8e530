#!/usr/bin/env bash
# The real panel on Wayland desktops, headless: sway (with XWayland, as user nobody: it refuses root)
# with the real desktop portal, PipeWire and a stand-in GlobalShortcuts backend, then mutter. Runs
# tests/e2e/wayland_e2e.py in a private network namespace (the panel probes the fixed model-server
# port); the desktops' sockets are files in the run's folder. The panel on sway is left in
# build/artifacts/wayland-sway-panel.png.
#   scripts/wayland-e2e.sh [scenario ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

cmake --preset release >/dev/null
cmake --build --preset release --target tarvik_desktop tarvik_invoke

mkdir -p build/artifacts
TARVIK_APP="$root/build/bin/tarvik_desktop" TARVIK_INVOKE="$root/build/bin/tarvik-invoke" \
    TARVIK_ARTIFACTS="$root/build/artifacts" \
    unshare --net -- sh -c 'ip link set lo up && exec python3 tests/e2e/wayland_e2e.py "$@"' wayland "$@"
