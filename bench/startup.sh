#!/usr/bin/env bash
# Start-up of the panel to the page's first answered command and to its first painted frame (when the
# window stops being see-through), and the proportional memory (PSS) of the program and its WebKit
# processes 5 s after start, beside the bare window of bench/startup_probe.cpp (GTK and WebKitGTK with a
# tiny page) measured in the same rounds. Runs under a private Xvfb with a compositor, so the
# transparent window is drawn as on a desktop. Targets: first painted frame 0.9 s warm and 1.5 s with a
# fresh home folder, panel/probe 1.2x, 200 MB.
#   bench/startup.sh [runs]
#   FRESH=1 bench/startup.sh      every start with a new, empty home folder (no caches), else warm
#   LEVERS='cpu:WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 nodmabuf:WEBKIT_DISABLE_DMABUF_RENDERER=1' bench/startup.sh
#                                 also the panel with each NAME:VAR=VALUE[,VAR=VALUE] in its environment
#                                 (the bare window when NAME starts with "probe")
#   BASELINE=path/to/tarvik_desktop bench/startup.sh
#                                 also another build of the panel (say, main's) in the same rounds
# The variants take turns within each round (in alternating order); medians are printed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
runs="${1:-5}"
app="$root/build/bin/tarvik_desktop"
probe="$root/build/bin/startup_probe"
# shellcheck source=../scripts/lib/probe_x.sh
source "$root/scripts/lib/probe_x.sh"
probe_x tarvik-bench 120 "$app" "$probe"

cat >"$work/measure.py" <<'PY'
import os, shutil, subprocess, sys, tempfile, time, statistics
import procmem

app, probe, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
fresh = os.environ.get("FRESH") == "1"
variants = [("panel", app, {}), ("probe", probe, {})]
if os.environ.get("BASELINE"):
    variants.append(("baseline", os.environ["BASELINE"], {}))
for lever in os.environ.get("LEVERS", "").split():
    name, _, assignments = lever.partition(":")
    # A lever named probe… applies to the bare window instead.
    on_probe = name.startswith("probe")
    variants.append((name if on_probe else f"panel+{name}", probe if on_probe else app,
                     dict(a.split("=", 1) for a in assignments.split(","))))

def home_env(home):
    return {"HOME": home, "XDG_CONFIG_HOME": f"{home}/config", "XDG_DATA_HOME": f"{home}/data",
            "XDG_CACHE_HOME": f"{home}/cache"}

# Each variant keeps its own home folder between warm runs; a fresh run gets an empty one.
homes = {name: tempfile.mkdtemp(dir=work, prefix="home-") for name, _, _ in variants}

def leave_the_tour(pid):
    """Escape over the panel ends its first-run tour for good, as a user does once: a warm start is a
    returning user's, with no tour drawn."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    for window in found.stdout.split():
        subprocess.run(["xdotool", "windowfocus", window, "key", "--window", window, "Escape"], check=False)

def start_once(name, program, extra, warming=False):
    home = tempfile.mkdtemp(dir=work, prefix="fresh-") if fresh else homes[name]
    env = dict(os.environ, TARVIK_TRACE_STARTUP="1", **home_env(home), **extra)
    started = time.time()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    seen = {}  # the two start-up lines, in whichever order they come; other lines are skipped
    while len(seen) < 2:
        line = proc.stdout.readline()
        if not line:
            sys.exit(f"{name} ended before its start-up lines; it printed {sorted(seen)}")
        for mark in ("first command answered at", "first frame painted at"):
            if mark in line:
                seen[mark] = int(line.split()[-1]) / 1000.0 - started
    if warming and not fresh and program != probe:
        leave_the_tour(proc.pid)
    time.sleep(5)  # at rest
    parts = {}
    for p in procmem.tree(proc.pid):
        comm = procmem.comm(p)
        if comm:
            parts[comm] = parts.get(comm, 0) + procmem.pss_kb(p)
    proc.terminate()
    proc.wait(10)
    if fresh:
        shutil.rmtree(home, ignore_errors=True)
    return seen["first command answered at"], seen["first frame painted at"], parts

results = {name: [] for name, _, _ in variants}
for run in range(runs + 1):  # the first round only warms the system's caches (and ends the tour)
    order = variants if run % 2 else list(reversed(variants))
    for name, program, extra in order:
        measured = start_once(name, program, extra, warming=run == 0)
        if run:
            results[name].append(measured)

med = lambda xs: statistics.median(xs)
print(f"{'fresh home' if fresh else 'warm'}, medians of {runs} interleaved rounds "
      f"(targets: frame {'1.5' if fresh else '0.9'} s, panel/probe 1.2x, PSS 200 MB)")
base = {}
for name, _, _ in variants:
    rows = results[name]
    command, frame = med([r[0] for r in rows]), med([r[1] for r in rows])
    pss = med([sum(r[2].values()) / 1024 for r in rows])
    base.setdefault("panel", (frame, pss))
    ref = base["panel"]
    print(f"  {name:<16} first command {command:.3f} s, first painted frame {frame:.3f} s "
          f"(min {min(r[1] for r in rows):.3f}, max {max(r[1] for r in rows):.3f}), PSS {pss:.0f} MB"
          + ("" if name == "panel" else f"; {frame / ref[0]:.2f}x the panel's time, {pss / ref[1]:.2f}x its PSS"))
    if name in ("panel", "probe", "baseline"):
        last = rows[-1][2]
        print("    " + ", ".join(f"{k} {v / 1024:.0f} MB" for k, v in sorted(last.items())))
probe_frame, probe_pss = (med([r[1] for r in results["probe"]]), med([sum(r[2].values()) / 1024 for r in results["probe"]]))
for name in ("panel", "baseline"):
    if name in results:
        frame = med([r[1] for r in results[name]])
        pss = med([sum(r[2].values()) / 1024 for r in results[name]])
        print(f"  {name}/probe: {frame / probe_frame:.2f}x time to the first painted frame, {pss / probe_pss:.2f}x PSS")
PY
PYTHONPATH="$root/bench" dbus-run-session -- python3 "$work/measure.py" "$app" "$probe" "$runs" "$work"
