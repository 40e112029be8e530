#!/usr/bin/env bash
# The real panel after long use (bench/long_use.py): 300 streamed answers in one chat, then that chat
# opened from the drawer and 30 chats switched (soak); one answer of 10 MB (huge). The release program
# under a private Xvfb with a compositor, a private D-Bus session and a private network namespace (the
# panel starts the model-server double on the fixed port 11434).
#   bench/long_use.sh [soak|huge]
#   ANSWERS=60 bench/long_use.sh soak     a shorter soak
#   TARVIK_APP=path bench/long_use.sh     another build of the program (to compare with)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target tarvik_desktop
cmake --preset dev >/dev/null
cmake --build --preset dev --target model_server_double

# shellcheck source=../scripts/lib/private_x.sh
source "$root/scripts/lib/private_x.sh"
private_x tarvik-long-use 130
background xcompmgr
sleep 0.5
TARVIK_APP="${TARVIK_APP:-$root/build/bin/tarvik_desktop}" TARVIK_SNI_WATCHER="" TARVIK_LATE_SESSION_BUS="" \
    TARVIK_MODEL_SERVER_DOUBLE_DIR="$root/build/dev/test-bin" \
    unshare --net -- sh -c 'ip link set lo up && exec dbus-run-session -- python3 bench/long_use.py "$@"' \
    long-use "$@"
