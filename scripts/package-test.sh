#!/usr/bin/env bash
# Builds the packages and installs the Debian one on this machine as a user would (apt-get install
# ./tarvik_*.deb): the tools answer from /usr/bin and the panel starts from its desktop entry under a
# private X server. The package is removed again at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/package.sh
deb="$(ls build/packages/tarvik_*.deb)"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt_quiet() { DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "$@" -y -qq -o=Dpkg::Use-Pty=0 >/dev/null; }
# A package of the same version left by an earlier run would be kept instead of this build's.
dpkg-query -W tarvik >/dev/null 2>&1 && apt_quiet remove tarvik
apt_quiet install --no-install-recommends "./$deb"

# shellcheck source=lib/private_x.sh
source "$root/scripts/lib/private_x.sh"
private_x tarvik-package 150
remove_package() {
    cleanup
    apt_quiet remove tarvik
}
trap remove_package EXIT

fail() { echo "package test: $*" >&2; exit 1; }
[ "$(command -v tarvik-invoke)" = /usr/bin/tarvik-invoke ] || fail "tarvik-invoke is not on the search path"
tarvik-invoke --schema | python3 -c 'import json, sys; t = json.load(sys.stdin); assert len(t) > 20, t' ||
    fail "tarvik-invoke --schema did not print the command table"
echo "package test: /usr/bin/tarvik-invoke --schema answers"

# The panel as the desktop starts it: through its entry, found by name in the XDG data folders.
background dbus-daemon --session --nofork --address="unix:path=$work/run/bus"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/bus"
for _ in $(seq 50); do [ -S "$work/run/bus" ] && break; sleep 0.1; done
TARVIK_TRACE_STARTUP=1 gio launch /usr/share/applications/tarvik.desktop >"$work/panel.log" 2>&1 &
for _ in $(seq 300); do grep -q "first command answered" "$work/panel.log" && break; sleep 0.1; done
grep -q "first command answered" "$work/panel.log" || { cat "$work/panel.log" >&2; fail "the panel did not answer its page"; }
xdotool search --name '^Tarvik$' >/dev/null || fail "no Tarvik window"
installed_pid=""
for pid in $(pgrep -x tarvik_desktop); do
    [ "$(readlink "/proc/$pid/exe")" = /usr/bin/tarvik_desktop ] && installed_pid=$pid
done
[ -n "$installed_pid" ] || fail "no process of /usr/bin/tarvik_desktop"
kill "$installed_pid"
echo "package test: the installed panel started from its desktop entry and answered its page"
