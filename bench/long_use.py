#!/usr/bin/env python3
"""The real panel after long use: the release program under Xvfb with a compositor, the model-server double
as its `ollama serve`, questions typed into the page through WebKitWebDriver. Run by bench/long_use.sh.

  soak  300 streamed answers of about 3 KB at 50 fragments a second in one chat: the proportional memory
        (PSS) of the program and its WebKit processes every 50 answers, and the time from the Enter key to
        the question drawn on screen (send to visible) over the first and the last 20 answers; then that
        chat opened from the history drawer (time to its last screenful drawn), and 30 chats switched in
        the drawer (median time to the chat drawn, PSS before and after).
  huge  one answer of 10 MB: PSS and the longest page task while it streams, then after it is shown and
        after a new chat.
  rise  where the memory of the first answers goes: the web process's anonymous memory by what holds it
        (procmem.anonymous_by_kind) at rest, after 1, 2, 5 and 20 soak answers and after a new chat, and
        the anonymous memory of the program and of the network process beside it.

The baseline of every figure is the same panel at rest at the start of the run.
"""
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import procmem

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import panel_e2e as e2e  # noqa: E402 - the real window's driver, shared with the end-to-end tests

ANSWERS = int(os.environ.get("ANSWERS", "300"))
# Levers for the rise, as bench/memory_map.sh takes them: PANEL_ENV='JSC_useJIT=false'.
PANEL_ENV = dict(a.split("=", 1) for a in os.environ.get("PANEL_ENV", "").split())
CHATS = 30
END = "Конец ответа."
WEBKIT = ("WebKitWebProces", "WebKitNetworkPr")

# The question goes in as the user types it: the field's value, then Enter on the field. The time runs
# from the key to the first frame after the question's bubble appeared.
SEND = """
const [question, done] = arguments;
const field = document.querySelector('.composer .field');
const list = document.querySelector('.messages');
let started = 0;
const seen = () => [...list.querySelectorAll('[data-role=user]')].some((b) => b.textContent.includes(question));
const observer = new MutationObserver(() => {
  if (!seen()) return;
  observer.disconnect();
  requestAnimationFrame(() => setTimeout(() => done(performance.now() - started)));
});
observer.observe(list, { childList: true, subtree: true });
field.value = question;
field.dispatchEvent(new Event('input', { bubbles: true }));
started = performance.now();
field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
"""

# Resolves once no answer is arriving any more.
IDLE = """
const done = arguments[arguments.length - 1];
const poll = () => (document.querySelector('.composer .stop') ? setTimeout(poll, 20) : done(true));
poll();
"""

# Clicks the drawer's row titled `title` and times it to the frame after the chat's last answer is drawn
# (a bubble that was not on screen before, ending as every answer does) and the list is at its end:
# the last screenful. Only the last answer may be drawn there: an answer can be taller than the window.
OPEN = """
const [title, answerEnd, done] = arguments;
const list = document.querySelector('.messages');
const lastBubble = () => { const b = list.querySelectorAll('.bubble'); return b[b.length - 1]; };
const before = lastBubble();
const row = [...document.querySelectorAll('.chatside .row')].find((r) => r.querySelector('.title')?.textContent === title);
const started = performance.now();
row.click();
const check = () => {
  const last = lastBubble();
  const atEnd = list.scrollHeight - list.scrollTop - list.clientHeight < 2;
  if (last !== before && last?.querySelector('.md')?.textContent.trim().endsWith(answerEnd) && atEnd) {
    setTimeout(() => done(performance.now() - started));
  } else if (performance.now() - started > 20000) {
    const shown = last?.querySelector('.md')?.textContent.trim().slice(-40);
    done(`not drawn after 20 s: ${list.scrollHeight - list.scrollTop - list.clientHeight} px from the end, ` +
         `the last bubble ${last === before ? 'unchanged' : 'new'}, ending ${JSON.stringify(shown)}`);
  } else requestAnimationFrame(check);
};
requestAnimationFrame(check);
"""

DRAWER_OPEN = "document.querySelector('.chat .history')?.click(); return !!document.querySelector('.chatside .list');"
NEW_CHAT = "document.querySelector('.chatside .new').click();"

# The page's longest task while something runs: a timer every 10 ms notes how late it fires.
WATCH_TASKS = """
window.__longest = 0;
let expected = performance.now() + 10;
window.__watch = setInterval(() => {
  const now = performance.now();
  window.__longest = Math.max(window.__longest, now - expected);
  expected = now + 10;
}, 10);
"""
LONGEST = "const v = window.__longest; window.__longest = 0; return v;"


def family(panel):
    """The program and its WebKit processes (the model server it started is not the panel)."""
    return [p for p in procmem.tree(panel) if p == panel or procmem.comm(p) in WEBKIT]


def pss_mb(panel, part="Pss"):
    return sum(procmem.pss_kb(p, part) for p in family(panel)) / 1024


