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
cmake --preset release >/dev/null
cmake --build --preset release --target tarvik_desktop
cmake --preset dev >/dev/null
cmake --build --preset dev --target model_server_double

# shellcheck source=../scripts/lib/private_x.sh
source "$root/scripts/lib/private_x.sh"
private_x tarvik-stream 110
background xcompmgr
sleep 0.5
TARVIK_APP="${TARVIK_APP:-$root/build/bin/tarvik_desktop}" TARVIK_SNI_WATCHER="" TARVIK_LATE_SESSION_BUS="" \
    TARVIK_MODEL_SERVER_DOUBLE_DIR="$root/build/dev/test-bin" \
    unshare --net -- sh -c 'ip link set lo up && exec dbus-run-session -- python3 bench/stream_window.py "$@"' \
    stream "$@"
