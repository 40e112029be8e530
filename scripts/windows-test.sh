#!/usr/bin/env bash
# The Windows stage: the pieces of the backend that build for Windows so far (docs/windows.md), cross-built
# with mingw-w64, and their tests run under Wine in the build tree's own prefix.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# The Windows routebench must decide as the Linux one does (tests/routebench/same_decisions.sh): the dev
# build's program is the reference.
cmake --preset dev >/dev/null
cmake --build --preset dev --target routebench tarvik_embed
cmake --preset windows -DTARVIK_LINUX_ROUTEBENCH="$root/build/dev/bin/routebench" \
    -DTARVIK_HOST_EMBED="$root/build/dev/apps/tarvik_desktop/tarvik_embed" >/dev/null
cmake --build --preset windows

# The window, tray and shortcut tests need a display: a private Xvfb for the run, on a free display
# number it picks itself, stopped by its pid. Wine's desktop process starts below and keeps this one.
xvfb_number="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$xvfb_number" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -s "$xvfb_number" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$xvfb_number")"
rm -f "$xvfb_number"

wine_env=("$root/scripts/wine.sh" "$root/build/windows/wineprefix")
# One Wine server for the whole run, so that each test program does not start and stop its own; it is
# stopped by its prefix, which no other run uses.
"${wine_env[@]}" wineserver -w
"${wine_env[@]}" wineserver -p
trap '"${wine_env[@]}" wineserver -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true' EXIT
"${wine_env[@]}" wine cmd /c exit 0 </dev/null >/dev/null 2>&1
ctest --preset windows