def written_mb(panel):
    """What the panel's processes have written: the store's files, and the messages between the processes."""
    return sum(procmem.written_bytes(p) for p in family(panel)) / 1e6


def memory(panel):
    """PSS and its anonymous part, in MB."""
    return pss_mb(panel), pss_mb(panel, "Pss_Anon")


def answer_of(size):
    """The streaming benchmarks' mixed Markdown answer, cut at a block's end near `size` characters, and
    a last line that tells its end on screen."""
    whole = subprocess.run(
        ["node", "--input-type=module", "-e",
         "import { streamedAnswer } from './web/bench/stream-common.mjs'; process.stdout.write(streamedAnswer());"],
        check=True, capture_output=True, text=True).stdout
    while len(whole) < size:
        whole += "\n\n" + whole
    return whole[: whole.rfind("\n\n", 0, size)] + "\n\n" + END


def started_panel(web):
    e2e.wait_for("Ollama OK in the header", lambda: web.script(e2e.PILL) == "Ollama OK", 20)
    e2e.skip_tour(web)
    panel = e2e.running(os.path.realpath(e2e.APP))[0]
    time.sleep(5)  # the start-up's own work settles: this is the panel at rest
    return panel


def ask(web, question):
    shown = web.async_script(SEND, question)
    web.async_script(IDLE)
    return shown


def open_chat(web, title):
    web.script(DRAWER_OPEN)
    took = web.async_script(OPEN, title, END)
    if isinstance(took, str):
        sys.exit(f"opening {title!r}: {took}")
    return took


def soak(home, answer):
    med = statistics.median
    # About 60 writes per answer, 20 ms apart: 50 fragments a second, an answer a little over a second.
    with e2e.model_server_double(TARVIK_DOUBLE_ANSWER=answer, TARVIK_DOUBLE_CHUNK_BYTES="1500",
                                 TARVIK_DOUBLE_CHUNK_DELAY_MS="20") as env, e2e.page_session(home, **env) as web:
        panel = started_panel(web)
        rest, rest_anon = memory(panel)
        print(f"soak: {ANSWERS} answers of {len(answer.encode()) / 1024:.1f} KB, 50 fragments/s, one chat")
        print(f"  PSS at rest (baseline) {rest:.0f} MB, anonymous {rest_anon:.0f} MB")
        shown, every = [], []
        for i in range(1, ANSWERS + 1):
            shown.append(ask(web, f"Вопрос номер {i}"))
            if i % 50 == 0 or i == ANSWERS:
                every.append(memory(panel))
                whole, anon = every[-1]
                print(f"  after {i:>3} answers: PSS {whole:.0f} MB ({whole / rest:.2f}x rest), "
                      f"anonymous {anon:.0f} MB ({anon / rest_anon:.2f}x)", flush=True)
        first, last = shown[:20], shown[-20:]
        print(f"  send to visible: first 20 answers median {med(first):.0f} ms (max {max(first):.0f}), "
              f"last 20 median {med(last):.0f} ms (max {max(last):.0f}); goal 50 ms after {ANSWERS} answers")
        whole, anon = every[-1]
        print(f"  PSS after {ANSWERS} answers {whole:.0f} MB: {whole / rest:.2f}x rest (goal 1.25x); "
              f"anonymous {anon:.0f} MB: {anon / rest_anon:.2f}x (the shared libraries' share moves with "
              "the other programs mapping them)")

        # The long chat opened again from the drawer, from a new chat holding one short exchange.
        web.script(DRAWER_OPEN)
        web.script(NEW_CHAT)
        ask(web, "Короткий чат 1")
        long_chat = "Вопрос номер 1"
        opened = [open_chat(web, long_chat)]
        for _ in range(2):
            web.script(DRAWER_OPEN)
            web.script(NEW_CHAT)
            ask(web, "Короткий чат 1")  # another short chat; the list shows the newest first
            opened.append(open_chat(web, long_chat))
        print(f"  the {ANSWERS}-answer chat opened from the drawer: median {med(opened):.0f} ms "
              f"({', '.join(f'{t:.0f}' for t in opened)}); goal 300 ms to the last screenful drawn")

        # Thirty chats, the long one among them, switched one after another.
        titles = [f"Короткий чат {n}" for n in range(2, CHATS + 1)]
        for title in titles:
            web.script(DRAWER_OPEN)
            web.script(NEW_CHAT)
            ask(web, title)
        chats = [long_chat, *titles]
        before = pss_mb(panel)
        switched = [open_chat(web, chat) for _ in range(2) for chat in chats]
        after = pss_mb(panel)
        print(f"  {len(chats)} chats switched in the drawer: median {med(switched):.0f} ms "
              f"(max {max(switched):.0f}), PSS {before:.0f} -> {after:.0f} MB; goal: unchanged or better")


