#!/usr/bin/env bash
# Warm start-up of the panel to the page's first answered command and to its first painted frame (when
# the window stops being see-through), and the proportional memory (PSS) of the program and its WebKit
# processes at rest. Runs under a private Xvfb with a compositor, so
# the transparent window is drawn as on a desktop. Targets: 0.9 s and 200 MB.
#   bench/startup.sh [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
runs="${1:-5}"
app="$root/build/bin/tarvik_desktop"
[ -x "$app" ] || { cmake --preset release >/dev/null && cmake --build --preset release --target tarvik_desktop; }

# shellcheck source=../scripts/lib/private_x.sh
source "$root/scripts/lib/private_x.sh"
private_x tarvik-bench 120
background xcompmgr

cat >"$work/measure.py" <<'PY'
import os, subprocess, sys, time, statistics

app, runs = sys.argv[1], int(sys.argv[2])
env = dict(os.environ, TARVIK_TRACE_STARTUP="1")

def tree(pid):
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        try:
            children = open(f"/proc/{p}/task/{p}/children").read().split()
        except OSError:
            children = []
        todo += [int(c) for c in children]
    return found

def pss_kb(pid):
    try:
        for line in open(f"/proc/{pid}/smaps_rollup"):
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0

times, painted, memory = [], [], []
for run in range(runs + 1):  # the first run only warms the caches
    started = time.time()
    proc = subprocess.Popen([app], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    seen = {}  # the two start-up lines, in whichever order they come; other lines are skipped
    while len(seen) < 2:
        line = proc.stdout.readline()
        if not line:
            sys.exit(f"the panel ended before its start-up lines; it printed {sorted(seen)}")
        for mark in ("first command answered at", "first frame painted at"):
            if mark in line:
                seen[mark] = int(line.split()[-1]) / 1000.0 - started
    if run:
        times.append(seen["first command answered at"])
        painted.append(seen["first frame painted at"])
    time.sleep(5)  # at rest
    parts = {}
    for p in tree(proc.pid):
        name = open(f"/proc/{p}/comm").read().strip()
        parts[name] = parts.get(name, 0) + pss_kb(p)
    if run:
        memory.append(parts)
    proc.terminate()
    proc.wait(10)

print(f"start-up to the first answered command (warm, {runs} runs): median {statistics.median(times):.3f} s, "
      f"min {min(times):.3f} s, max {max(times):.3f} s  (target 0.9 s)")
print(f"start-up to the first painted frame (warm, {runs} runs): median {statistics.median(painted):.3f} s, "
      f"min {min(painted):.3f} s, max {max(painted):.3f} s")
totals = [sum(m.values()) / 1024 for m in memory]
print(f"PSS at rest, all processes: median {statistics.median(totals):.0f} MB (target 200 MB)")
for name in sorted(memory[-1]):
    print(f"  {name}: {memory[-1][name] / 1024:.0f} MB")
PY
dbus-run-session -- python3 "$work/measure.py" "$app" "$runs"
