#!/usr/bin/env bash
# The Windows stage: the pieces of the backend that build for Windows so far (docs/windows.md), cross-built
# with mingw-w64, and their tests run under Wine in the build tree's own prefix.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

cmake --preset windows >/dev/null
cmake --build --preset windows

wine_env=("$root/scripts/wine.sh" "$root/build/windows/wineprefix")
# One Wine server for the whole run, so that each test program does not start and stop its own; it is
# stopped by its prefix, which no other run uses.
"${wine_env[@]}" wineserver -w
"${wine_env[@]}" wineserver -p
# Wine draws its windows on X: the window tests get a virtual display of their own, numbered by Xvfb.
display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap '"${wine_env[@]}" wineserver -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do [[ -s "$display_file" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$display_file")"
"${wine_env[@]}" wine cmd /c exit 0 </dev/null >/dev/null 2>&1
ctest --preset windows
