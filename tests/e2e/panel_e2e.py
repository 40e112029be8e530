#!/usr/bin/env python3
"""End-to-end tests of the real panel under Xvfb, driven from outside.

Run by scripts/e2e.sh inside a private X server (with openbox and xcompmgr) and a private D-Bus
session. Each scenario starts tarvik_desktop with its own HOME and XDG folders and checks what a user
would see: the window (xwininfo), the shortcut (xdotool), the close gesture (wmctrl), the tray menu
(D-Bus, through a stand-in StatusNotifierWatcher) and the page itself (WebKitWebDriver).
"""
import base64
import contextlib
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

from steps import expect, stop, wait_for
from webdriver import WebDriver

APP = os.environ["TARVIK_APP"]
WATCHER = os.environ["TARVIK_SNI_WATCHER"]
LATE_SESSION_BUS = os.environ["TARVIK_LATE_SESSION_BUS"]
TRAY_REBUILT = "the tray icon did not reach the tray host"
ARTIFACTS = pathlib.Path(os.environ.get("TARVIK_ARTIFACTS", "build/artifacts"))
SCREEN_W, SCREEN_H = 1920, 1080
PANEL_W = 380
failures = []


def sh(*args, check=True):
    done = subprocess.run(args, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(args)} exited {done.returncode}: {done.stderr.strip()}")
    return done.stdout


def running(program):
    """Processes running `program`, found by their program file, so nothing else on the machine is
    touched."""
    found = []
    for proc in pathlib.Path("/proc").iterdir():
        try:
            if proc.name.isdigit() and os.readlink(proc / "exe") == program:
                found.append(int(proc.name))
        except OSError:
            pass
    return found


def parent_of(pid):
    """The parent's pid, or None once the process has ended and been reaped."""
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    return int(stat.rsplit(")", 1)[1].split()[1])


def panels():
    """The running panels. A child the panel forks runs the panel's program file until it execs its own,
    and pids wrap often on a busy machine, so the lowest pid is not always the panel."""
    program = running(os.path.realpath(APP))
    return [pid for pid in program if parent_of(pid) not in program]


