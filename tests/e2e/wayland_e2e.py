#!/usr/bin/env python3
"""The real panel on Wayland desktops, headless, driven from outside.

Run by scripts/wayland-e2e.sh in a private network namespace. Each desktop is started for its
scenarios and stopped after them:

- sway 1.7 (wlroots, with XWayland), which refuses to run as root and so runs as nobody; the panel,
  run as root, reaches it through the absolute path of its socket. The panel is read back with grim.
- the real xdg-desktop-portal frontend on a private session bus, with PipeWire and the wlroots
  backend (the Screenshot portal) and the stage's own GlobalShortcuts backend
  (tests/e2e/wayland/shortcuts_backend.py), started by the bus;
- mutter (GNOME's compositor, no shell), which has no layer-shell protocol.

Everything started is stopped by its pid, and so is every process whose environment names the run's
folder (the bus starts the portal's backends; WebKit starts its own processes).
"""
import contextlib
import os
import pathlib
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
INVOKE = os.environ["TARVIK_INVOKE"]
HERE = pathlib.Path(__file__).resolve().parent / "wayland"
ARTIFACTS = pathlib.Path(os.environ.get("TARVIK_ARTIFACTS", "build/artifacts"))
SHOTS = os.environ.get("TARVIK_WAYLAND_SHOTS")
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
SCREEN_W, SCREEN_H, PANEL_W = 1920, 1080, 380
TOGGLE_TEXT = "tarvik_desktop --toggle"
failures = []


