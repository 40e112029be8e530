#!/usr/bin/env bash
# The real panel after long use (bench/long_use.py): 300 streamed answers in one chat, then that chat
# opened from the drawer and 30 chats switched (soak); one answer of 10 MB (huge); where the memory of the
# first answers goes (rise). The release program under a private Xvfb with a compositor, a private D-Bus
# session and a private network namespace (the panel starts the model-server double on the fixed port 11434).
#   bench/long_use.sh [soak|huge|rise]
#   PANEL_ENV='VAR=VALUE …' bench/long_use.sh rise     the panel with these in its environment (levers)
#   ANSWERS=60 bench/long_use.sh soak     a shorter soak
#   TARVIK_APP=path bench/long_use.sh     another build of the program (to compare with)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# shellcheck source=../scripts/lib/real_panel.sh
source "$root/scripts/lib/real_panel.sh"
real_panel tarvik-long-use 130 bench/long_use.py "$@"
