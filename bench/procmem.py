"""What the benchmarks read of a running process from /proc: its process tree, its name, its
proportional memory (PSS), whole or its anonymous part, its mappings, and what it has written."""
import collections
import pathlib
import re


def tree(pid):
    """The process and all its descendants."""
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        try:
            todo += [int(c) for c in pathlib.Path(f"/proc/{p}/task/{p}/children").read_text().split()]
        except OSError:
            pass
    return found


def comm(pid):
    """The process's name, or "" once it has ended."""
    try:
        return pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def pss_kb(pid, part="Pss"):
    """The process's PSS in KB, or 0 once it has ended. `part` "Pss_Anon" is its anonymous memory alone
    (heaps, buffers): the shared libraries' share of PSS falls and rises as other programs on the machine
    map the same libraries and end, which the anonymous part does not."""
    try:
        for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith(f"{part}:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def written_bytes(pid):
    """Bytes the process has handed to write calls (files, pipes and sockets alike), or 0 once it has ended."""
    try:
        for line in pathlib.Path(f"/proc/{pid}/io").read_text().splitlines():
            if line.startswith("wchar:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def mappings(pid):
    """Each mapping of the process as (start, end, permissions, name, fields): the name is "[anon]" for
    anonymous memory without one, the fields are its smaps lines in KB ("Pss", "Anonymous", …)."""
    found = []
    for line in pathlib.Path(f"/proc/{pid}/smaps").read_text().splitlines():
        head = re.match(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$", line)
        if head:
            found.append((int(head[1], 16), int(head[2], 16), head[3], head[4] or "[anon]", {}))
        elif found and (field := re.match(r"^(\w+):\s+(\d+) kB$", line)):
            found[-1][4][field[1]] = int(field[2])
    return found


ARENA = 64 << 20  # glibc's heaps of its threads' arenas: 64 MB each, aligned to their size
KINDS = ("WebKit's allocator and small mappings", "glibc malloc", "JIT code", "GPU and shared-memory buffers",
         "large blocks", "written pages of mapped files", "stacks and the rest")


def anonymous_by_kind(pid):
    """The process's anonymous memory in KB by what holds it. JavaScriptCore reserves its executable
    pool whole (over 256 MB, executable), so every piece of that range is JIT code whatever its
    permissions now; a glibc arena's heap ends in the reserved rest of its 64 MB; a mapping of 1 MB
    or more written whole is one large block (a window surface, a buffer, a big string); the rest of
    the anonymous memory without a name is WebKit's own allocator (libpas: the DOM, the render tree,
    JavaScript's objects) and small mappings."""
    maps = mappings(pid)
    pools = [(s, e) for s, e, perms, name, _ in maps if name == "[anon]" and "x" in perms and e - s > (256 << 20)]
    arenas = {e - ARENA for s, e, perms, name, _ in maps if name == "[anon]" and perms == "---p" and e % ARENA == 0}
    kinds = collections.Counter(dict.fromkeys(KINDS, 0))
    for start, end, perms, name, fields in maps:
        anon = fields.get("Anonymous", 0)
        if not anon:
            continue
        if name == "[heap]" or (name == "[anon]" and start // ARENA * ARENA in arenas):
            kind = "glibc malloc"
        elif name == "[anon]" and ("x" in perms or any(s <= start < e for s, e in pools)):
            kind = "JIT code"
        elif name.startswith(("/dev/dri", "/memfd:", "/SYSV", "/dev/shm")):
            kind = "GPU and shared-memory buffers"
        elif name.startswith("/"):
            kind = "written pages of mapped files"
        elif name == "[anon]" and end - start >= (1 << 20) and anon * 1024 >= 0.95 * (end - start):
            kind = "large blocks"
        elif name == "[anon]":
            kind = "WebKit's allocator and small mappings"
        else:
            kind = "stacks and the rest"
        kinds[kind] += anon
    return kinds