class Home:
    """An isolated HOME with its XDG folders; kept across restarts within one scenario."""

    def __init__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="tarvik-e2e-"))
        self.env = dict(os.environ)
        self.env.update(
            HOME=str(self.root),
            XDG_CONFIG_HOME=str(self.root / "config"),
            XDG_DATA_HOME=str(self.root / "data"),
            XDG_CACHE_HOME=str(self.root / "cache"),
            NO_AT_BRIDGE="1",
        )

    @property
    def state_file(self):
        return self.root / "data" / "app.tarvik.local" / "window-state.json"

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Tray:
    """Reads the registrations the stand-in watcher prints and clicks menu entries over D-Bus."""

    def __init__(self, watcher_output):
        self.lines = watcher_output

    def latest_item(self, after):
        def find():
            registered = [l for l in self.lines[after:] if not l.startswith("ready")]
            return registered[-1].split() if registered else None

        return wait_for("the tray item's registration", find)

    def click(self, item, label):
        sender, path = item
        menu = sh("gdbus", "call", "--session", "--dest", sender, "--object-path", path, "--method",
                  "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu")
        menu_path = re.search(r"objectpath '([^']+)'", menu).group(1)
        layout = sh("gdbus", "call", "--session", "--dest", sender, "--object-path", menu_path, "--method",
                    "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
        ids = {m.group(2): int(m.group(1)) for m in re.finditer(r"\((\d+), \{[^}]*'label': <'([^']*)'>", layout)}
        expect(label in ids, f"tray menu has no entry {label!r}: {sorted(ids)}")
        # Not checked: "Выход" can end the panel before its reply to this very call goes out; every
        # caller checks the click's effect instead.
        sh("gdbus", "call", "--session", "--dest", sender, "--object-path", menu_path, "--method",
           "com.canonical.dbusmenu.Event", "--", str(ids[label]), "clicked", "<0>", "0", check=False)
        return ids

    def property(self, item, name):
        sender, path = item
        return sh("gdbus", "call", "--session", "--dest", sender, "--object-path", path, "--method",
                  "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name)


def panel_window():
    out = sh("xdotool", "search", "--name", "^Tarvik$", check=False).split()
    return out[-1] if out else None


def window_info(wid):
    text = sh("xwininfo", "-id", wid)
    field = lambda name: re.search(rf"{name}:\s+(\S+)", text).group(1)
    return {
        "x": int(field("Absolute upper-left X")),
        "y": int(field("Absolute upper-left Y")),
        "width": int(field("Width")),
        "height": int(field("Height")),
        "viewable": field("Map State") == "IsViewable",
    }


def visible():
    wid = panel_window()
    if wid is None:
        return False
    try:
        return window_info(wid)["viewable"]
    except AssertionError:
        # The X server takes a moment to drop the windows of a client that has just ended, so a search
        # can still list the last panel's window after its process is gone.
        return False


def start(home, *args):
    log = open(home.root / "app.log", "a")
    return subprocess.Popen([APP, *args], env=home.env, cwd=home.root, stdout=log, stderr=subprocess.STDOUT)


def press_shortcut():
    sh("xdotool", "key", "ctrl+shift+space")
    time.sleep(0.6)


def scenario(function):
    def run(tray):
        home = Home()
        print(f"== {function.__name__}", flush=True)
        try:
            function(home, tray)
            print("   ok", flush=True)
        except Exception:  # noqa: BLE001 - every failure is reported, the next scenario still runs
            failures.append(function.__name__)
            traceback.print_exc()
            log = home.root / "app.log"
            if log.exists():
                print("   app log:\n" + log.read_text(errors="replace")[-3000:])
        finally:
            home.cleanup()

    run.__name__ = function.__name__
    return run


@scenario
def start_shortcut_close_and_tray_quit(home, tray):
    mark = len(tray.lines)
    app = start(home)
    try:
        wait_for("the panel", visible)
        time.sleep(1.0)  # let the window manager settle the placement
        info = window_info(panel_window())
        expect((info["x"], info["y"], info["width"], info["height"]) == (SCREEN_W - PANEL_W, 0, PANEL_W, SCREEN_H),
               f"panel at the right edge with full height, got {info}")
        item = tray.latest_item(mark)
        expect("Tarvik — voice-first AI side panel" in tray.property(item, "Title"), "tray tooltip")

        press_shortcut()  # the flag starts false: the first press shows (focuses) the visible panel
        expect(visible(), "first shortcut press keeps the panel visible")
        press_shortcut()
        expect(wait_for("hidden", lambda: not visible(), 5), "second press hides")
        press_shortcut()
        wait_for("shown by the third press", visible, 5)

        sh("wmctrl", "-c", "Tarvik")  # the window manager's close request (WM_DELETE_WINDOW)
        wait_for("hidden by close", lambda: not visible(), 5)
        time.sleep(0.5)
        expect(app.poll() is None, "closing the window keeps the process")

        tray.click(item, "Показать Tarvik")
        wait_for("shown from the tray", visible, 5)
        tray.click(item, "Скрыть в трей")
        wait_for("hidden from the tray", lambda: not visible(), 5)
        tray.click(item, "Выход")
        expect(app.wait(10) == 0, f"quit from the tray exits with 0, got {app.returncode}")
    finally:
        stop(app)


@scenario
def minimized_start_stays_hidden(home, tray):
    mark = len(tray.lines)
    app = start(home, "--other", "--minimized", "--minimized")
    try:
        item = tray.latest_item(mark)
        wait_for("the window", panel_window)
        time.sleep(1.5)
        expect(not visible(), "started hidden")
        expect(app.poll() is None, "running in the tray")
        press_shortcut()  # hidden and the flag agrees: one press shows
        wait_for("shown by the shortcut", visible, 5)
        tray.click(item, "Выход")
        expect(app.wait(10) == 0, "quit exits with 0")
        expect(TRAY_REBUILT not in (home.root / "app.log").read_text(), "a tray icon that connected is kept")
    finally:
        stop(app)


@scenario
def tray_icon_registers_when_its_session_bus_comes_late(home, tray):
    # AppIndicator's own connection arrives after it has seen the tray host (tests/e2e/late_session_bus.c).
    mark = len(tray.lines)
    home.env["LD_PRELOAD"] = LATE_SESSION_BUS
    app = start(home, "--minimized")
    try:
        item = tray.latest_item(mark)
        tray.click(item, "Показать Tarvik")
        wait_for("shown from the rebuilt tray menu", visible, 5)
        tray.click(item, "Выход")
        expect(app.wait(10) == 0, "quit from the rebuilt tray menu exits with 0")
        # Once with the library's race; never where the library gets its bus in time.
        expect((home.root / "app.log").read_text().count(TRAY_REBUILT) <= 1, "the tray icon is rebuilt once at most")
    finally:
        stop(app)


@scenario
def dragged_position_is_saved_on_hide_and_used_at_next_start(home, tray):
    mark = len(tray.lines)
    app = start(home)
    try:
        wait_for("the panel", visible)
        time.sleep(1.0)
        item = tray.latest_item(mark)
        wid = panel_window()
        before = window_info(wid)
        # A user drag through the window manager (openbox moves windows with Alt + left button).
        sh("xdotool", "mousemove", str(before["x"] + 100), "300", "keydown", "alt", "mousedown", "1")
        for step in range(1, 21):
            sh("xdotool", "mousemove", str(before["x"] + 100 - step * 3), str(300 + step * 20))
            time.sleep(0.02)
        sh("xdotool", "mouseup", "1", "keyup", "alt")
        time.sleep(0.5)
        after = window_info(wid)
        expect(after["y"] > 200, f"the drag moved the panel down, got {after}")
        press_shortcut()  # shows (flag was false)
        press_shortcut()  # hides: saves the last move
        wait_for("hidden", lambda: not visible(), 5)
        saved = json.loads(home.state_file.read_text())
        expect(list(saved) == ["x", "y"] and home.state_file.read_text() == json.dumps(saved, separators=(",", ":")),
               f"compact x then y: {home.state_file.read_text()}")
        expect(abs(saved["y"] - after["y"]) <= 1, f"saved y {saved} matches the dragged window {after}")
        tray.click(item, "Выход")
        expect(app.wait(10) == 0, "quit exits with 0")

        app = start(home)
        wait_for("the panel again", visible)
        time.sleep(1.0)
        again = window_info(panel_window())
        expect(again["x"] == SCREEN_W - PANEL_W and abs(again["y"] - saved["y"]) <= 1,
               f"next start at the right edge with the saved top edge {saved['y']}, got {again}")
    finally:
        stop(app)


@scenario
def taken_shortcut_makes_start_up_fail(home, tray):
    holder = start(home)
    other = Home()
    try:
        wait_for("the first panel", visible)
        # A panel of another session (its own bus) is another program holding the keys.
        second = subprocess.run(["dbus-run-session", "--", APP], env=other.env, cwd=other.root, capture_output=True,
                                text=True, timeout=30)
        expect(second.returncode != 0, "the second start fails")
        expect("start-up failed: global shortcut:" in second.stderr, f"fatal start-up message: {second.stderr!r}")
        expect(holder.poll() is None, "the first panel keeps running")
    finally:
        stop(holder)
        other.cleanup()


@scenario
def a_later_start_hands_over_to_the_running_panel(home, tray):
    first = start(home)
    try:
        wait_for("the panel", visible)
        later = lambda *args: subprocess.run([APP, *args], env=home.env, cwd=home.root, capture_output=True,
                                             text=True, timeout=30)
        toggled = later("--toggle")  # the flag starts false: this one shows (focuses) the shown panel
        expect(toggled.returncode == 0, f"--toggle exits 0: {toggled.stderr}")
        expect(later("--toggle").returncode == 0, "a second --toggle exits 0")
        wait_for("--toggle to hide the panel", lambda: not visible(), 5)
        plain = later()
        expect(plain.returncode == 0, f"a second start exits 0 instead of failing on the shortcut: {plain.stderr}")
        wait_for("the second start to show the first panel", visible, 5)
        expect(len(panels()) == 1, "one panel runs")
        expect(later("--quit").returncode == 0, "--quit exits 0")
        expect(first.wait(10) == 0, f"--quit ends the panel with 0, got {first.returncode}")
    finally:
        stop(first)


@contextlib.contextmanager
def page_session(home, launcher=(), **env):
    """The panel started by WebKitWebDriver (the program's environment is the driver's), its page loaded.
    `launcher` is a command the driver is started under (nsenter into a mount namespace)."""
    env = dict(home.env, TARVIK_AUTOMATION="1", **env)
    driver_log = open(home.root / "app.log", "a")
    driver = subprocess.Popen([*launcher, "WebKitWebDriver", "--port=4445"], env=env, stdout=driver_log,
                              stderr=subprocess.STDOUT)
    web = WebDriver(4445)
    try:
        wait_for("WebKitWebDriver", lambda: subprocess.run(["curl", "-sf", web.base + "/status"],
                                                           capture_output=True).returncode == 0, 10)
        web.start(APP)
        wait_for("the page", lambda: web.script("return document.readyState") == "complete")
        yield web
    finally:
        web.quit()
        stop(driver)
        # The panel takes a moment to end after its session does (it lets the page's storage settle),
        # and the next start must find the shortcut free.
        wait_for("the panel to end", lambda: not running(os.path.realpath(APP)), 10)


@contextlib.contextmanager
def model_server_double(**settings):
    """The environment in which the panel starts the model-server double as its `ollama serve`."""
    double_dir = os.environ["TARVIK_MODEL_SERVER_DOUBLE_DIR"]
    # The double answers only the panel's own app:// origin, as the real server would.
    try:
        yield dict(PATH=f"{double_dir}:{os.environ['PATH']}", **settings)
    finally:
        for pid in doubles_of_this_run(f"{double_dir}/ollama"):
            with contextlib.suppress(ProcessLookupError):  # ended by itself since it was listed
                os.kill(pid, signal.SIGTERM)
        wait_for("the started server to stop", lambda: not doubles_of_this_run(f"{double_dir}/ollama"), 5)


def doubles_of_this_run(program):
    """The doubles the panels of this run started (they inherit the run's private runtime folder): the
    browser tests run the same program file from the same build tree, and their double is not ours."""
    mine = f"XDG_RUNTIME_DIR={os.environ['XDG_RUNTIME_DIR']}".encode()
    found = []
    for pid in running(program):
        with contextlib.suppress(OSError):  # ended since it was listed
            if mine in pathlib.Path(f"/proc/{pid}/environ").read_bytes().split(b"\0"):
                found.append(pid)
    return found


CALL = """
const [command, args, done] = arguments;
window.webkit.messageHandlers.tarvik.postMessage({command, args})
  .then(value => done({ok: value}), error => done({error: String(error.message)}));
"""


@scenario
def page_bridge_events_and_settings_from_the_tray(home, tray):
    mark = len(tray.lines)
    # A stand-in for the desktop's default handler records what the panel hands to it.
    bin_dir = home.root / "bin"
    bin_dir.mkdir()
    opened = home.root / "opened.txt"
    (bin_dir / "xdg-open").write_text(f"#!/bin/sh\necho \"$1\" >> {opened}\n")
    (bin_dir / "xdg-open").chmod(0o755)
    with page_session(home, PATH=f"{bin_dir}:{os.environ['PATH']}") as web:
        expect(web.script("return document.title") == "Tarvik", "page title")
        expect(web.script("return location.href") == "app://localhost/index.html", "served from app://localhost/")
        expect(web.async_script(CALL, "get_autostart", {}) == {"ok": False}, "a command answers")
        expect(web.async_script(CALL, "set_autostart", {"enabled": True}) == {"ok": True}, "autostart on")
        entry = (home.root / "config" / "autostart" / "tarvik.desktop").read_text()
        expect(" --minimized\n" in entry, f"autostart entry carries --minimized: {entry}")
        expect(web.async_script(CALL, "Cmd_hide", {}) == {"error": 'unknown command "Cmd_hide"'}, "not found")
        expect(web.async_script(CALL, "set_autostart", {"enabled": "yes"}) ==
               {"error": 'set_autostart: argument "enabled" must be a boolean, not a string'}, "validation")
        report = web.async_script(CALL, "parse_code", {"source": "export const f = x => x"})
        expect(report["ok"]["function_names"] == ["x"], f"parse_code: {report}")
        expect(web.script("return typeof window.__tarvik.emit") == "function", "event hub at document start")

        # Navigation away from the page is refused; the page stays ours.
        web.script("location.href = 'https://example.invalid/'")
        time.sleep(1.0)
        expect(web.script("return location.href") == "app://localhost/index.html", "navigation refused")

        # target="_blank" links to ordinary addresses go to the desktop's handler, others nowhere.
        for href in ["https://example.invalid/a", "mailto:someone@example.invalid", "file:///etc/passwd"]:
            web.script("const a = document.createElement('a'); a.href = arguments[0]; a.target = '_blank';"
                       "a.id = 'e2e-link'; a.textContent = 'link'; a.style = 'position:fixed;top:0;left:0;"
                       "z-index:99999;padding:20px;background:#fff'; document.body.appendChild(a);", href)
            web.click("#e2e-link")  # a real click: pop-ups from script alone are blocked anyway
            web.script("document.getElementById('e2e-link').remove()")
        wait_for("the handler", lambda: opened.exists() and len(opened.read_text().split()) >= 2, 5)
        time.sleep(0.5)
        expect(opened.read_text().split() == ["https://example.invalid/a", "mailto:someone@example.invalid"],
               f"opened with the system handler: {opened.read_text()!r}")
        expect(web.script("return location.href") == "app://localhost/index.html", "the page stays")

        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        web.screenshot(ARTIFACTS / "panel.png")
        wid = panel_window()
        info = window_info(wid)
        sh("import", "-window", "root", "-crop", f"{info['width']}x{info['height']}+{info['x']}+{info['y']}",
           str(ARTIFACTS / "panel-on-desktop.png"))

        # Transparency: where the page paints nothing, the desktop behind the window shows through.
        def pixel(x, y):
            out = sh("import", "-window", "root", "-crop", f"1x1+{x}+{y}", "txt:-")
            return re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[1]).groups()

        probe = (info["x"] + info["width"] // 2, info["y"] + info["height"] // 3)
        painted = pixel(*probe)
        web.script("document.documentElement.replaceChildren(); document.documentElement.removeAttribute('class');"
                   "document.documentElement.style.background = 'transparent';")
        time.sleep(1.0)
        behind = pixel(info["x"] - 20, probe[1])
        see_through = pixel(*probe)
        expect(see_through == behind and see_through != painted,
               f"a transparent page shows the desktop: panel {see_through}, desktop {behind}, painted {painted}")
        web.script("location.reload()")
        wait_for("the page after reload", lambda: web.script("return document.readyState") == "complete")

        item = tray.latest_item(mark)
        tray.click(item, "Настройки")
        wait_for("the settings tab", lambda: "Настройки" in (web.script(
            "return [...document.querySelectorAll('[aria-current=page]')].map(e => e.textContent).join('|')") or ""), 5)
        expect(visible(), "Настройки shows the panel")


PILL = "return document.querySelector('.pill')?.textContent.trim() ?? ''"
BANNER = "return document.querySelector('.banner')?.textContent ?? ''"


@scenario
def model_server_status_reaches_the_header(home, tray):
    # e2e.sh runs in a private network namespace, so port 11434 belongs to this test alone.
    # The panel leaves a server it started running; the double is stopped when the block ends.
    with model_server_double() as env:
        with page_session(home, **env) as web:
            wait_for("Ollama OK in the header", lambda: web.script(PILL) == "Ollama OK", 15)
            expect(web.script(BANNER) == "", "no banner while the server answers")
        log = (home.root / "app.log").read_text(errors="replace")
        expect("[tarvik] ollama sidecar spawned, waiting for :11434..." in log, "the panel started the server")

    # No server and no program to start: the failure reaches the page even though it came before the
    # page had loaded.
    empty_bin = home.root / "empty-bin"
    empty_bin.mkdir()
    with page_session(home, PATH=f"{empty_bin}:/usr/bin:/bin") as web:
        wait_for("Ollama error in the header", lambda: web.script(PILL) == "Ollama error", 10)
        banner = web.script(BANNER)
        expect("Ollama не поднялась." in banner and "spawn failed: No such file or directory" in banner,
               f"the banner names the failure: {banner!r}")


CHAT_ANSWER = "Ответ **двойника**: всё на месте."
ANSWER_TEXT = ("return [...document.querySelectorAll('[data-role=assistant] .md')].map(e => e.textContent.trim())"
               ".join('|')")


@scenario
def chat_answer_survives_a_tray_quit(home, tray):
    with model_server_double(TARVIK_DOUBLE_ANSWER=CHAT_ANSWER, TARVIK_DOUBLE_CHUNK_BYTES="4",
                             TARVIK_DOUBLE_CHUNK_DELAY_MS="5") as env:
        mark = len(tray.lines)
        with page_session(home, **env) as web:
            wait_for("Ollama OK in the header", lambda: web.script(PILL) == "Ollama OK", 15)
            field = web.find(".composer .field")
            web.type(field, "Сохрани меня\ue007")  # typed key by key, Enter sends
            wait_for("the streamed answer", lambda: "Ответ двойника: всё на месте." in web.script(ANSWER_TEXT), 15)
            expect(web.script("return document.querySelector('[data-role=assistant]:last-child strong')?.textContent")
                   == "двойника", "the answer's Markdown is rendered")
            # Quit the moment the answer is complete: nothing is left for a quiet-period save.
            tray.click(tray.latest_item(mark), "Выход")
            wait_for("the panel to quit", lambda: panel_window() is None, 10)
        mark = len(tray.lines)
        with page_session(home, **env) as web:
            # At the panel's width the history is a drawer, closed until asked for.
            wait_for("the chat screen", lambda: shown(web, 'button[aria-label="Показать историю чатов"]'))
            skip_tour(web)
            web.click('button[aria-label="Показать историю чатов"]')
            wait_for("the saved chat in the list", lambda: web.script(
                "return [...document.querySelectorAll('.chatside .row .title')].map(e => e.textContent)") ==
                ["Сохрани меня"], 10)
            answers = web.script(ANSWER_TEXT)
            expect("Ответ двойника: всё на месте." in answers, f"the answer is back: {answers!r}")
            # Quit while the next answer is still streaming, the moment the question is sent.
            web.type(web.find(".composer .field"), "Не потеряй и это\ue007")
            tray.click(tray.latest_item(mark), "Выход")
            wait_for("the panel to quit", lambda: panel_window() is None, 10)
        with page_session(home, **env) as web:
            wait_for("the question sent just before the quit", lambda: web.script(
                "return [...document.querySelectorAll('[data-role=user]')].map(e => e.textContent).join('|')")
                .count("Не потеряй и это") == 1, 10)


WEB_PROCESS = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebProcess"
SHOTS_FOR_NOTE = pathlib.Path(os.environ.get("TARVIK_NOTE_SHOTS", ARTIFACTS / "note"))


def web_processes_of(pid):
    """The panel's own web processes (other panels on the machine have theirs)."""
    return [web for web in running(WEB_PROCESS) if parent_of(web) == pid]


def page_colour_share(path):
    """The share of the panel painted in the page's own background (--bg-narrow), which a blank or
    crashed view does not show."""
    return float(sh("convert", str(path), "-fuzz", "4%", "-fill", "white", "-opaque", "#1a1b26", "-fill", "black",
                    "+opaque", "white", "-colorspace", "gray", "-format", "%[fx:mean]", "info:"))


def changed_share(a, b):
    """The share of pixels that differ between two screenshots of the panel."""
    done = subprocess.run(["compare", "-metric", "AE", "-fuzz", "5%", str(a), str(b), "null:"],
                          capture_output=True, text=True)
    return float(done.stderr.split()[0]) / (PANEL_W * SCREEN_H)


@scenario
def the_page_comes_back_after_its_web_process_is_killed(home, tray):
    answer = " ".join(f"слово{i}" for i in range(600))
    SHOTS_FOR_NOTE.mkdir(parents=True, exist_ok=True)
    with model_server_double(TARVIK_DOUBLE_ANSWER=answer, TARVIK_DOUBLE_CHUNK_BYTES="8",
                             TARVIK_DOUBLE_CHUNK_DELAY_MS="40") as env:
        with page_session(home, **env) as web:
            [panel] = panels()
            try:
                wait_for("Ollama OK in the header", lambda: web.script(PILL) == "Ollama OK", 15)
                skip_tour(web)
                web.type(web.find(".composer .field"), "Переживи сбой\ue007")
                wait_for("the answer streaming", lambda: "слово5" in web.script(ANSWER_TEXT), 20)
                killed = web_processes_of(panel)
                expect(len(killed) == 1, f"one web process of the panel: {killed}")
                os.kill(killed[0], signal.SIGKILL)
                killed_at = time.monotonic()
                last_frame = SHOTS_FOR_NOTE / "page-at-web-process-kill.png"
                panel_shot(last_frame)
                # WebKitWebDriver ends its session with the web process, so from here on the panel is
                # looked at as a person would: a new web process, and a frame other than the last one.
                wait_for("a new web process", lambda: set(web_processes_of(panel)) - set(killed), 5)
                again = SHOTS_FOR_NOTE / "page-after-web-process-kill.png"
                seen = []

                def drawn_again():
                    panel_shot(again)
                    seen.append((round(time.monotonic() - killed_at, 2), page_colour_share(again),
                                 changed_share(last_frame, again)))
                    return seen[-1][1] > 0.5 and seen[-1][2] > 0.02

                try:
                    wait_for("the page drawn again", drawn_again, 5 - (time.monotonic() - killed_at))
                except AssertionError:
                    raise AssertionError(f"the page was not drawn again: {seen}") from None
                print(f"   the page was back {time.monotonic() - killed_at:.2f} s after the kill", flush=True)
                log = (home.root / "app.log").read_text(errors="replace")
                expect("[tarvik] the page's web process crashed; loading the page again" in log, log[-800:])

                # Dying again and again: three more kills within the minute, the last one leaves the text.
                # A process just sent SIGKILL is still listed until it has finished exiting, which under
                # load outlasts the next look; it would be reaped by the time it is killed again.
                for _ in range(3):
                    victims = wait_for("a new web process to kill",
                                       lambda: [p for p in web_processes_of(panel) if p not in killed], 5)
                    time.sleep(1.0)  # the page loading again
                    for victim in victims:
                        os.kill(victim, signal.SIGKILL)
                    killed += victims
                time.sleep(3.0)
                expect(not set(web_processes_of(panel)) - set(killed), "no fifth page after the fourth crash")
                log = (home.root / "app.log").read_text(errors="replace")
                expect(log.count("loading the page again") == 3 and "it keeps dying, not again" in log,
                       f"three reloads, then the text: {log[-800:]}")
                lit = panel_shot(SHOTS_FOR_NOTE / "page-keeps-crashing.png")
                expect(lit > 0.9, f"the native text in the page's colours fills the window ({lit})")
                expect(panels() == [panel], "the panel itself lives on")
            finally:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(panel, signal.SIGTERM)


@scenario
def a_pipe_in_place_of_the_window_state_does_not_hold_up_the_start(home, tray):
    home.state_file.parent.mkdir(parents=True)
    os.mkfifo(home.state_file)
    app = start(home)
    try:
        started = time.monotonic()
        wait_for("the panel", visible, 10)
        print(f"   the panel was up {time.monotonic() - started:.1f} s after its start", flush=True)
        info = window_info(panel_window())
        expect(info["y"] == 0, f"placed as with no saved position: {info}")
    finally:
        stop(app)


@scenario
def the_bridge_survives_a_storm_of_calls(home, tray):
    with page_session(home) as web:
        web.request("POST", f"/session/{web.session}/timeouts", {"script": 300000})
        started = time.monotonic()
        result = web.async_script("""
const done = arguments[0];
const call = () => window.webkit.messageHandlers.tarvik.postMessage({command: 'home_folder', args: {}});
(async () => {
  let answered = 0, failed = 0;
  for (let sent = 0; sent < 20000; sent += 200) {
    const wave = await Promise.allSettled(Array.from({length: 200}, call));
    answered += wave.filter(r => r.status === 'fulfilled' && typeof r.value === 'string').length;
    failed += wave.filter(r => r.status === 'rejected').length;
  }
  done({answered, failed});
})();
""")
        took = time.monotonic() - started
        expect(result == {"answered": 20000, "failed": 0}, f"every call answered: {result}")
        expect(web.async_script(CALL, "home_folder", {}) == {"ok": str(home.root)}, "the bridge still answers")
        print(f"   20000 calls of home_folder, 200 at a time, in {took:.1f} s", flush=True)
    log = (home.root / "app.log").read_text(errors="replace")
    expect("panic" not in log, f"no allocator panic: {log[-800:]}")


def panel_shot(path):
    """The panel's area of the screen as the user sees it, compositor included."""
    sh("import", "-window", "root", "-crop", f"{PANEL_W}x{SCREEN_H}+{SCREEN_W - PANEL_W}+0", str(path))
    # Share of pixels brighter than near-black: the page's darkest colour is well above it.
    return float(sh("convert", str(path), "-colorspace", "gray", "-threshold", "3%", "-format", "%[fx:mean]",
                    "info:"))


def watch_first_frames(home, label):
    """Starts the panel and screenshots it until a moment after it reports its first painted frame.
    Returns the share of lit pixels of each screenshot taken while the window was mapped."""
    home.env["TARVIK_TRACE_STARTUP"] = "1"
    log = home.root / "app.log"
    seen = log.stat().st_size if log.exists() else 0  # the log is shared by every start in the scenario
    app = start(home)
    shares = []
    try:
        deadline = time.time() + 60  # a loaded machine takes long over the first frame
        painted_at = None
        while time.time() < deadline and (painted_at is None or time.time() < painted_at + 1.0):
            if painted_at is None and "first frame painted at" in log.read_text(errors="replace")[seen:]:
                painted_at = time.time()
            if visible():
                shares.append(panel_shot(ARTIFACTS / f"first-frame-{label}-{len(shares):02d}.png"))
        expect(painted_at is not None, f"{label}: the page reported its first painted frame")
        return shares
    finally:
        stop(app)


@scenario
def the_window_is_never_a_black_rectangle(home, tray):
    # With a compositor the window stays see-through until the page has drawn; without one (where
    # see-through is black) it starts in the page's own colour.
    for label in ("composited", "no-compositor"):
        if label == "no-compositor":
            sh("pkill", "-x", "xcompmgr", check=False)
            time.sleep(0.5)
        try:
            shares = watch_first_frames(home, label)
        finally:
            if label == "no-compositor":
                subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(0.5)
        expect(len(shares) >= 2, f"{label}: screenshots while the window was up, got {len(shares)}")
        dark = [i for i, lit in enumerate(shares) if lit < 0.5]
        expect(not dark, f"{label}: frames {dark} of {len(shares)} are mostly black ({shares})")
        expect(shares[-1] > 0.9, f"{label}: the painted page fills the panel ({shares[-1]})")


# The page's own measurement of what a person notices (controls outside the window, sideways scroll,
# small touch targets, missing-glyph boxes), shared with the browser tests.
LAYOUT_CHECK = (pathlib.Path(__file__).resolve().parents[2] / "web" / "browser" / "layout-check.js") \
    .read_text().strip().rstrip(";")
SHOTS = ARTIFACTS / "screens"
TABLE_ANSWER = "\n".join([
    "Сравнение:", "",
    "| Рантайм | Язык | Сборщик мусора | Лицензия |", "|---|---|---|---|",
    "| Node.js | JavaScript | поколенческий | MIT |", "| Deno | TypeScript | поколенческий | MIT |",
    "| Bun | JavaScript | консервативный | MIT |", "",
    "```rust",
    'fn main() { println!("очень длинная строка кода, которая шире любого пузыря сообщения в узкой панели"); }',
    "```", "",
] + [f"Абзац {i}: ответ длинный, чтобы список сообщений прокручивался." for i in range(1, 13)])
ESCAPE, ENTER = "\ue00c", "\ue007"


WEB = pathlib.Path(__file__).resolve().parents[2] / "web"
AXE_SOURCE = (WEB / "node_modules" / "axe-core" / "axe.min.js").read_text()
AXE_OPTIONS = json.loads((WEB / "browser" / "axe-options.json").read_text())
AXE_RUN = """
const [options, done] = arguments;
axe.run(document, options).then(
  r => done(r.violations.flatMap(v => v.nodes.map(n => `${v.id} (${v.impact}): ${n.target.join(' ')}`))),
  e => done([`axe failed: ${e}`]));
"""
SCROLL_END_CHECK = (WEB / "browser" / "scroll-end-check.js").read_text().strip().rstrip(";")


def axe_violations(web):
    """axe-core in the panel's own web view, with the browser tests' options: one line per rule and element."""
    if not web.script("return 'axe' in window"):
        web.script(AXE_SOURCE + "\nreturn true")
    return web.async_script(AXE_RUN, AXE_OPTIONS)


def look(web, name, min_target=0):
    """Keeps a screenshot of the page as it is now and fails on what a person would notice in it, or a
    screen reader or keyboard user would (axe-core)."""
    SHOTS.mkdir(parents=True, exist_ok=True)
    # Two frames, so the shot shows the page as the check below measures it.
    web.async_script("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))")
    web.screenshot(SHOTS / f"{name}.png")
    report = web.script(f"return ({LAYOUT_CHECK})(arguments[0])", {"minTarget": min_target})
    wrong = {key: report[key] for key in ("outside", "small", "sideways", "missingGlyphs") if report[key]}
    expect(not wrong, f"{name}: {wrong}")
    violations = axe_violations(web)
    print(f"   axe {name}: {len(violations)} violation(s)", flush=True)
    expect(not violations, f"{name}: axe violations:\n" + "\n".join(violations))
    return report


def shown(web, selector):
    return web.script("const e = document.querySelector(arguments[0]); return !!e && e.getClientRects().length > 0",
                      selector)


TOUR = "[aria-labelledby=tour-title]"


def skip_tour(web):
    """A fresh profile starts with the first-run tour over the page; Skip closes it for good."""
    if shown(web, TOUR):
        web.click(f"{TOUR} button.secondary")
        wait_for("the tour to close", lambda: not shown(web, TOUR), 5)


def every_screen(web, width, nav, min_target):
    """Each screen and the chat's main states, looked at, starting from a fresh start's chat screen."""
    prefix = str(width)
    if shown(web, TOUR):
        look(web, f"{prefix}-tour")
    skip_tour(web)
    report = look(web, f"{prefix}-chat-empty", min_target)
    expect(report["symbolsChecked"] >= 8, f"the icons were looked at: {report}")
    web.click(".picker .current")
    wait_for("the picker's list", lambda: shown(web, ".drop [role=option]"), 10)
    look(web, f"{prefix}-picker-open", min_target)
    web.type(web.find(".picker .current"), ESCAPE)
    wait_for("the picker to close", lambda: not shown(web, ".drop"), 5)

    web.type(web.find(".composer .field"), "Сравни рантаймы" + ENTER)
    wait_for("the answer to start", lambda: shown(web, ".composer .stop") and shown(web, "[data-role=assistant] .typing"), 10)
    look(web, f"{prefix}-chat-streaming", min_target)
    wait_for("the answer to end", lambda: shown(web, ".composer .send:not(.stop)"), 30)
    look(web, f"{prefix}-chat-long-answer", min_target)
    broken = web.script("""return [...document.querySelectorAll('[data-role=assistant] td, [data-role=assistant] th')]
        .filter(c => !c.textContent.includes(' ')).filter(c => {
          const r = document.createRange(); r.selectNodeContents(c); return r.getClientRects().length > 1; })
        .map(c => c.textContent)""")
    expect(broken == [], f"table words broken across lines: {broken}")

    if not shown(web, ".chatside:not(.collapsed)"):
        web.click('button[aria-label="Показать историю чатов"]')
    wait_for("the history with the chat just had", lambda: shown(web, ".chatside .row"), 5)
    look(web, f"{prefix}-chat-history-open", min_target)
    web.click(".chatside .row")
    wait_for("the drawer to close after the choice",
             lambda: width > 767 or not shown(web, ".chatside .row"), 5)

    tabs = web.script(f"return [...document.querySelectorAll('{nav}')].map(b => b.textContent.trim())")
    expect(len(tabs) == 6, f"six screens: {tabs}")
    for index, tab in [(2, "agent"), (3, "files"), (4, "habr"), (5, "web"), (6, "settings"), (1, "chat")]:
        web.click(f"{nav}:nth-child({index})")
        time.sleep(0.5)
        look(web, f"{prefix}-tab-{tab}", min_target if tab == "chat" else 0)
        if tab == "agent":
            for sub, name in [(2, "games"), (3, "system"), (4, "youtube"), (1, "launch")]:
                web.click(f".subtabs .subtab:nth-child({sub})")
                time.sleep(0.5)
                look(web, f"{prefix}-tab-agent-{name}")
    # The chat screen built afresh after the tab switches: the narrow one has its history closed again.
    expect(shown(web, ".chatside:not(.collapsed)") == (width > 767), "the history's state after a tab switch")


@scenario
def every_screen_looks_right_at_the_panel_width(home, tray):
    # The window cannot be made wider than the panel (its size hints stop at 380 px), so the wide
    # layout is looked at by the browser tests (web/browser/wide.test.mjs) instead.
    shutil.rmtree(SHOTS, ignore_errors=True)
    with model_server_double(TARVIK_DOUBLE_ANSWER=TABLE_ANSWER, TARVIK_DOUBLE_CHUNK_BYTES="200",
                             TARVIK_DOUBLE_CHUNK_DELAY_MS="150") as env, page_session(home, **env) as web:
        wait_for("the chat screen", lambda: shown(web, ".composer .field"))
        wait_for("Ollama OK in the header", lambda: web.script(PILL) == "Ollama OK", 15)
        size = web.script("return [innerWidth, innerHeight]")
        expect(size == [PANEL_W, SCREEN_H], f"the page fills the panel as placed at start: {size}")
        every_screen(web, PANEL_W, ".bottom-nav .item", 44)


# A one-pixel PNG.
PNG_1PX = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                        "1f15c4890000000d4944415478da63f8cfc0f01f0005000201a5b1d6d90000000049454e44ae426082")
CLICK_BY_TEXT = """
const [selector, text] = arguments;
const element = [...document.querySelectorAll(selector)].find(e => e.textContent.includes(text));
if (element) element.click();
return Boolean(element);
"""
NO_SIDEWAYS_SCROLL = "return document.documentElement.scrollWidth <= document.documentElement.clientWidth"


@scenario
def files_and_system_panels(home, tray):
    # The home folder holds a small project: a folder, a text file, an image and a skipped folder.
    (home.root / "project" / "node_modules").mkdir(parents=True)
    (home.root / "project" / "node_modules" / "report-hidden.txt").write_text("x")
    (home.root / "project" / "report-2026.md").write_text("# Отчёт\nвсё готово\n")
    (home.root / "pixel.png").write_bytes(PNG_1PX)
    with page_session(home) as web:
        web.script(CLICK_BY_TEXT, "button", "Skip")  # the first-start tour, so the screenshots show the panels
        expect(web.script(CLICK_BY_TEXT, ".bottom-nav .item", "Файлы"), "the files tab")
        wait_for("the home folder listed", lambda: web.script(
            "return [...document.querySelectorAll('.files .entry .name')].map(e => e.textContent)").count("project") == 1)
        web.type(web.find(".files form[role=search] input"), "REPORT\ue007")
        hits = "return [...document.querySelectorAll('.files .entry.hit .name')].map(e => e.textContent)"
        wait_for("the search hits", lambda: any("report-2026.md" in h for h in web.script(hits)))
        expect(not any("report-hidden" in h for h in web.script(hits)), f"nothing under node_modules: {web.script(hits)}")
        expect(web.script(CLICK_BY_TEXT, ".files .entry", "report-2026.md"), "a hit clicked")
        wait_for("the text preview", lambda: "всё готово" in (web.script(
            "return document.querySelector('.files .preview pre')?.textContent") or ""))
        web.script("document.querySelector(\".files form[role=search] button[title='К списку']\").click()")
        expect(web.script(CLICK_BY_TEXT, ".files .entry", "pixel.png"), "the image clicked")
        wait_for("the image preview", lambda: (web.script(
            "return document.querySelector('.files .preview img')?.getAttribute('src')") or "").startswith("data:image/png;base64,"))
        expect(web.script(NO_SIDEWAYS_SCROLL), "the file browser fits the panel")
        web.screenshot(ARTIFACTS / "files.png")

        expect(web.script(CLICK_BY_TEXT, ".bottom-nav .item", "Запустить"), "the agent tab")
        # A screen opened the first time is fetched first.
        wait_for("the agent screen", lambda: shown(web, ".subtabs"), 10)
        expect(web.script(CLICK_BY_TEXT, ".subtab", "Система"), "the system panel")
        wait_for("the processes", lambda: "Топ процессов по памяти (" in web.script(
            "return document.querySelector('.system h2')?.textContent || ''"), 15)
        titles = web.script("return [...document.querySelectorAll('.system .card .title')].map(e => e.textContent)")
        expect(titles[:3] == ["CPU", "RAM", "Disk /"] and titles[-1] == "Uptime", f"the cards: {titles}")
        expect(web.script(NO_SIDEWAYS_SCROLL), "the system panel fits the panel")
        web.screenshot(ARTIFACTS / "system.png")


@scenario
def launcher_finds_and_starts_a_program(home, tray):
    # A menu entry of the user's whose program leaves a mark when it runs, and one it must rank below.
    marker = home.root / "launched.txt"
    program = home.root / "bin" / "marker-tool"
    program.parent.mkdir()
    program.write_text(f"#!/bin/sh\necho started > '{marker}'\n")
    program.chmod(0o755)
    entries = home.root / "data" / "applications"
    entries.mkdir(parents=True)
    (entries / "marker-tool.desktop").write_text(
        f"[Desktop Entry]\nType=Application\nName=Marker Tool\nName[ru]=Маркер\nExec={program}\n")
    (entries / "other.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Other Marker Program\nExec=/bin/true\n")
    with page_session(home) as web:
        skip_tour(web)
        expect(web.script(CLICK_BY_TEXT, ".bottom-nav .item", "Запустить"), "the agent tab")
        wait_for("the agent screen", lambda: shown(web, ".subtabs"), 10)
        web.script(CLICK_BY_TEXT, ".subtab", "Запустить")
        names = "return [...document.querySelectorAll('.panel .rows .name')].map(e => e.textContent)"
        web.type(web.find(".panel .query input"), "marker")
        # The whole inventory shows first; the search answers after the pause in typing.
        wait_for("the ranked list", lambda: "Other Marker Program" in web.script(names) and all(
            "arker" in n or n == "Маркер" for n in web.script(names)), 30)
        ranked = web.script(names)
        expect(ranked[0] in ("Marker Tool", "Маркер") and "Other Marker Program" in ranked,
               f"the entry whose name starts with the query first: {ranked}")
        expect(web.script(NO_SIDEWAYS_SCROLL), "the launcher fits the panel")
        web.type(web.find(".panel .query input"), "\ue007")  # Enter starts the selected row
        wait_for("the program to run", marker.exists, 15)
        wait_for("the result line", lambda: "запущено" in (web.script(
            "return document.querySelector('.panel .done')?.textContent") or ""), 5)


COMPOSER_BUTTON = "document.querySelector(`.composer button[aria-label^='${arguments[0]}']`)"
# Clicks a composer button and answers how long the page took to show what the click produces.
TIME_TO_SHOW = """
const [label, selector, done] = arguments;
const before = document.querySelectorAll(selector).length;
const start = performance.now();
document.querySelector(`.composer button[aria-label^='${label}']`).click();
const look = () => document.querySelectorAll(selector).length > before
    ? requestAnimationFrame(() => done(performance.now() - start)) : requestAnimationFrame(look);
look();
"""
USER_CAPTIONS = "return [...document.querySelectorAll('[data-role=user] .caption')].map(e => e.textContent)"


def dialog_window(title):
    return (sh("xdotool", "search", "--name", f"^{title}$", check=False).split() or [None])[0]


@scenario
def composer_controls_work_in_the_real_window(home, tray):
    note = home.root / "notes.txt"
    note.write_text("строка из файла\n")
    picture = home.root / "pixel.png"
    picture.write_bytes(PNG_1PX)
    autostart_entry = home.root / "config" / "autostart" / "tarvik.desktop"
    # The double answers with the last user message it was sent, so each answer shows what went out.
    with model_server_double(TARVIK_DOUBLE_ECHO="1") as env, page_session(home, **env) as web:
        wait_for("Ollama OK in the header", lambda: web.script(PILL) == "Ollama OK", 15)
        skip_tour(web)

        toggle = "return " + COMPOSER_BUTTON + "?.title"
        wait_for("the autostart state", lambda: web.script(toggle, "Автозапуск") == "Автозапуск выкл (клик — вкл)")
        web.script(COMPOSER_BUTTON + ".click()", "Автозапуск")
        wait_for("autostart on", lambda: web.script(toggle, "Автозапуск") == "Автозапуск вкл (клик — выкл)")
        expect(autostart_entry.exists(), "the autostart entry is written")
        web.script(COMPOSER_BUTTON + ".click()", "Автозапуск")
        wait_for("autostart off", lambda: web.script(toggle, "Автозапуск") == "Автозапуск выкл (клик — вкл)")
        expect(not autostart_entry.exists(), "the autostart entry is removed")

        took = web.async_script(TIME_TO_SHOW, "Скриншот основного монитора", "[data-role=user] img[alt=screenshot]")
        print(f"[e2e] screenshot button to picture in the chat: {took:.0f} ms", flush=True)
        caption = web.script(USER_CAPTIONS)[-1]
        found = re.fullmatch(r"(\d+) КБ · сохранено в (/\S+/tarvik-shot-\d+-\d+\.png)", caption)
        expect(found is not None, f"the caption names the file: {caption!r}")
        shot = pathlib.Path(found.group(2))
        size = sh("identify", "-format", "%w %h", str(shot))
        expect(size == f"{SCREEN_W} {SCREEN_H}", f"the file is the whole screen: {size}")
        expect(round(shot.stat().st_size / 1024) == int(found.group(1)), "the caption's size is the file's")
        expect(shot.stat().st_mode & 0o7777 == 0o600, f"the screenshot is its owner's alone: {oct(shot.stat().st_mode)}")
        web.type(web.find(".composer .field"), "что на скриншоте?" + ENTER)
        wait_for("the answer about the screenshot", lambda: web.script(ANSWER_TEXT).endswith("что на скриншоте?"), 30)

        # The attach button opens the system's file dialog over the panel; a user types the path in it.
        web.script(COMPOSER_BUTTON + ".click()", "Прикрепить файл")
        wait_for("the file dialog", lambda: dialog_window("Прикрепить файл к чату") is not None, 10)
        dialog = dialog_window("Прикрепить файл к чату")
        sh("xdotool", "windowactivate", "--sync", dialog)
        # Keys go to the focused window: GTK ignores the synthetic events xdotool sends to a named one
        # (and xdotool types only what the keyboard map has, hence a plain file name).
        sh("xdotool", "key", "ctrl+l")
        sh("xdotool", "type", "--delay", "20", str(note))
        # The first Return may only close the location field's completion list.
        for _ in range(5):
            if dialog_window("Прикрепить файл к чату") is None:
                break
            time.sleep(0.5)
            sh("xdotool", "key", "Return")
        wait_for("the attached file's box", lambda: web.script(
            "return document.querySelector('.box.attached .caption')?.textContent") == "📄 notes.txt · 29 Б", 10)
        expect(web.script("return document.querySelector('.box.attached pre')?.textContent") == "строка из файла\n",
               "the box shows the text")
        expect(web.script(NO_SIDEWAYS_SCROLL), "the attached file's box fits the panel")
        web.screenshot(ARTIFACTS / "composer-attached.png")
        web.type(web.find(".composer .field"), "про файл" + ENTER)
        wait_for("the answer that echoes the file", lambda: "строка из файла" in web.script(ANSWER_TEXT), 30)
        expect(not shown(web, ".box.attached"), "the box is gone once sent")

        took = web.async_script(TIME_TO_SHOW, "Снять скриншот", "[data-role=user] img[alt=screenshot]")
        wait_for("the description", lambda: web.script(ANSWER_TEXT).endswith(
            "Опиши, что сейчас на экране. Если есть текст или код — распознай ключевое."), 30)
        expect(web.script(USER_CAPTIONS)[-1].startswith("Скриншот основного монитора · "), "the describe caption")

        # A real paste: the picture on the X clipboard, Ctrl+V in the field.
        # xclip owns the clipboard until it is stopped (-quiet keeps it in the foreground).
        clipboard = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i",
                                      str(picture)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("the picture on the clipboard", lambda: "image/png" in sh(
                "xclip", "-o", "-selection", "clipboard", "-t", "TARGETS", check=False), 5)
            web.script("document.querySelector('.composer .field').focus()")
            sh("xdotool", "windowactivate", "--sync", panel_window())
            sh("xdotool", "key", "ctrl+v")
            wait_for("the pasted image", lambda: shown(web, ".box.pasted img"), 10)
        finally:
            stop(clipboard)
        web.type(web.find(".composer .field"), "а это?" + ENTER)
        wait_for("the vision answer", lambda: web.script(ANSWER_TEXT).endswith("а это?"), 30)
        expect(web.script(USER_CAPTIONS)[-1] == "Изображение из буфера", "the pasted image in the chat")
        expect(web.script("return document.querySelector('.error')?.textContent ?? ''") == "", "no error line")
        web.screenshot(ARTIFACTS / "composer.png")

MARKER = "[voice memo recorded, transcript pending]"
BAR_SCALE = """return Math.max(0, ...[...document.querySelectorAll('.wave .bar')]
    .map(b => Number(getComputedStyle(b).getPropertyValue('--scale'))))"""
# Each kind of permission the page might ask for, and what became of the request.
PERMISSIONS = """
const done = arguments[0];
const out = {};
const stopAll = (s) => s.getTracks().forEach(t => t.stop());
const ask = async (name, f) => {
  try { out[name] = await f(); } catch (e) { out[name] = 'refused: ' + e.name; }
};
(async () => {
  await ask('microphone', async () => { const s = await navigator.mediaDevices.getUserMedia({audio: true});
    const label = s.getAudioTracks()[0].label; stopAll(s); return 'granted: ' + label; });
  await ask('screen', async () => { stopAll(await navigator.mediaDevices.getDisplayMedia({video: true})); return 'granted'; });
  await ask('geolocation', () => new Promise((resolve) => navigator.geolocation.getCurrentPosition(
    () => resolve('granted'), (e) => resolve('refused: ' + e.code), {timeout: 5000})));
  await ask('notifications', () => Notification.requestPermission());
  done(out);
})();
"""


@scenario
def voice_memo_and_the_microphone_permission(home, tray):
    with page_session(home) as web:
        skip_tour(web)
        wait_for("the chat screen", lambda: shown(web, ".composer .field"))
        web.type(web.find(".composer .field"), "привет")
        web.click("button[aria-label='Start voice recording']")
        wait_for("the recording", lambda: shown(web, "button[aria-label='Stop voice recording']"), 10)
        expect(web.script("return document.querySelector('.composer .field').placeholder") == "🎙 Говорите…",
               "the composer says to speak")
        # The test tone of the backend's recorder moves the meter; the clock runs.
        wait_for("the level from the backend", lambda: web.script(BAR_SCALE) > 0.5, 10)
        wait_for("one second", lambda: "0:01" in (web.script(
            "return document.querySelector('.voice .time')?.textContent") or ""), 10)
        look(web, "380-voice-recording", 44)
        web.click("button[aria-label='Stop voice recording']")
        wait_for("the marker in the composer", lambda: web.script(
            "return document.querySelector('.composer .field').value") == f"привет {MARKER}", 10)
        expect(shown(web, "button[aria-label='Start voice recording']"), "the button is idle again")

        # Escape drops a recording; nothing more is inserted.
        web.click("button[aria-label='Start voice recording']")
        wait_for("the second recording", lambda: shown(web, "button[aria-label='Stop voice recording']"), 10)
        web.type(web.find("button[aria-label='Stop voice recording']"), ESCAPE)
        wait_for("the cancel notice", lambda: "Recording cancelled." in (web.script(
            "return document.querySelector('.voice .message')?.textContent") or ""), 5)
        expect(web.script("return document.querySelector('.composer .field').value") == f"привет {MARKER}",
               "a cancelled memo inserts nothing")

        # Our page may have the microphone (WebKit's mock device under the test switch); the other kinds
        # are refused. Under WebDriver the automation session answers camera requests itself, so the
        # microphone-only rule for media is checked in platform_tests (PermissionPolicy).
        answers = web.async_script(PERMISSIONS)
        expect(answers["microphone"].startswith("granted"), f"the microphone: {answers}")
        for kind in ("screen", "geolocation", "notifications"):
            expect(not str(answers[kind]).startswith("granted"), f"{kind} refused: {answers}")
        expect(answers["notifications"] == "denied", f"notifications: {answers}")
        expect(answers["geolocation"] == "refused: 1", f"geolocation: {answers}")


@scenario
def settings_installs_a_model_with_progress_and_shows_the_machine(home, tray):
    with model_server_double(TARVIK_DOUBLE_MODELS="gemma2:2b", TARVIK_DOUBLE_CHUNK_DELAY_MS="150") as env, \
            page_session(home, **env) as web:
        skip_tour(web)
        wait_for("Ollama OK in the header", lambda: web.script(PILL) == "Ollama OK", 15)
        expect(web.script(CLICK_BY_TEXT, ".bottom-nav .item", "Настройки"), "the settings tab")
        # The machine comes from detect_hardware: a tier and the processor's brand, not the page's guess.
        wait_for("the hardware grid", lambda: shown(web, "[aria-labelledby=hw-title] dl"), 15)
        tier = web.script("return document.querySelector('[aria-labelledby=hw-title] .pill').textContent")
        expect(tier in ("Low", "Mid", "High", "Ultra"), f"the tier: {tier}")
        look(web, "380-settings-top")
        web.script("document.querySelector('[aria-labelledby=hw-title]').scrollIntoView()")
        look(web, "380-settings-hardware")

        wait_for("the installed models", lambda: shown(web, "[aria-label='Installed Ollama models']"), 10)
        web.type(web.find("input[aria-label='Model to install']"), "llava:7b" + ENTER)
        wait_for("the progress bar moving", lambda: (web.script(
            "return document.querySelector('progress')?.value ?? 0") or 0) > 0.2, 15)
        web.script("document.querySelector('progress').scrollIntoView({block: 'center'})")
        look(web, "380-settings-pulling")
        wait_for("the model installed", lambda: "llava:7b" in web.script(
            "return [...document.querySelectorAll(\"[aria-label='Installed Ollama models'] .name\")]"
            ".map(e => e.textContent)"), 20)
        options = web.script("return [...document.querySelectorAll('#chat-model option')].map(o => o.value)")
        expect("llava:7b" in options, f"the chat model select offers the new model: {options}")


LLAMA_DIR = pathlib.Path(os.environ.get("TARVIK_LLAMA_SERVER_DIR", "build/llama-server"))
LLAMA_KEY = "sk-tarvik-e2e-7f3c9a1d"
KEYRING_PASSWORD = "tarvik-e2e-keyring"
# Sets a field's value as typing would (the page listens to input events).
FILL = """
const [selector, value] = arguments;
const field = document.querySelector(selector);
field.value = value;
field.dispatchEvent(new Event('input', {bubbles: true}));
"""
SERVER = "[aria-labelledby=server-title]"
# Records the body of every chat request the page sends, and when a streamed answer's tokens arrive;
# shared with the browser tests.
RECORD_CHAT = "(" + (WEB / "browser" / "record-chat.js").read_text().strip().rstrip(";") + ")()"
ANSWERS = "return [...document.querySelectorAll('[data-role=assistant]')].map(e => e.textContent.trim())"
MARK_LAST_ANSWER = "[...document.querySelectorAll('[data-role=assistant]')].at(-1)?.setAttribute('data-seen', '')"
LAST_ANSWER_IS_NEW = ("const last = [...document.querySelectorAll('[data-role=assistant]')].at(-1);"
                      "return !!last && !last.hasAttribute('data-seen') && last.textContent.trim() !== ''")
PASTE_PICTURE = """
const blob = new Blob([Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0))], {type: 'image/png'});
const data = new DataTransfer();
data.items.add(new File([blob], 'clip.png', {type: 'image/png'}));
document.querySelector('.composer .field').dispatchEvent(
  new ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true}));
"""
BUSY = "return !!document.querySelector(\".composer button[aria-label^='Остановить']\")"


@contextlib.contextmanager
def llama_server(port, api_key):
    """llama.cpp's own server with the tiny random model and vision projector (scripts/llama-server.sh)."""
    log = open(LLAMA_DIR / f"llama-server-e2e-{port}.log", "w")
    server = subprocess.Popen(
        [str(LLAMA_DIR / "llama-server"), "-m", str(LLAMA_DIR / "tiny.gguf"), "--mmproj",
         str(LLAMA_DIR / "tiny-mmproj.gguf"), "-a", "tarvik-tiny", "--host", "127.0.0.1", "--port", str(port),
         "-c", "32768", "-np", "2", "-t", "1", "--offline", "--no-ui", "--api-key", api_key],
        stdout=log, stderr=subprocess.STDOUT)
    try:
        wait_for("llama-server", lambda: subprocess.run(["curl", "-sf", f"http://127.0.0.1:{port}/health"],
                                                        capture_output=True).returncode == 0, 30)
        yield f"http://127.0.0.1:{port}/v1"
    finally:
        stop(server)


@contextlib.contextmanager
def unlocked_keyring(home):
    """GNOME Keyring's secret service on this session's bus, its login keyring in the scenario's home."""
    daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--replace", "--unlock",
                               "--components=secrets"], env=home.env, stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=open(home.root / "keyring.log", "w"))
    daemon.stdin.write(KEYRING_PASSWORD.encode())
    daemon.stdin.close()
    try:
        wait_for("the secret service", lambda: "org.freedesktop.secrets" in sh(
            "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.ListNames"), 10)
        yield
    finally:
        stop(daemon)


