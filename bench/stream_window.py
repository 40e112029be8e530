#!/usr/bin/env python3
"""How busy the real panel is while an answer streams: the release program under Xvfb with a compositor,
the model-server double as its `ollama serve` streaming the streaming benchmarks' mixed Markdown answer at
50 fragments a second, the question typed into the real window through WebKitWebDriver.

For every 5 s window it reads the CPU time (/proc, utime + stime) of the web process's main thread (where
the page's script, style, layout and paint run), of the whole web process (with its compositor and painting
threads) and of the program's own main thread, as a share of wall time, beside the answer's size. The same
panel at rest on the same page, measured just before sending, is the baseline. Run by bench/stream_window.sh.
"""
import os
import pathlib
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import panel_e2e as e2e  # noqa: E402 - the real window's driver, shared with the end-to-end tests

SECONDS = 30
WINDOW_S = 5
ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 3
CHUNK_BYTES = os.environ.get("CHUNK_BYTES", "0")
TICK = os.sysconf("SC_CLK_TCK")
# Levers to try: PANEL_ENV='VAR=VALUE …' goes into the panel's environment.
PANEL_ENV = dict(a.split("=", 1) for a in os.environ.get("PANEL_ENV", "").split())


def cpu_seconds(pid, tid=None):
    """utime + stime of one thread, or of the whole process when no thread is named."""
    path = f"/proc/{pid}/task/{tid}/stat" if tid else f"/proc/{pid}/stat"
    fields = pathlib.Path(path).read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def children(pid):
    return [int(c) for c in pathlib.Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]


def web_process(panel):
    for child in children(panel):
        if pathlib.Path(f"/proc/{child}/comm").read_text().strip().startswith("WebKitWebProces"):
            return child
    return None


def threads(pid):
    """CPU seconds of each of the process's threads by thread name (threads of one name summed)."""
    found = {}
    for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
            found[name] = found.get(name, 0) + cpu_seconds(pid, task.name)
        except OSError:
            pass  # a thread that ended meanwhile
    return found


def sample(panel, web):
    return {"page": cpu_seconds(web, web), "web": cpu_seconds(web), "program": cpu_seconds(panel, panel),
            "threads": threads(web), "at": time.monotonic()}


def shares(before, after):
    wall = after["at"] - before["at"]
    found = {k: 100 * (after[k] - before[k]) / wall for k in ("page", "web", "program")}
    found["threads"] = {name: 100 * (cpu - before["threads"].get(name, 0)) / wall
                        for name, cpu in after["threads"].items()}
    return found


ANSWER_LENGTH = "return document.querySelector('[data-role=assistant]:last-child .md')?.textContent.length ?? 0"


def one_round(answer):
    """[rest windows], [stream windows]: each a dict of CPU shares, the stream's with the answer's KB."""
    home = e2e.Home()
    try:
        with e2e.model_server_double(**PANEL_ENV, TARVIK_DOUBLE_ANSWER=answer, TARVIK_DOUBLE_CHUNK_BYTES=CHUNK_BYTES,
                                     TARVIK_DOUBLE_CHUNK_DELAY_MS="20") as env:
            with e2e.page_session(home, **env) as web:
                e2e.wait_for("Ollama OK in the header", lambda: web.script(e2e.PILL) == "Ollama OK", 20)
                e2e.skip_tour(web)
                panel = e2e.running(os.path.realpath(e2e.APP))[0]
                page = e2e.wait_for("the web process", lambda: web_process(panel), 5)
                field = web.find(".composer .field")
                time.sleep(2)  # the start-up's own work settles
                rest, before = [], sample(panel, page)
                for _ in range(2):
                    time.sleep(WINDOW_S)
                    now = sample(panel, page)
                    rest.append(shares(before, now))
                    before = now
                web.type(field, "Расскажи подробно\ue007")
                e2e.wait_for("the answer to start", lambda: web.script(ANSWER_LENGTH) > 0, 15)
                stream, before = [], sample(panel, page)
                for _ in range(SECONDS // WINDOW_S):
                    time.sleep(WINDOW_S)
                    now = sample(panel, page)
                    stream.append(dict(shares(before, now), kb=web.script(ANSWER_LENGTH) / 1024))
                    before = sample(panel, page)  # the size query above is not counted
                return rest, stream
    finally:
        home.cleanup()


def main():
    answer = subprocess.run(
        ["node", "--input-type=module", "-e",
         "import { streamedAnswer } from './web/bench/stream-common.mjs'; process.stdout.write(streamedAnswer());"],
        check=True, capture_output=True, text=True).stdout
    rounds = [one_round(answer) for _ in range(ROUNDS)]
    med = statistics.median
    print(f"the real window{' with ' + os.environ['PANEL_ENV'] if PANEL_ENV else ''}, 50 fragments/s ({'a word' if CHUNK_BYTES == '0' else CHUNK_BYTES + ' bytes'} each) "
          f"for {SECONDS} s, CPU share of wall time per {WINDOW_S} s window, medians of {ROUNDS} rounds "
          f"(target: the page's thread at most 10 %, flat as the answer grows)")
    rest = [w for r, _ in rounds for w in r]
    print("  at rest (baseline): page thread {:.1f} %, web process {:.1f} %, program {:.1f} %".format(
        *(med([w[k] for w in rest]) for k in ("page", "web", "program"))))
    windows = len(rounds[0][1])
    for i in range(windows):
        cells = [r[1][i] for r in rounds]
        print("  {:>2}-{:<2} s, {:5.1f} KB: page thread {:5.1f} %, web process {:5.1f} %, program {:4.1f} %".format(
            i * WINDOW_S, (i + 1) * WINDOW_S, med([c["kb"] for c in cells]),
            *(med([c[k] for c in cells]) for k in ("page", "web", "program"))))
    whole = [w for _, s in rounds for w in s]
    page, rest_page = med([w["page"] for w in whole]), med([w["page"] for w in rest])
    print(f"  streaming: page thread {page:.1f} % ({page - rest_page:+.1f} points over rest), "
          f"web process {med([w['web'] for w in whole]):.1f} %, program {med([w['program'] for w in whole]):.1f} %")
    names = {name for w in whole for name in w["threads"]}
    busiest = sorted(((med([w["threads"].get(n, 0) for w in whole]), n) for n in names), reverse=True)[:5]
    print("  the web process's busiest threads while streaming: " +
          ", ".join(f"{name} {share:.1f} %" for share, name in busiest))
    return 0


if __name__ == "__main__":
    sys.exit(main())
