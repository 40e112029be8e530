#!/usr/bin/env bash
# Renders the application icon from its vector source into the PNGs the page
# and the shell use, and the Windows icon. They are committed; run this only after changing
# icon.svg. Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
public="$here/../public"
src="$here/icon.svg"

command -v rsvg-convert >/dev/null || { echo "render-icons: rsvg-convert missing (apt-get install librsvg2-bin)" >&2; exit 1; }

mkdir -p "$public/icons"
# icon.png is the window and tray icon and the header logo (drawn at 18 px,
# so 256 keeps it sharp on scaled screens); the shell also wants 128 and 32.
rsvg-convert -w 256 -h 256 "$src" -o "$public/icons/icon.png"
rsvg-convert -w 128 -h 128 "$src" -o "$public/icons/128x128.png"
rsvg-convert -w 32 -h 32 "$src" -o "$public/icons/32x32.png"
# The Windows programs and their installer take an .ico (ImageMagick's convert).
convert "$public/icons/icon.png" -define icon:auto-resize=256,48,32,16 "$here/../../packaging/windows/tarvik.ico"
# The shell serves /icon.png and /icons/icon.png with the same bytes.
cp "$public/icons/icon.png" "$public/icon.png"
