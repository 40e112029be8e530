#!/usr/bin/env python3
"""The mapping table of bench/memory_map.sh: PSS by mapping for each process of the panel and of the bare
window, 5 s after the first painted frame."""
import os
import re
import subprocess
import sys
import tempfile
import time

import procmem

app, probe, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
PANEL_ENV = dict(a.split("=", 1) for a in os.environ.get("PANEL_ENV", "").split())


def mappings(pid):
    """PSS in KB by mapping name; anonymous memory without a name is "[anon]"."""
    found = {}
    for _, _, _, name, fields in procmem.mappings(pid):
        # The GPU driver's and the shared-memory buffers carry numbered names: one row for each kind.
        name = re.sub(r"\d+", "N", name) if name.startswith(("/dev/", "/memfd:", "/SYSV")) else name
        found[name] = found.get(name, 0) + fields.get("Pss", 0)
    return found


def measure(program, extra):
    home = tempfile.mkdtemp(prefix="home-")
    env = dict(os.environ, TARVIK_TRACE_STARTUP="1", HOME=home, XDG_CONFIG_HOME=f"{home}/config",
               XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache", **extra)
    for _ in range(2):  # the first start fills the home's caches, as a panel in use has them
        proc = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        while "first frame painted at" not in (line := proc.stdout.readline()):
            if not line:
                sys.exit(f"{program} ended before its first frame")
        time.sleep(5)
        table = {}
        for p in procmem.tree(proc.pid):
            try:
                table[procmem.comm(p)] = mappings(p)
            except OSError:
                pass
        proc.terminate()
        proc.wait(10)
    return table


def show(title, table):
    print(f"{title}: {sum(sum(m.values()) for m in table.values()) / 1024:.0f} MB PSS")
    for comm, found in sorted(table.items()):
        print(f"  {comm}: {sum(found.values()) / 1024:.1f} MB")
        for name, kb in sorted(found.items(), key=lambda kv: -kv[1])[:rows]:
            print(f"    {kb / 1024:7.1f} MB  {name}")


show("panel", measure(app, {}))
if PANEL_ENV:
    show(f"panel with {os.environ['PANEL_ENV']}", measure(app, PANEL_ENV))
show("bare window", measure(probe, {}))
