#!/usr/bin/env bash
# Runs a command (wine, wineboot, wineserver) against one private Wine prefix: the Windows build's test
# runner and its prefix set-up share these settings. Usage: wine.sh PREFIX COMMAND [ARGS...]
set -euo pipefail
export WINEPREFIX="$1"
shift
export WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko install prompts; a crashing program ends at once instead of waiting in winedbg.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
exec "$@"