class Run:
    """The run's folder, and every process started in it."""

    def __init__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="tarvik-wayland-"))
        self.root.chmod(0o755)  # sway, as nobody, reads its config here
        self.processes = []

    def start(self, args, log, env, **kwargs):
        out = open(self.root / log, "ab")
        process = subprocess.Popen(args, env=env, stdout=out, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def stop_all(self):
        for process in reversed(self.processes):
            stop(process)
        self.processes.clear()
        # What the bus, sway or WebKit started on our behalf: found by the folder in its environment.
        marker = str(self.root).encode()
        for proc in pathlib.Path("/proc").iterdir():
            if not proc.name.isdigit() or int(proc.name) == os.getpid():
                continue
            try:
                if marker in (proc / "environ").read_bytes():
                    os.kill(int(proc.name), signal.SIGKILL)
            except OSError:
                pass

    def log(self, name):
        path = self.root / name
        return path.read_text(errors="replace") if path.exists() else ""


class Desktop:
    """A compositor with its session bus (and, for sway, the portal): what the panel's environment needs."""

    def __init__(self, run, name):
        self.run = run
        self.name = name
        self.dir = run.root / name
        self.dir.mkdir()
        self.runtime = self.dir / "run"  # the panel's own XDG_RUNTIME_DIR
        self.runtime.mkdir(mode=0o700)
        self.home = self.dir / "home"
        self.home.mkdir()
        self.env = {
            "PATH": os.environ["PATH"],
            "HOME": str(self.home),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "XDG_CONFIG_HOME": str(self.home / "config"),
            "XDG_DATA_HOME": str(self.home / "data"),
            "XDG_CACHE_HOME": str(self.home / "cache"),
            "TMPDIR": str(self.dir / "tmp"),
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
            "TARVIK_NO_MESSAGE_BOX": "1",
            "XDG_SESSION_TYPE": "wayland",
        }
        (self.dir / "tmp").mkdir()

    def start_bus(self, portals=None):
        """A private session bus that admits sway's user, finding our shortcuts backend by activation."""
        data = self.dir / "xdgdata"
        services = data / "dbus-1" / "services"
        services.mkdir(parents=True)
        (services / "org.freedesktop.impl.portal.desktop.tarvikstandin.service").write_text(
            "[D-BUS Service]\nName=org.freedesktop.impl.portal.desktop.tarvikstandin\n"
            f"Exec=/usr/bin/python3 {HERE / 'shortcuts_backend.py'}\n")
        (services / "org.freedesktop.Notifications.service").write_text(
            "[D-BUS Service]\nName=org.freedesktop.Notifications\n"
            f"Exec=/usr/bin/python3 {HERE / 'notifications.py'}\n")
        env = dict(self.env, XDG_DATA_DIRS=f"{data}:/usr/local/share:/usr/share")
        if portals is not None:
            # xdg-desktop-portal 1.16 reads its backends from this one folder instead of the system's.
            folder = self.dir / "portals"
            folder.mkdir()
            for portal in portals:
                shutil.copy(portal, folder)
            env["XDG_DESKTOP_PORTAL_DIR"] = str(folder)
            env["XDG_CURRENT_DESKTOP"] = "sway"
        address_file = self.dir / "bus.address"
        with open(address_file, "w") as out:
            bus = subprocess.Popen(["dbus-daemon", "--nofork", "--print-address=1",
                                    f"--config-file={HERE / 'bus.conf'}"], env=env, stdout=out,
                                   stderr=open(self.dir / "bus.log", "w"))
        self.run.processes.append(bus)
        address = wait_for("the session bus", lambda: address_file.read_text().strip(), 10)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.bus_env = dict(env, DBUS_SESSION_BUS_ADDRESS=address)

    def start_sway(self):
        runtime = self.dir / "sway-run"
        runtime.mkdir(mode=0o700)
        os.chown(runtime, 65534, 65534)
        env = {"PATH": "/usr/bin:/bin", "HOME": str(runtime), "XDG_RUNTIME_DIR": str(runtime),
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman",
               "DBUS_SESSION_BUS_ADDRESS": self.env["DBUS_SESSION_BUS_ADDRESS"], "TARVIK_RUN": str(self.run.root)}
        self.run.start([*NOBODY, "sway", "-c", str(HERE / "sway.config")], f"{self.name}/sway.log", env)
        env_file = runtime / "sway.env"
        wait_for("sway", lambda: env_file.exists() and "SWAYSOCK=" in env_file.read_text(), 15)
        given = dict(line.split("=", 1) for line in env_file.read_text().splitlines() if "=" in line)
        self.env["WAYLAND_DISPLAY"] = str(runtime / given["WAYLAND_DISPLAY"])
        self.env["DISPLAY"] = given["DISPLAY"]
        self.swaysock = given["SWAYSOCK"]
        # XWayland runs as nobody with no cookie: let root's X clients in.
        wait_for("XWayland", lambda: subprocess.run(
            [*NOBODY, "xhost", "+si:localuser:root"], env={"PATH": "/usr/bin:/bin", "DISPLAY": given["DISPLAY"]},
            capture_output=True).returncode == 0, 15)
        for key in ("WAYLAND_DISPLAY", "DISPLAY"):
            self.bus_env[key] = self.env[key]
        # The bus starts the portal's backends (the wlroots one draws on sway): they need the display.
        given_env = ", ".join(f"'{key}': '{self.bus_env[key]}'" for key in
                              ("WAYLAND_DISPLAY", "DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_RUNTIME_DIR"))
        self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                  "org.freedesktop.DBus.UpdateActivationEnvironment", "{" + given_env + "}")

    def start_portal(self):
        """PipeWire (the wlroots backend will not start without it) and the portal frontend."""
        env = dict(self.bus_env)
        self.run.start(["pipewire"], f"{self.name}/pipewire.log", env)
        wait_for("PipeWire", lambda: (self.runtime / "pipewire-0").exists(), 10)
        self.run.start(["/usr/libexec/xdg-desktop-portal", "-r"], f"{self.name}/portal.log", env)
        wait_for("the portal", lambda: "org.freedesktop.portal.Desktop" in self.call(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames", check=False), 15)

    def start_mutter(self):
        self.env["WAYLAND_DISPLAY"] = "tarvik-mutter"
        self.run.start(["mutter", "--headless", "--wayland", "--virtual-monitor", f"{SCREEN_W}x{SCREEN_H}",
                        "--wayland-display=tarvik-mutter", "--no-x11"], f"{self.name}/mutter.log",
                       dict(self.env, TARVIK_RUN=str(self.run.root)))
        wait_for("mutter", lambda: (self.runtime / "tarvik-mutter").exists(), 15)

    def call(self, dest, path, method, *args, check=True):
        done = subprocess.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path,
                               "--method", method, *args], env=self.env, capture_output=True, text=True)
        if check and done.returncode != 0:
            raise AssertionError(f"{method}: {done.stderr.strip()}")
        return done.stdout

    def panel(self, *args, log="panel.log"):
        env = dict(self.env, TARVIK_RUN=str(self.run.root))
        return self.run.start([APP, *args], f"{self.name}/{log}", env, cwd=self.home)

    def later_start(self, *args):
        """A start while the panel runs: it hands over its command line and ends."""
        return subprocess.run([APP, *args], env=self.env, cwd=self.home, capture_output=True, text=True,
                              timeout=30)

    def press(self, shortcut_id):
        """A key press as the desktop reports it: the backend's Activated, through the real frontend."""
        out = self.call("org.freedesktop.impl.portal.desktop.tarvikstandin", "/org/tarvik/StandIn",
                        "org.tarvik.StandIn.Press", shortcut_id)
        return int(out.strip("()\n, ").split()[-1])

    def grab(self, name=None):
        """The output as pixels (grim's PPM): rows of RGB bytes."""
        path = self.dir / "shot.ppm"
        subprocess.run(["grim", "-t", "ppm", str(path)], env=self.env, check=True, capture_output=True)
        data = path.read_bytes()
        header_end = 0
        for _ in range(3):
            header_end = data.index(b"\n", header_end) + 1
        width, height = map(int, data.split(b"\n")[1].split())
        if name:
            subprocess.run(["convert", str(path), str(ARTIFACTS / f"{name}.png")], check=True)
            if SHOTS:
                shutil.copy(ARTIFACTS / f"{name}.png", SHOTS)
        return Picture(width, height, data[header_end:])