def server_says(web, text, what):
    """Waits until the model server section shows `text`; on a time-out the failure quotes what it shows."""
    said = lambda: web.script(f"return document.querySelector('{SERVER}')?.textContent ?? ''")
    try:
        wait_for(what, lambda: text in said(), 10)
    except AssertionError:
        raise AssertionError(f"timed out waiting for {what}: the section says {said()!r}") from None


def open_settings(web):
    expect(web.script(CLICK_BY_TEXT, ".bottom-nav .item", "Настройки"), "the settings tab")
    wait_for("the model server section", lambda: shown(web, SERVER), 10)


def save_server(web, address, key):
    web.script(FILL, f"{SERVER} input[type=url]", address)
    web.script(FILL, "#server-key", key)
    web.script(CLICK_BY_TEXT, f"{SERVER} button", "Сохранить")


def ask(web, text):
    """Sends a message and answers the reply once it has ended (the tiny model answers in milliseconds)."""
    # The list draws only the bubbles near the view: a new answer is the last bubble, one not seen before.
    web.script(MARK_LAST_ANSWER)
    web.type(web.find(".composer .field"), text + ENTER)
    wait_for("the answer to finish", lambda: web.script(LAST_ANSWER_IS_NEW) and not web.script(BUSY), 60)
    return web.script(ANSWERS)[-1]


