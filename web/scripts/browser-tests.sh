#!/usr/bin/env bash
# Browser tests: the built page in Debian's chromium against the model-server
# double. The page talks to the model server on its fixed default port 11434,
# so everything runs in a private network namespace with only a loopback
# interface, where that port belongs to the test and no real server is met.
#   scripts/browser-tests.sh [test file ...]
set -euo pipefail
web="$(cd "$(dirname "$0")/.." && pwd)"
cd "$web"

npm run build --silent
files=("$@")
[ ${#files[@]} -gt 0 ] || files=(browser/*.test.mjs)
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
exec unshare --net "${as_root[@]}" -- sh -c 'ip link set lo up && exec node --test --test-concurrency=1 "$@"' browser-tests "${files[@]}"