class Picture:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def covered_columns(self, y, background):
        """The first and last column of row y that are not the desktop's background."""
        covered = [x for x in range(self.width) if self.at(x, y) != background]
        return (covered[0], covered[-1]) if covered else None


BACKGROUND = (0x33, 0x66, 0x99)
SAMPLED_ROWS = (0, 100, 540, 1000, 1079)


def panel_shown(desktop):
    picture = desktop.grab()
    return all(picture.covered_columns(y, BACKGROUND) == (SCREEN_W - PANEL_W, SCREEN_W - 1) for y in SAMPLED_ROWS)


def panel_gone(desktop):
    picture = desktop.grab()
    return all(picture.covered_columns(y, BACKGROUND) is None for y in SAMPLED_ROWS)


def scenario(function):
    def run(context):
        print(f"== {function.__name__}", flush=True)
        try:
            function(context)
            print("   ok", flush=True)
        except Exception:  # noqa: BLE001 - every failure is reported, the next scenario still runs
            failures.append(function.__name__)
            traceback.print_exc()
            for log in sorted(context.run.root.rglob("*.log")):
                text = log.read_text(errors="replace")
                if text.strip():
                    print(f"   {log.relative_to(context.run.root)}:\n" + text[-2500:])

    run.__name__ = function.__name__
    return run


class Context:
    def __init__(self):
        self.run = Run()


@contextlib.contextmanager
def sway(context, shortcuts=True):
    desktop = Desktop(context.run, "sway-shortcuts" if shortcuts else "sway-plain")
    portals = [pathlib.Path("/usr/share/xdg-desktop-portal/portals/wlr.portal")]
    if shortcuts:
        portals.append(HERE / "standin.portal")
    try:
        desktop.start_bus(portals)
        desktop.start_sway()
        desktop.start_portal()
        yield desktop
    finally:
        context.run.stop_all()