@scenario
def a_real_llama_server_with_its_key_in_the_keyring(home, tray):
    with llama_server(18081, LLAMA_KEY) as url, unlocked_keyring(home):
        with page_session(home) as web:
            skip_tour(web)
            open_settings(web)
            # A wrong key first: saving another origin loads the page again, back in the settings.
            web.script("window.__beforeSave = true")
            save_server(web, url, "sk-wrong")
            wait_for("the page loaded again in the settings", lambda: not web.script(
                "return window.__beforeSave === true") and shown(web, SERVER) and web.script(
                f"return document.querySelector('{SERVER} input[type=url]').value") == url, 15)
            web.script(CLICK_BY_TEXT, f"{SERVER} button", "Проверить")
            server_says(web, "HTTP 401", "the check's refusal")
            expect(web.script(CLICK_BY_TEXT, ".bottom-nav .item", "Чат"), "the chat tab")
            answer = ask(web, "Привет")
            expect(answer.endswith("Неверный API-ключ (401). Проверь LLM_API_KEY в .env."), f"the 401 text: {answer!r}")

            open_settings(web)
            save_server(web, url, LLAMA_KEY)
            server_says(web, "✓ сохранено", "the saved mark")
            wait_for("the header following the server with the right key", lambda: web.script(PILL) == "Ollama OK", 10)
            web.script(CLICK_BY_TEXT, f"{SERVER} button", "Проверить")
            server_says(web, "✓ Сервер отвечает: 1 моделей", "the server's model")
            expect("tarvik-tiny" in web.script(f"return document.querySelector('{SERVER} .answer').textContent"),
                   "the check lists the model")
            wait_for("the Ollama-only note", lambda: "Установка моделей доступна только для сервера Ollama" in
                     web.script("return document.body.textContent"), 10)
            web.script(f"document.querySelector('{SERVER}').scrollIntoView()")
            look(web, "380-settings-model-server")

            expect(web.script(CLICK_BY_TEXT, ".bottom-nav .item", "Чат"), "the chat tab")
            web.script(RECORD_CHAT)
            answer = ask(web, "Кто ты?")
            expect(answer and not answer.startswith("⚠") and "пустой ответ" not in answer, f"an answer: {answer!r}")
            stream = web.script("return window.__streams")[-1]
            rate = (stream["tokens"] - 1) * 1000 / max(stream["last"] - stream["first"], 1e-3)
            print(f"[e2e] llama-server in the real window: first token after {stream['first'] - stream['sent']:.1f} ms, "
                  f"{stream['tokens']} tokens, {rate:.0f} tokens/s seen by the page", flush=True)
            # A screenshot of the screen, then a question: it goes as an image_url part and is answered.
            web.async_script(TIME_TO_SHOW, "Скриншот основного монитора", "[data-role=user] img[alt=screenshot]")
            answer = ask(web, "Что на экране?")
            expect(answer and not answer.startswith("⚠"), f"the answer about the screenshot: {answer!r}")
            parts = [m["content"] for m in web.script("return window.__chatBodies")[-1]["messages"]
                     if isinstance(m["content"], list)]
            expect(parts and parts[-1][1]["type"] == "image_url" and
                   parts[-1][1]["image_url"]["url"].startswith("data:image/png;base64,"), "the screenshot went along")
            # A pasted picture is asked in one piece through /v1/chat/completions.
            web.script(MARK_LAST_ANSWER)
            web.script(PASTE_PICTURE, base64.b64encode(PNG_1PX).decode())
            wait_for("the pasted picture", lambda: shown(web, ".pasted"), 5)
            web.script(COMPOSER_BUTTON + ".click()", "Отправить")
            wait_for("the answer about the pasted picture", lambda: web.script(LAST_ANSWER_IS_NEW), 30)
            asked = web.script("return window.__chatBodies")[-1]
            expect(asked["stream"] is False and asked["messages"][0]["content"][1]["type"] == "image_url",
                   f"the pasted picture went as one image_url question: {str(asked)[:200]}")
            expect(not web.script(ANSWERS)[-1].startswith("⚠"), "the pasted picture is answered")
            # The picker lists the server's model.
            web.click(".picker .current")
            wait_for("the server's model in the picker", lambda: "tarvik-tiny" in web.script(
                "return [...document.querySelectorAll('[role=option]')].map(e => e.textContent).join('|')"), 10)

        # After a restart the key comes back from the secret store, and the supervisor starts no Ollama.
        with page_session(home) as web:
            open_settings(web)
            wait_for("the stored key", lambda: web.script("return document.querySelector('#server-key').value")
                     == LLAMA_KEY, 10)
            expect(web.script(CLICK_BY_TEXT, ".bottom-nav .item", "Чат"), "the chat tab")
            answer = ask(web, "Снова привет")
            expect(answer and not answer.startswith("⚠"), f"an answer after the restart: {answer!r}")
            try:
                wait_for("the header following the configured server", lambda: web.script(PILL) == "Ollama OK", 10)
            except AssertionError:
                raise AssertionError(f"the header says {web.script(PILL)!r}: {web.script(BANNER)!r}") from None
        log = (home.root / "app.log").read_text(errors="replace")
        expect(log.count("failed to spawn ollama sidecar") == 1,
               "the supervisor looked for Ollama at the first start only, before another server was saved")

    # The key is in the keyring's encrypted file only: nowhere in the home in the clear, the web view's
    # storage and the logs included.
    found = subprocess.run(["grep", "-rlaF", LLAMA_KEY, str(home.root)], capture_output=True, text=True).stdout
    expect(found == "", f"the key in the clear in: {found}")
    expect(any((home.root / "data" / "keyrings").glob("*.keyring")), "the keyring holds it")



