#!/usr/bin/env bash
# Where the memory of the panel at rest goes: 5 s after its first painted frame, the proportional memory
# (PSS) of the program, its web process and its network process, by mapping (a file, the heap, anonymous
# memory, the GPU driver's buffers), the largest first; beside the same table for the bare window of
# bench/startup_probe.cpp. Runs under a private Xvfb with a compositor, as bench/startup.sh does.
#   bench/memory_map.sh [rows]
#   PANEL_ENV='VAR=VALUE …' bench/memory_map.sh     also the panel with these in its environment (levers)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
app="${TARVIK_APP:-$root/build/bin/tarvik_desktop}"
probe="$root/build/bin/startup_probe"
# shellcheck source=../scripts/lib/probe_x.sh
source "$root/scripts/lib/probe_x.sh"
probe_x tarvik-memory 140 "$app" "$probe"
dbus-run-session -- python3 bench/memory_map.py "$app" "$probe" "${1:-12}"
