#!/usr/bin/env bash
# How busy the real panel is while an answer streams at 50 fragments a second (bench/stream_window.py):
# the release program under a private Xvfb with a compositor, a private D-Bus session and a private network
# namespace (the panel starts the model-server double on the fixed port 11434).
#   bench/stream_window.sh [rounds]
#   CHUNK_BYTES=500 bench/stream_window.sh     several words per fragment: the answer grows to about 40 KB
#   PANEL_ENV='VAR=VALUE …' bench/stream_window.sh    the panel with these in its environment (levers)
#   TARVIK_APP=path bench/stream_window.sh     another build of the program (to compare with)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# shellcheck source=../scripts/lib/real_panel.sh
source "$root/scripts/lib/real_panel.sh"
real_panel tarvik-stream 110 bench/stream_window.py "$@"