def huge(home, size):
    answer = answer_of(size)
    with tempfile.NamedTemporaryFile("w", suffix=".md", delete=False) as file:
        file.write(answer)
    try:
        # Tokens of about 200 bytes in writes of 8 KB every 20 ms: the 10 MB arrive in about half a minute.
        with e2e.model_server_double(TARVIK_DOUBLE_ANSWER_FILE=file.name, TARVIK_DOUBLE_TOKEN_BYTES="200",
                                     TARVIK_DOUBLE_CHUNK_BYTES="8192",
                                     TARVIK_DOUBLE_CHUNK_DELAY_MS="20") as env, \
                e2e.page_session(home, **env) as web:
            panel = started_panel(web)
            rest = pss_mb(panel)
            print(f"huge: one answer of {len(answer.encode()) / 1e6:.1f} MB, writes of 8 KB at 50 a second")
            print(f"  PSS at rest (baseline) {rest:.0f} MB")
            web.script(WATCH_TASKS)
            started, written = time.monotonic(), written_mb(panel)
            web.async_script(SEND, "Огромный ответ")
            peak, longest = rest, 0.0
            while web.script("return !!document.querySelector('.composer .stop')"):
                time.sleep(1)
                peak = max(peak, pss_mb(panel))
                longest = max(longest, web.script(LONGEST))
            streamed = time.monotonic() - started
            print(f"  while it streams ({streamed:.1f} s): PSS up to {peak:.0f} MB (goal 400), longest page task "
                  f"{longest:.0f} ms (goal 200), {written_mb(panel) - written:.0f} MB written")
            # Shown: the end of the answer is on screen and nothing is left to draw.
            e2e.wait_for("the answer's end on screen", lambda: web.script(
                "const b = document.querySelectorAll('.messages .bubble');"
                "const groups = b[b.length - 1].querySelectorAll('.md .body > .group');"
                "const tail = b[b.length - 1].querySelector('.md .body > .block');"
                "return [groups[groups.length - 1], tail].map((e) => e?.textContent ?? '').join('').trim()"
                ".endsWith(arguments[0]);", END), 600)
            shown_at = time.monotonic() - started
            longest = max(longest, web.script(LONGEST))
            time.sleep(3)
            print(f"  shown {shown_at:.1f} s after sending: PSS {pss_mb(panel):.0f} MB, longest page task "
                  f"{max(longest, web.script(LONGEST)):.0f} ms")
            web.script(DRAWER_OPEN)
            web.script(NEW_CHAT)
            time.sleep(5)
            print(f"  after a new chat: PSS {pss_mb(panel):.0f} MB")
    finally:
        os.unlink(file.name)


def rise(home, answer):
    stages = [1, 2, 5, 20]
    with e2e.model_server_double(TARVIK_DOUBLE_ANSWER=answer, TARVIK_DOUBLE_CHUNK_BYTES="1500",
                                 TARVIK_DOUBLE_CHUNK_DELAY_MS="20") as env, \
            e2e.page_session(home, **env, **PANEL_ENV) as web:
        panel = started_panel(web)
        columns = []

        def note(title):
            time.sleep(3)  # the answer's last frames and the compiler threads settle
            web_process = next(p for p in family(panel) if procmem.comm(p) == WEBKIT[0])
            network = [p for p in family(panel) if procmem.comm(p) == WEBKIT[1]]
            anon = lambda p: procmem.pss_kb(p, "Pss_Anon")
            columns.append((title, procmem.anonymous_by_kind(web_process), anon(panel), sum(map(anon, network))))

        note("rest")
        for i in range(1, stages[-1] + 1):
            ask(web, f"Вопрос номер {i}")
            if i in stages:
                note(f"{i} ans")
        web.script(DRAWER_OPEN)
        web.script(NEW_CHAT)
        time.sleep(5)
        note("new chat")
    print(f"rise: anonymous memory (MB), answers of {len(answer.encode()) / 1024:.1f} KB in one chat"
          + (f", with {os.environ['PANEL_ENV']}" if PANEL_ENV else ""))
    print("  " + "".join(f"{title:>10}" for title, *_ in columns))
    web_row = lambda kb: "  " + "".join(f"{v / 1024:10.1f}" for v in kb)
    print(web_row([sum(kinds.values()) for _, kinds, _, _ in columns]) + "  web process")
    for kind in procmem.KINDS:
        print(web_row([kinds[kind] for _, kinds, _, _ in columns]) + f"    {kind}")
    print(web_row([program for _, _, program, _ in columns]) + "  the program")
    print(web_row([network for _, _, _, network in columns]) + "  network process")


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "soak"
    home = e2e.Home()
    try:
        if what == "soak":
            soak(home, answer_of(2300))  # about 3 KB: most of it is Cyrillic
        elif what == "rise":
            rise(home, answer_of(2300))
        else:
            huge(home, 6_800_000)  # characters: about 10 MB, most of it Cyrillic
    finally:
        home.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
