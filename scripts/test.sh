#!/usr/bin/env bash
# Every test of the project, in stages; the first failing stage stops the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/deps.sh

echo "== C++ unit and integration tests (dev preset: ASan + UBSan)"
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev
# The dispatcher's threads once more under ThreadSanitizer, in a build of its own.
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan

echo "== The Windows build: mingw-w64 cross-build, its tests under Wine"
bash scripts/windows-test.sh

echo "== Front end: type check and vitest"
npm --prefix web run check
npm --prefix web test

echo "== A real model server: llama.cpp's llama-server and a tiny model (built once into build/llama-server)"
bash scripts/llama-server.sh >/dev/null

echo "== Front end in chromium against the model-server double and the real llama-server"
npm --prefix web run test:browser

echo "== The real panel under Xvfb (tray, shortcut, window state, page bridge)"
bash scripts/e2e.sh

echo "== The real panel on Wayland: sway with XWayland and the desktop portal, then mutter"
bash scripts/wayland-e2e.sh

echo "== The packages: built, installed and started as a user would"
bash scripts/package-test.sh