@scenario
def without_a_secret_store_the_key_lasts_for_this_run(home, tray):
    # No keyring in this session: GNOME Keyring, started by the bus, asks for a password for a new one,
    # and the user closes that prompt.
    with llama_server(18082, LLAMA_KEY) as url:
        with page_session(home) as web:
            skip_tour(web)
            open_settings(web)
            web.script("window.__beforeSave = true")
            save_server(web, url, LLAMA_KEY)
            prompt = lambda: (sh("xdotool", "search", "--class", "gcr-prompter", check=False).split() or [None])[-1]
            wait_for("the keyring's prompt", lambda: prompt() is not None, 15)
            time.sleep(0.5)
            sh("xdotool", "windowactivate", "--sync", prompt(), check=False)
            sh("xdotool", "key", "Escape")
            wait_for("the page loaded again in the settings", lambda: not web.script(
                "return window.__beforeSave === true") and shown(web, SERVER), 15)
            server_says(web, "Хранилище ключей недоступно: ключ действует до выхода из панели", "the run-only note")
            expect(web.script(CLICK_BY_TEXT, ".bottom-nav .item", "Чат"), "the chat tab")
            answer = ask(web, "Привет")
            expect(answer and not answer.startswith("⚠"), f"the key works for this run: {answer!r}")
        with page_session(home) as web:
            answer = ask(web, "Снова привет")
            expect(answer.endswith("Неверный API-ключ (401). Проверь LLM_API_KEY в .env."),
                   f"the key is gone after the quit: {answer!r}")
    found = subprocess.run(["grep", "-rlaF", LLAMA_KEY, str(home.root)], capture_output=True, text=True).stdout
    expect(found == "", f"the key in the clear in: {found}")


