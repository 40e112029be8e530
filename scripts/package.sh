#!/usr/bin/env bash
# Builds the packages a user installs into build/packages/: the Debian package of the panel and its tools,
# made from the release build, and the Windows installer, made from the Windows build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$root/build/packages"

cmake --preset release >/dev/null
cmake --build --preset release --target tarvik_desktop tarvik_invoke routebench
mkdir -p "$out"
(cd build/release && cpack -G DEB -B "$out" >/dev/null)
# CPack leaves its staging folder beside the package.
rm -rf "$out/_CPack_Packages"

# The Windows programs embed the page with the build machine's compressing tool, the release build's here.
cmake --preset windows -DTARVIK_HOST_EMBED="$root/build/release/apps/tarvik_desktop/tarvik_embed" >/dev/null
cmake --build --preset windows --target windows_installer
cp build/windows/packages/tarvik-*-setup.exe "$out/"
ls "$out"/tarvik_*.deb "$out"/tarvik-*-setup.exe