@scenario
def sway_layer_surface_toggles_hands_over_captures_and_quits(context):
    with sway(context) as desktop:
        first = desktop.panel()
        wait_for("the panel at x 1540-1919 on every sampled row", lambda: panel_shown(desktop), 30)
        time.sleep(1.5)  # the page's first frame, for the picture
        desktop.grab("wayland-sway-panel")
        expect(panel_shown(desktop), "the panel still covers the right edge once painted")

        # Keyboard on demand: keys reach the shown panel. Escape closes the first-run tour over the page,
        # so the tour's middle changes colour. (wtype's keyboard is new each run: keys sent at once are lost.)
        tour = desktop.grab().at(SCREEN_W - PANEL_W // 2, 500)
        subprocess.run(["wtype", "-s", "500", "-k", "Escape", "-s", "300"], env=desktop.env, check=True)
        wait_for("Escape to close the tour", lambda: desktop.grab().at(SCREEN_W - PANEL_W // 2, 500) != tour, 10)

        # The shortcut, through the real portal frontend: bound with our id, text and trigger; each
        # press toggles. The flag starts false, so the first press shows (focuses) the shown panel.
        bound = wait_for("the shortcut bound", lambda: desktop.call(
            "org.freedesktop.impl.portal.desktop.tarvikstandin", "/org/tarvik/StandIn", "org.tarvik.StandIn.Bound",
            check=False).count("toggle-panel"), 15)
        described = desktop.call("org.freedesktop.impl.portal.desktop.tarvikstandin", "/org/tarvik/StandIn",
                                 "org.tarvik.StandIn.Bound")
        expect(bound and "toggle-panel=Показать или скрыть Tarvik|CTRL+SHIFT+space" in described,
               f"the shortcut as bound: {described}")
        expect(desktop.press("toggle-panel") == 1, "one session bound the shortcut")
        time.sleep(0.5)
        expect(panel_shown(desktop), "the first press leaves the panel shown")
        desktop.press("toggle-panel")
        wait_for("the press to hide the panel", lambda: panel_gone(desktop), 10)
        desktop.press("toggle-panel")
        wait_for("the press to show the panel", lambda: panel_shown(desktop), 10)
        # sway shows no tray icons (no StatusNotifierWatcher): the first hide says how the panel comes back.
        told = wait_for("the no-tray notice", lambda: notices(desktop), 10)
        expect(told == [NO_TRAY_NOTICE], f"the notice, once: {told}")

        # Later starts hand over their command line and end with 0.
        toggled = desktop.later_start("--toggle")
        expect(toggled.returncode == 0, f"--toggle exits 0: {toggled.returncode} {toggled.stderr}")
        wait_for("--toggle to hide the panel", lambda: panel_gone(desktop), 10)
        again = desktop.later_start()
        expect(again.returncode == 0, f"a second start exits 0: {again.returncode} {again.stderr}")
        wait_for("a second start to show the first panel", lambda: panel_shown(desktop), 10)
        minimized = desktop.later_start("--minimized")
        expect(minimized.returncode == 0, "--minimized on a second start exits 0")
        time.sleep(0.5)
        expect(panel_shown(desktop), "--minimized on a second start changes nothing")
        expect(first.poll() is None, "the first panel keeps running")
        expect(notices(desktop) == [NO_TRAY_NOTICE], f"the notice came once only: {notices(desktop)}")

        # The screenshot command through the real portal (wlroots backend, PipeWire): the output's
        # picture, the panel in it, and the portal's own file gone from the temporary folder.
        shot = subprocess.run([INVOKE, "capture_screen"], env=desktop.env, capture_output=True, text=True,
                              timeout=60)
        expect(shot.returncode == 0, f"capture_screen answers: {shot.stdout} {shot.stderr}")
        check_capture(desktop, shot.stdout)

        quit_ = desktop.later_start("--quit")
        expect(quit_.returncode == 0, "--quit exits 0")
        expect(first.wait(15) == 0, f"--quit ends the panel with 0, got {first.returncode}")
        expect(panel_gone(desktop), "no panel after --quit")
        nothing = desktop.later_start("--quit")
        expect(nothing.returncode == 0 and panel_gone(desktop), "--quit with no panel running starts nothing")


NO_TRAY_NOTICE = ("Значок в трее недоступен: верните панель сочетанием клавиш или командой tarvik_desktop --toggle; "
                  "выйти — tarvik_desktop --quit")


def notices(desktop):
    out = desktop.call("org.freedesktop.Notifications", "/org/tarvik/Notifications", "org.tarvik.Notifications.Received")
    import ast

    return ast.literal_eval(out.strip())[0]


def check_capture(desktop, answer_text):
    import base64
    import json
    import struct

    answer = json.loads(answer_text)
    png = base64.b64decode(answer["base64"])
    expect(len(png) == answer["bytes"], "bytes is the PNG's length")
    expect(png[:8] == b"\x89PNG\r\n\x1a\n", "a PNG")
    width, height = struct.unpack(">II", png[16:24])
    expect((width, height) == (SCREEN_W, SCREEN_H), f"the whole output, got {width}x{height}")
    path = pathlib.Path(answer["path"])
    expect(path.parent == pathlib.Path(desktop.env["TMPDIR"]) and path.name.startswith("tarvik-shot-"),
           f"written as tarvik-shot-… in the temporary folder: {path}")
    expect(path.read_bytes() == png, "the file holds the answer's picture")
    # The wlroots backend writes its picture into /tmp; the panel removes it.
    expect(not pathlib.Path("/tmp/out.png").exists(), "the portal's own file in /tmp is removed")
    subprocess.run(["convert", str(path), "-crop", "1x1+1700+540", "-depth", "8", "rgb:" + str(desktop.dir / "px")],
                   check=True)
    expect(tuple((desktop.dir / "px").read_bytes()) != BACKGROUND, "the panel is in the picture")


@scenario
def sway_without_a_shortcuts_provider_starts_and_tells_the_command(context):
    with sway(context, shortcuts=False) as desktop:
        # A stored top edge becomes the layer surface's top margin.
        state = desktop.home / "data" / "app.tarvik.local" / "window-state.json"
        state.parent.mkdir(parents=True)
        state.write_text('{"x":0,"y":200}')
        with page_session(desktop) as web:
            check_without_shortcut(desktop, web)
        expect(state.read_text() == '{"x":1540,"y":200}', f"the stored top edge is kept: {state.read_text()}")


def check_without_shortcut(desktop, web):
    def placed_lower():
        picture = desktop.grab()
        return (picture.covered_columns(199, BACKGROUND) is None and
                all(picture.covered_columns(y, BACKGROUND) == (SCREEN_W - PANEL_W, SCREEN_W - 1)
                    for y in (200, 540, 1079)))

    wait_for("the panel from y 200 down at x 1540-1919", placed_lower, 30)
    wait_for("the panel to give up on the shortcut", lambda: "no global shortcut from the desktop portal" in
             desktop.run.log(f"{desktop.name}/driver.log"), 15)
    # The first-run tour tells the command to bind instead, with a button that copies it.
    notice = wait_for("the notice in the tour", lambda: web.script(
        "return document.querySelector('[aria-labelledby=tour-title] .shortcut-notice')?.innerText"), 10)
    expect("Глобальное сочетание клавиш недоступно в этом сеансе Wayland. Назначьте его в настройках рабочего "
           "стола для команды: " + TOGGLE_TEXT in notice, f"the tour's notice: {notice!r}")
    expect(web.script("return document.querySelector('.shortcut-notice button.copy')?.textContent") ==
           "Копировать", "a copy button beside the command")
    time.sleep(0.5)
    desktop.grab("wayland-sway-no-shortcut")


@contextlib.contextmanager
def page_session(desktop):
    env = dict(desktop.env, TARVIK_AUTOMATION="1", TARVIK_RUN=str(desktop.run.root))
    driver = desktop.run.start(["WebKitWebDriver", "--port=4446"], f"{desktop.name}/driver.log", env)
    web = WebDriver(4446)

    def ready():
        try:
            web.request("GET", "/status")
            return True
        except OSError:
            return False

    try:
        wait_for("WebKitWebDriver", ready, 10)
        web.start(APP)
        wait_for("the page", lambda: web.script("return document.readyState") == "complete", 20)
        yield web
    finally:
        web.quit()
        stop(driver)


@scenario
def mutter_ordinary_window_toggles(context):
    desktop = Desktop(context.run, "mutter")
    try:
        desktop.start_bus()
        desktop.start_mutter()
        with page_session(desktop) as web:
            # No layer-shell protocol: an ordinary window the compositor places, and no crash.
            state = lambda: web.script("return document.visibilityState")
            wait_for("the page shown", lambda: state() == "visible", 15)
            expect(web.script("return [innerWidth, innerHeight]") == [PANEL_W, SCREEN_H],
                   f"the window has the panel's size: {web.script('return [innerWidth, innerHeight]')}")
            for wanted in ("visible", "hidden", "visible"):  # the first toggle shows the shown panel
                toggled = desktop.later_start("--toggle")
                expect(toggled.returncode == 0, f"--toggle exits 0 on mutter: {toggled.stderr}")
                wait_for(f"the panel {wanted} after --toggle", lambda: state() == wanted, 10)
            # gtk-layer-shell's own check says the protocol is missing; the panel went on without it.
            expect("does not support the Layer Shell protocol" in desktop.run.log("mutter/driver.log"),
                   "the layer-shell check ran and found no protocol")
    finally:
        context.run.stop_all()


def main():
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    context = Context()
    only = sys.argv[1:]
    try:
        for run in [sway_layer_surface_toggles_hands_over_captures_and_quits,
                    sway_without_a_shortcuts_provider_starts_and_tells_the_command, mutter_ordinary_window_toggles]:
            if not only or run.__name__ in only:
                run(context)
    finally:
        context.run.stop_all()
        shutil.rmtree(context.run.root, ignore_errors=True)
    if failures:
        print("FAILED: " + ", ".join(failures))
        return 1
    print("all Wayland scenarios passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