# The chats' store: the page's IndexedDB under the data folder.
LAST_ANSWER = """const m = document.querySelectorAll('[data-role=assistant] .md');
return m.length ? m[m.length - 1].textContent.replace('▍', '').trim() : ''"""
USER_TEXTS = "return [...document.querySelectorAll('[data-role=user]')].map(e => e.textContent)"
CUT_BY_CLOSE = "⚠ Ответ оборван: панель была закрыта во время ответа"
ERROR_LINE = "return document.querySelector('.error')?.textContent ?? ''"
UNSAVED_BANNER = "return document.querySelector('.unsaved')?.textContent ?? ''"
WRITES_SETTLED = """const done = arguments[0];
const late = setTimeout(() => done('still going after 5 s'), 5000);
window.__tarvikChatsSettled().then(() => { clearTimeout(late); done('over'); });"""
# Reads every record of the page's chat database: {chats: [...], messages: [...]}, pictures as their sizes.
READ_STORE = """
const done = arguments[0];
const open = indexedDB.open('tarvik.chats');
open.onerror = () => done({error: String(open.error)});
open.onsuccess = () => {
  const tx = open.result.transaction(['chats', 'messages']);
  const out = {};
  const started = performance.now();
  for (const name of ['chats', 'messages']) {
    const all = tx.objectStore(name).getAll();
    all.onsuccess = () => {
      out[name] = all.result.map(r => ({...r, image: r.image ? r.image.size : undefined}));
      if (out.chats && out.messages) { out.ms = performance.now() - started; open.result.close(); done(out); }
    };
  }
};
"""
# Writes one chat in the store's own record format: arguments id, title, iso time, count of answers,
# characters per answer.
SEED_CHAT = """
const [id, title, at, answers, chars, done] = arguments;
const phrase = 'Съешь же ещё этих мягких французских булок, да выпей чаю. ';
const open = indexedDB.open('tarvik.chats');
open.onsuccess = () => {
  const tx = open.result.transaction(['chats', 'messages'], 'readwrite');
  const order = [];
  for (let i = 0; i < answers; i++) {
    const q = {chatId: id, id: `${id}-q${i}`, role: 'user', content: `Вопрос ${i}`, ts: 2 * i};
    const text = `Ответ ${i}: ` + phrase.repeat(Math.ceil(chars / phrase.length));
    const a = {chatId: id, id: `${id}-a${i}`, role: 'assistant', content: text.slice(0, chars), ts: 2 * i + 1};
    tx.objectStore('messages').put(q);
    tx.objectStore('messages').put(a);
    order.push(q.id, a.id);
  }
  tx.objectStore('chats').put({id, title, lastMessageAt: at, order});
  tx.oncomplete = () => { open.result.close(); done('ok'); };
  tx.onabort = () => done(String(tx.error));
};
"""


