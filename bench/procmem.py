"""What the benchmarks read of a running process from /proc: its process tree, its name, its
proportional memory (PSS), whole or its anonymous part, and what it has written."""
import pathlib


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