def panel_family():
    """The panel's process and the WebKit processes it started."""
    parents = {}
    for proc in pathlib.Path("/proc").iterdir():
        try:
            if proc.name.isdigit():
                parents[int(proc.name)] = int((proc / "stat").read_text().rsplit(")", 1)[1].split()[1])
        except OSError:
            pass
    family = set(running(os.path.realpath(APP)))
    while True:
        more = {pid for pid, parent in parents.items() if parent in family} - family
        if not more:
            return family
        family |= more


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            total += int(re.search(r"^Pss:\s+(\d+) kB", pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text(),
                                   re.M).group(1))
        except (OSError, AttributeError):
            pass
    return total


def kill_panel():
    for pid in running(os.path.realpath(APP)):
        os.kill(pid, signal.SIGKILL)
    wait_for("the killed panel to go", lambda: not running(os.path.realpath(APP)), 10)


@scenario
def killed_mid_answer_keeps_the_question_and_what_arrived(home, tray):
    # Eighty words, one every 100 ms: an answer that streams for eight seconds.
    words = " ".join(f"слово{i}" for i in range(80))
    with model_server_double(TARVIK_DOUBLE_ANSWER=words, TARVIK_DOUBLE_CHUNK_BYTES="0",
                             TARVIK_DOUBLE_CHUNK_DELAY_MS="100") as env:
        asked = []
        for moment, seconds in [("right after Enter", 0.3), ("mid-answer", 4.0), ("just before the end", 7.4)]:
            question = f"Вопрос {moment}"
            with page_session(home, **env) as web:
                skip_tour(web)
                wait_for("Ollama OK in the header", lambda: web.script(PILL) == "Ollama OK", 15)
                wait_for("the chat screen", lambda: shown(web, ".composer .field:not(:disabled)"))
                web.type(web.find(".composer .field"), question + ENTER)
                sent = time.monotonic()
                # What was on screen more than a second before the kill must come back.
                time.sleep(max(0.0, seconds - 1.1))
                earlier = web.script(LAST_ANSWER) if seconds > 1.1 else ""
                time.sleep(max(0.0, sent + seconds - time.monotonic()))
                kill_panel()
            asked.append(question)
            with page_session(home, **env) as web:
                wait_for(f"the question asked {moment}", lambda: [t for t in web.script(USER_TEXTS)
                                                                  if "Вопрос" in t] != [] and
                         all(any(q in t for t in web.script(USER_TEXTS)) for q in asked), 15)
                answer = web.script(LAST_ANSWER)
                expect(answer.endswith(CUT_BY_CLOSE), f"{moment}: the answer is marked cut: {answer!r}")
                expect(answer.startswith(earlier.replace(CUT_BY_CLOSE, "").strip()),
                       f"{moment}: what was shown a second before the kill is kept: {earlier!r} / {answer!r}")
                print(f"[e2e] killed {moment}: {len(earlier)} characters shown a second before, "
                      f"{len(answer) - len(CUT_BY_CLOSE)} kept", flush=True)
                if moment == "mid-answer":
                    look(web, "380-chat-cut-by-kill")


@scenario
def a_long_history_with_screenshots_survives_a_restart_whole(home, tray):
    answer_chars = 30_000  # Cyrillic: 60 KB as UTF-8
    with model_server_double(TARVIK_DOUBLE_ANSWER="Готово.") as env:
        mark = len(tray.lines)
        with page_session(home, **env) as web:
            skip_tour(web)
            wait_for("the chat screen", lambda: shown(web, ".composer .field"))
            at = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
            expect(web.async_script(SEED_CHAT, "long", "Шестьдесят ответов", at, 60, answer_chars) == "ok", "seeded")
            web.script("location.reload()")
            wait_for("the long chat", lambda: "Ответ 59:" in web.script(LAST_ANSWER), 30)
            for _ in range(5):
                web.script(COMPOSER_BUTTON + ".click()", "Скриншот основного монитора")
                before = len(web.script(USER_CAPTIONS))
                wait_for("the screenshot", lambda: len(web.script(USER_CAPTIONS)) > before, 20)
            web.type(web.find(".composer .field"), "последний вопрос" + ENTER)
            wait_for("the last answer", lambda: web.script(LAST_ANSWER) == "Готово.", 20)
            shots = [pathlib.Path(re.search(r"(/\S+\.png)$", c).group(1)) for c in web.script(USER_CAPTIONS)]
            expect(len(shots) == 5, f"five screenshots: {shots}")
            tray.click(tray.latest_item(mark), "Выход")
            wait_for("the panel to quit", lambda: panel_window() is None, 10)
        with page_session(home, **env) as web:
            wait_for("the chat again", lambda: web.script(LAST_ANSWER) == "Готово.", 30)
            time.sleep(2)
            family = panel_family()
            print(f"[e2e] PSS with the 60-answer chat open: {pss_kib(family) / 1024:.1f} MiB "
                  f"over {len(family)} processes", flush=True)
            store = web.async_script(READ_STORE)
            chat = next(c for c in store["chats"] if c["id"] == "long")
            by_id = {m["id"]: m for m in store["messages"] if m["chatId"] == "long"}
            answers = [by_id[i]["content"] for i in chat["order"] if i.startswith("long-a")]
            expect(len(answers) == 60 and all(len(a) == answer_chars and a.startswith(f"Ответ {n}:")
                                              for n, a in enumerate(answers)), "sixty whole answers")
            pictures = [by_id[i]["image"] for i in chat["order"] if by_id[i].get("image")]
            expect(pictures == [p.stat().st_size for p in shots], f"five whole screenshots: {pictures}")
            expect(web.script(ERROR_LINE) == "", f"nothing to report: {web.script(ERROR_LINE)!r}")
            print(f"[e2e] the store read back {len(store['messages'])} messages in {store['ms']:.0f} ms",
                  flush=True)

            # A chat of 300 answers, opened by a fresh page.
            later = time.strftime("%Y-%m-%dT%H:%M:%S.999Z", time.gmtime(time.time() + 60))
            expect(web.async_script(SEED_CHAT, "many", "Триста ответов", later, 300, 2000) == "ok", "seeded 300")
            web.script("location.reload()")
            # The new page (its clock starts again), before the chat can have been drawn.
            wait_for("the reloaded page", lambda: web.script(
                "return performance.now() < 20000 && document.readyState === 'complete'"), 20)
            took = web.async_script("""const done = arguments[0];
                const look = () => [...document.querySelectorAll('[data-role=assistant] .md')].some(
                    e => e.textContent.startsWith('Ответ 299:')) ? done(performance.now()) : setTimeout(look, 5);
                look();""")
            print(f"[e2e] a chat of 300 answers shown at most {took:.0f} ms after the page started", flush=True)
            store = web.async_script(READ_STORE)
            print(f"[e2e] the store read back all {len(store['messages'])} messages in {store['ms']:.0f} ms",
                  flush=True)
            # A streamed answer's write, as the store does it while the answer grows.
            for chars in (2_000, 30_000):
                took = web.async_script("""const [chars, done] = arguments;
                    const open = indexedDB.open('tarvik.chats');
                    open.onsuccess = async () => {
                      const times = [];
                      for (let i = 0; i < 20; i++) {
                        const started = performance.now();
                        const tx = open.result.transaction(['messages'], 'readwrite');
                        tx.objectStore('messages').put({chatId: 'many', id: 'many-a299', role: 'assistant',
                          content: 'ю'.repeat(chars) + i, ts: 1, streaming: true});
                        await new Promise(r => tx.oncomplete = r);
                        times.push(performance.now() - started);
                      }
                      times.sort((a, b) => a - b);
                      done(times[10]);
                    };""", chars)
                print(f"[e2e] writing a streamed answer of {chars} characters: {took:.1f} ms (median)", flush=True)


def in_mount_namespace(setup, folder):
    """A process holding a private mount namespace in which `setup` (a shell script, $1 = folder) ran."""
    holder = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                               setup + "\necho ready\nexec sleep 600", "setup", str(folder)],
                              stdout=subprocess.PIPE, text=True)
    expect(holder.stdout.readline().strip() == "ready", "the mount namespace is ready")
    return holder


@scenario
def an_unwritable_data_folder_is_told_and_loses_nothing(home, tray):
    webview = home.root / "data" / "app.tarvik.local" / "webview"
    stored = "Ответ, который уже сохранён."
    # A short answer first: the database then has no free pages the long one could take on a full disk.
    with model_server_double(TARVIK_DOUBLE_ANSWER=stored) as env, page_session(home, **env) as web:
        skip_tour(web)
        wait_for("the chat screen", lambda: shown(web, ".composer .field"))
        web.type(web.find(".composer .field"), "Сохранённый вопрос" + ENTER)
        wait_for("the answer", lambda: web.script(LAST_ANSWER) == stored, 20)
        time.sleep(1.0)
    with model_server_double(TARVIK_DOUBLE_ANSWER="Ответ " + "ж" * 50_000) as env:
        cases = [
            ("read-only", 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1"'),
            # A copy of the folder on a tmpfs, filled up to its last 16 KB. The databases' write-ahead
            # logs are emptied first: a log left by the last run is room a write could reuse.
            ("full disk", 'cp -a "$1" /tmp/tarvik-webview-copy && used=$(du -sk "$1" | cut -f1) && '
                          'mount -t tmpfs -o size=$((used + 1024))k tmpfs "$1" && '
                          'cp -a /tmp/tarvik-webview-copy/. "$1" && rm -rf /tmp/tarvik-webview-copy && '
                          'find "$1" -name "*.sqlite3" -exec python3 -c "import sqlite3, sys; '
                          'sqlite3.connect(sys.argv[1]).execute(\'PRAGMA wal_checkpoint(TRUNCATE)\')" {} \\; && '
                          'free=$(df -k --output=avail "$1" | tail -n 1) && '
                          'dd if=/dev/zero of="$1/filler" bs=1k count=$((free - 16)) status=none'),
        ]
        for case, setup in cases:
            holder = in_mount_namespace(setup, webview)
            inside = ("nsenter", "--mount", f"--target={holder.pid}")
            try:
                with page_session(home, launcher=inside, **env) as web:
                    wait_for("the chat screen", lambda: shown(web, ".composer .field:not(:disabled)"))
                    web.type(web.find(".composer .field"), f"Вопрос: {case}" + ENTER)
                    try:
                        wait_for(f"{case}: the failure told", lambda: web.script(ERROR_LINE).startswith(
                            "⚠ Не удалось сохранить чат: "), 30)
                    except AssertionError:
                        raise AssertionError(
                            f"{case}: no failure told; error line {web.script(ERROR_LINE)!r}, questions "
                            f"{web.script(USER_TEXTS)!r}, answer of {len(web.script(LAST_ANSWER))} characters, "
                            f"writes {web.async_script(WRITES_SETTLED)}") from None
                    expect("Чат не сохранён" in web.script(UNSAVED_BANNER), f"{case}: the banner")
                    print(f"[e2e] {case}: {web.script(ERROR_LINE)}", flush=True)
                    wait_for(f"{case}: the answer on screen",
                             lambda: web.script(LAST_ANSWER) == "Ответ " + "ж" * 50_000, 20)
                    # The answer is many screens tall: the question is drawn once the list is back at it.
                    web.script("document.querySelector('.messages').scrollTop = 0")
                    wait_for(f"{case}: the question still in the chat",
                             lambda: f"Вопрос: {case}" in "".join(web.script(USER_TEXTS)), 5)
                    look(web, f"380-chat-unsaved-{case.replace(' ', '-')}")
            finally:
                holder.kill()
                holder.wait()
        with page_session(home, **env) as web:
            wait_for("the stored chat whole", lambda: any("Сохранённый вопрос" in t for t in web.script(USER_TEXTS)), 20)
            expect(stored in web.script(ANSWER_TEXT), "the stored answer whole")



def stop_started_double():
    """Stops the model-server double the panel started, as a user stopping `ollama serve` would."""
    double = f"{os.environ['TARVIK_MODEL_SERVER_DOUBLE_DIR']}/ollama"
    # Only this run's: the benchmarks and other runs start the same program file.
    for pid in doubles_of_this_run(double):
        os.kill(pid, signal.SIGTERM)
    wait_for("the server to stop", lambda: not doubles_of_this_run(double), 5)


@scenario
def status_follows_a_reload_and_a_stopped_server(home, tray):
    with model_server_double() as env, page_session(home, **env) as web:
        wait_for("Ollama OK in the header", lambda: web.script(PILL) == "Ollama OK", 15)
        label = "return document.querySelector('.pill')?.getAttribute('aria-label') ?? ''"
        expect(web.script(label) == "Сервер моделей: Ollama OK", f"the dot's name: {web.script(label)!r}")
        # The supervisor's event went to the page before; the reloaded one asks for its outcome.
        web.script("location.reload()")
        wait_for("the page after reload", lambda: web.script("return document.readyState") == "complete")
        started = time.monotonic()
        wait_for("Ollama OK after the reload", lambda: web.script(PILL) == "Ollama OK", 3)
        print(f"[e2e] status after a reload: {time.monotonic() - started:.1f} s", flush=True)
        expect(web.script("return document.visibilityState") == "visible", "the window is visible")

        stop_started_double()
        started = time.monotonic()
        wait_for("the header to notice", lambda: web.script(PILL) in ("Ollama…", "Ollama error"), 65)
        print(f"[e2e] a stopped server noticed after {time.monotonic() - started:.0f} s", flush=True)
        expect(web.script(label).startswith("Сервер моделей: Ollama error"), f"the dot's name: {web.script(label)!r}")


def keys(*names):
    """Real key presses to the panel window, as a keyboard-only user makes them (xdotool key names)."""
    sh("xdotool", "windowactivate", "--sync", panel_window())
    for name in names:
        sh("xdotool", "key", "--delay", "40", name)
        time.sleep(0.15)


FOCUSED = """const e = document.activeElement;
return e ? (e.getAttribute('aria-label') || e.textContent || e.getAttribute('placeholder') || e.tagName).trim() : ''"""
SCROLL_ENDS = f"return ({SCROLL_END_CHECK})()"


@scenario
def keyboard_alone_dialogs_and_the_ends_of_scrolling_screens(home, tray):
    history = {"chats": {cid: {"id": cid, "title": title, "lastMessageAt": f"2026-12-1{n}T10:00:00.000Z",
                               "messages": [{"id": f"{cid}-q", "role": "user", "content": title, "ts": 1},
                                            {"id": f"{cid}-a", "role": "assistant", "content": "Ответ", "ts": 2}]}
                         for n, (cid, title) in enumerate([("a", "Настройка Nginx"), ("b", "Рецепт борща")])}}
    with model_server_double(TARVIK_DOUBLE_ANSWER=TABLE_ANSWER, TARVIK_DOUBLE_MODELS="gemma2:2b,llama3:8b") as env, \
            page_session(home, **env) as web:
        skip_tour(web)
        wait_for("Ollama OK in the header", lambda: web.script(PILL) == "Ollama OK", 15)
        # The checker itself works in this web view: a button without a name is found.
        web.script("const b = document.createElement('button'); b.id = 'e2e-unnamed'; document.body.append(b)")
        found = axe_violations(web)
        expect(any(v.startswith("button-name") and "#e2e-unnamed" in v for v in found), f"axe sees a fault: {found}")
        web.script("document.getElementById('e2e-unnamed').remove()")
        web.script("localStorage.setItem('tarvik.chat.history.v1', arguments[0]); location.reload()", json.dumps(history))
        wait_for("the chat screen", lambda: shown(web, ".composer .field"))

        # The picker: opened from its button, walked with the arrows, picked with Enter.
        web.script("document.querySelector('.picker .current').focus()")
        keys("Return")
        wait_for("the picker's list", lambda: shown(web, ".drop [role=option]"), 10)
        expect(web.script("return document.activeElement?.getAttribute('role')") == "listbox", "the list has the focus")
        keys("End")
        expect(web.script("return document.querySelector('.drop [role=option].hl .mname')?.textContent") == "llama3:8b",
               "End highlights the last model")
        keys("Home", "Down", "Return")
        wait_for("the picker to close", lambda: not shown(web, ".drop"), 5)
        expect(web.script("return document.querySelector('.picker .name').textContent") == "llama3:8b", "picked")
        expect(web.script(FOCUSED).startswith("Model llama3:8b"), f"focus back on the button: {web.script(FOCUSED)!r}")
        keys("Down")
        wait_for("the list again", lambda: shown(web, ".drop [role=option]"), 5)
        keys("Tab")
        wait_for("Tab to close it", lambda: not shown(web, ".drop"), 5)

        # A chat answered, and its routing mode opens the dialog that explains it.
        web.type(web.find(".composer .field"), "Исправь функцию: fn main() {}" + ENTER)
        wait_for("the answer", lambda: shown(web, ".composer .send:not(.stop)") and shown(web, "[data-role=assistant] .mode"), 30)
        web.script("document.querySelector('[data-role=assistant]:last-child .mode').focus()")
        keys("Return")
        wait_for("the routing dialog", lambda: shown(web, "[aria-labelledby=routing-title]"), 5)
        look(web, f"{PANEL_W}-routing-dialog", 24)
        keys("Tab", "Tab", "shift+Tab")
        expect(web.script("return document.querySelector('[aria-labelledby=routing-title]').contains(document.activeElement)"),
               "Tab stays inside the dialog")
        keys("Escape")
        wait_for("the dialog to close", lambda: not shown(web, "[aria-labelledby=routing-title]"), 5)

        # The drawer: opened from its button, Escape closes it and gives the focus back.
        web.script("document.querySelector('button.history').focus()")
        keys("Return")
        wait_for("the drawer", lambda: shown(web, ".chatside .row"), 5)
        # Rename and delete from the keyboard: F2, and Delete with its question.
        web.script(CLICK_BY_TEXT.replace("element.click()", "element.focus()"), ".chatside .row", "Рецепт борща")
        keys("shift+F10")
        wait_for("the row's menu", lambda: shown(web, ".menu [role=menuitem]"), 5)
        look(web, f"{PANEL_W}-row-menu-from-keys", 24)
        keys("Escape")
        wait_for("the menu to close", lambda: not shown(web, ".menu"), 5)
        keys("F2")
        wait_for("the rename field", lambda: shown(web, ".rename-field"), 5)
        keys("ctrl+a")
        sh("xdotool", "type", "--delay", "40", "Borsch")
        keys("Return")
        titles = "return [...document.querySelectorAll('.chatside .row .title')].map(e => e.textContent)"
        wait_for("the new title", lambda: "Borsch" in web.script(titles), 5)
        expect(web.script(FOCUSED).startswith("Borsch"), f"the renamed row keeps the focus: {web.script(FOCUSED)!r}")
        keys("Delete")
        wait_for("the question", lambda: shown(web, "[role=alertdialog]"), 5)
        look(web, f"{PANEL_W}-confirm-delete-chat", 24)
        expect(web.script(FOCUSED) == "Отмена", "the harmless answer has the focus")
        keys("Tab", "Return")
        wait_for("the chat deleted", lambda: "Borsch" not in web.script(titles), 5)
        keys("Escape")
        wait_for("Escape to close the drawer", lambda: not shown(web, ".chatside .row"), 5)
        expect(web.script(FOCUSED) == "Показать историю чатов", f"focus on the drawer's button: {web.script(FOCUSED)!r}")
        # "Новый чат" from the keyboard leaves the focus in the field, so typing goes on there.
        keys("Return")
        wait_for("the drawer again", lambda: shown(web, ".chatside .new"), 5)
        web.script("document.querySelector('.chatside .new').focus()")
        keys("Return")
        wait_for("the new chat", lambda: not shown(web, ".chatside .row"), 5)
        expect(web.script("return document.activeElement?.classList.contains('field')"), "the field has the focus")

        # Every scrolling screen ends above the bottom navigation.
        for tab, ready in [("Запустить", None), ("Файлы", ".files .entry"), ("Настройки", "[aria-labelledby=hw-title] dl")]:
            expect(web.script(CLICK_BY_TEXT, ".bottom-nav .item", tab), f"the {tab} tab")
            if ready:
                wait_for(f"the {tab} screen", lambda: shown(web, ready), 15)
            time.sleep(0.5)
            report = web.script(SCROLL_ENDS)
            expect(not report["hidden"], f"{tab}: {report['hidden']}")
            if tab == "Запустить":
                expect(web.script(CLICK_BY_TEXT, ".subtab", "Система"), "the system panel")
                wait_for("the processes", lambda: "Топ процессов по памяти (" in web.script(
                    "return document.querySelector('.system h2')?.textContent || ''"), 15)
                report = web.script(SCROLL_ENDS)
                expect(report["areas"] >= 1 and not report["hidden"], f"the system panel: {report}")
                web.screenshot(SHOTS / f"{PANEL_W}-system-scrolled-to-its-end.png")

        # The remove-model question in the settings: its red button has a dark, readable label.
        wait_for("the installed models", lambda: shown(web, "[aria-label='Installed Ollama models'] button"), 10)
        web.script("document.querySelector(\"[aria-label='Installed Ollama models'] button\").click()")
        wait_for("the question", lambda: shown(web, "[role=alertdialog]"), 5)
        look(web, f"{PANEL_W}-confirm-remove-model", 24)
        colours = web.script("const b = document.querySelector('[role=alertdialog] .yes'); const s = getComputedStyle(b);"
                             "return [s.color, s.backgroundColor]")
        expect(colours[0] != colours[1], f"the red button's label stands out: {colours}")
        keys("Escape")


def main():
    lines = []
    watcher = subprocess.Popen([WATCHER], stdout=subprocess.PIPE, text=True)
    import threading

    threading.Thread(target=lambda: [lines.append(l.strip()) for l in watcher.stdout], daemon=True).start()
    wait_for("the tray watcher", lambda: any(l.startswith("ready") for l in lines), 10)
    tray = Tray(lines)
    only = sys.argv[1:]
    for run in [start_shortcut_close_and_tray_quit, minimized_start_stays_hidden,
                tray_icon_registers_when_its_session_bus_comes_late,
                dragged_position_is_saved_on_hide_and_used_at_next_start, taken_shortcut_makes_start_up_fail,
                a_later_start_hands_over_to_the_running_panel,
                page_bridge_events_and_settings_from_the_tray, model_server_status_reaches_the_header,
                chat_answer_survives_a_tray_quit, every_screen_looks_right_at_the_panel_width,
                the_window_is_never_a_black_rectangle, files_and_system_panels,
                launcher_finds_and_starts_a_program, composer_controls_work_in_the_real_window,
                voice_memo_and_the_microphone_permission,
                settings_installs_a_model_with_progress_and_shows_the_machine,
                the_page_comes_back_after_its_web_process_is_killed, the_bridge_survives_a_storm_of_calls,
                a_pipe_in_place_of_the_window_state_does_not_hold_up_the_start,
                killed_mid_answer_keeps_the_question_and_what_arrived,
                a_long_history_with_screenshots_survives_a_restart_whole,
                an_unwritable_data_folder_is_told_and_loses_nothing,
                without_a_secret_store_the_key_lasts_for_this_run,
                a_real_llama_server_with_its_key_in_the_keyring,
                status_follows_a_reload_and_a_stopped_server,
                keyboard_alone_dialogs_and_the_ends_of_scrolling_screens]:
        if not only or run.__name__ in only:
            run(tray)
    watcher.terminate()
    if failures:
        print("FAILED: " + ", ".join(failures))
        return 1
    print("all end-to-end scenarios passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
