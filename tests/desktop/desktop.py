"""A private X desktop for one test: Xvfb, a session bus, a fresh home, the program driven
through WebKitWebDriver, and "other programs" (xclip, xdotool and two small X clients)."""

import json
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

BUILD_DIR = os.path.realpath(os.environ.get(
    "NIMBREL_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build", "release")))
PROGRAM = os.path.join(BUILD_DIR, "nimbrel")
CLIP_OFFER = os.path.join(BUILD_DIR, "nimbrel_clip_offer")
HOSTILE_OWNER = os.path.join(BUILD_DIR, "nimbrel_hostile_owner")
KEY_SINK = os.path.join(BUILD_DIR, "nimbrel_key_sink")
KEY_GRAB = os.path.join(BUILD_DIR, "nimbrel_key_grab")
TEXT_VIEW = os.path.join(BUILD_DIR, "nimbrel_text_view")
SNI_WATCHER = os.path.join(BUILD_DIR, "nimbrel_sni_watcher")


def sink_paste(sink, timeout=20.0):
    """The next text pasted into a key sink and the lines it printed before; None for the text
    when nothing is pasted in time. The sink's output is read straight from its pipe, never
    without a deadline; what came after the paste is kept for the next call."""
    deadline = time.monotonic() + timeout
    seen = []
    unread = getattr(sink, "unread", b"")
    while True:
        while b"\n" in unread:
            line, unread = unread.split(b"\n", 1)
            line = line.decode(errors="replace").strip()
            if line.startswith("paste "):
                sink.unread = unread
                return line.removeprefix("paste "), seen
            seen.append(line)
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([sink.stdout.fileno()], [], [], left)[0]:
            break
        chunk = os.read(sink.stdout.fileno(), 65536)
        if not chunk:
            break
        unread += chunk
    sink.unread = unread
    return None, seen


def wait_for(condition, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def process_tree(pid):
    """The process and all its descendants."""
    found, queue = [], [pid]
    while queue:
        current = queue.pop()
        found.append(current)
        try:
            with open(f"/proc/{current}/task/{current}/children") as children:
                queue += [int(child) for child in children.read().split()]
        except OSError:
            pass
    return found


def process_name(pid):
    """A process's name, cut to 15 characters ("WebKitWebProces"); "" once it has ended."""
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return ""


def named_descendants(pid, name):
    return [kid for kid in process_tree(pid)[1:] if process_name(kid).startswith(name)]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Desktop:
    """Xvfb + dbus + a fresh HOME. Use as a context manager; everything started stops."""

    def __init__(self, screen="1280x800"):
        self.screen = screen

    def __enter__(self):
        self._processes = []
        self.home = tempfile.mkdtemp(prefix="nimbrel-desktop-")
        runtime = os.path.join(self.home, "runtime")
        os.mkdir(runtime, 0o700)
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.screen}x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self._processes.append(xvfb)
        with os.fdopen(read_end) as display_pipe:
            number = display_pipe.readline().strip()
        if not number:
            self.__exit__(None, None, None)
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.env.update({
            "DISPLAY": f":{number}",
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": runtime,
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "NO_AT_BRIDGE": "1",
        })
        bus = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
            env=self.env, capture_output=True, text=True, check=True)
        address, pid = bus.stdout.split()
        self._bus_pid = int(pid)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        return self

    def __exit__(self, *exc):
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            for stream in (process.stdin, process.stdout, process.stderr):
                if stream:
                    stream.close()
        if getattr(self, "_bus_pid", None):
            try:
                os.kill(self._bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.home, ignore_errors=True)
        return False

    @property
    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "com.corvalent.app")

    def start(self, argv, **options):
        """A process that lives until the desktop ends (or the test stops it)."""
        process = subprocess.Popen(argv, env=self.env, **options)
        self._processes.append(process)
        return process

    def run(self, argv, **options):
        options.setdefault("capture_output", True)
        options.setdefault("timeout", 20)
        return subprocess.run(argv, env=self.env, **options)

    # --- another program's clipboard use -------------------------------------------------

    def xclip_in(self, data, target=None):
        argv = ["xclip", "-selection", "clipboard", "-i"]
        if target:
            argv += ["-t", target]
        # xclip stays in the background serving the selection until someone else owns it.
        self.run(argv, input=data if isinstance(data, bytes) else data.encode(), timeout=10,
                 capture_output=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def xclip_out(self, target=None):
        argv = ["xclip", "-selection", "clipboard", "-o"]
        if target:
            argv += ["-t", target]
        return self.run(argv).stdout

    def offer(self, targets):
        """Owns the clipboard with several targets at once: {target name: text or bytes}."""
        pairs = []
        for target, data in targets.items():
            path = os.path.join(self.home, f"offer-{len(pairs)}")
            with open(path, "wb") as file:
                file.write(data if isinstance(data, bytes) else data.encode())
            pairs.append(f"{target}={path}")
        return self.offer_targets(pairs)

    def offer_targets(self, pairs):
        process = self.start([CLIP_OFFER, *pairs], stdout=subprocess.PIPE, text=True)
        assert process.stdout.readline().strip() == "ready"
        return process

    def xdotool(self, *args):
        return self.run(["xdotool", *args])

    def visible_windows(self, name):
        result = self.xdotool("search", "--onlyvisible", "--name", name)
        return result.stdout.split()


class WebDriver:
    """The program started and driven by WebKitWebDriver: its page, through the real bridge."""

    def __init__(self, desktop, extra_args=()):
        self.desktop = desktop
        self.port = free_port()
        self.driver = desktop.start(["WebKitWebDriver", f"--port={self.port}"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        wait_for(self._driver_ready, timeout=15, what="WebKitWebDriver")
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": PROGRAM, "args": ["--automation", *extra_args]},
        }}}
        answer = self._request("POST", "/session", capabilities, timeout=60)
        self.session = answer["sessionId"]
        wait_for(lambda: self.script("return document.readyState") == "complete"
                 and self.script("return !!window.nimbrel"), what="the page")

    def _driver_ready(self):
        try:
            return self._request("GET", "/status", timeout=2)["ready"] is not None
        except (OSError, urllib.error.URLError):
            return False

    def _request(self, method, path, body=None, timeout=30):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.load(response)["value"]
        except urllib.error.HTTPError as error:
            raise AssertionError(f"WebDriver {method} {path}: {error.read().decode()}") from None

    def script(self, source, *args):
        return self._request("POST", f"/session/{self.session}/execute/sync",
                             {"script": source, "args": list(args)})

    def invoke(self, name, args=None):
        """Calls a command through the page's bridge: ("ok", value) or ("error", message), the
        message as the program writes it (its code and values travel beside it)."""
        return tuple(self._request("POST", f"/session/{self.session}/execute/async", {
            "script": """const [name, args, done] = arguments;
                window.nimbrel.invoke(name, args).then(
                    (value) => done(['ok', value]), (error) => done(['error', error?.text ?? String(error)]));""",
            "args": [name, args or {}],
        }))

    def ok(self, name, args=None):
        status, value = self.invoke(name, args)
        assert status == "ok", f"{name} failed: {value}"
        return value

    def record_events(self):
        self.script("""window.__seen = [];
            for (const name of ['nimbrel:changed', 'nimbrel:shown'])
                window.nimbrel.listen(name, (payload) => window.__seen.push([name, payload]));""")

    def events(self):
        return [tuple(event) for event in self.script("return window.__seen")]

    def close(self):
        try:
            self._request("DELETE", f"/session/{self.session}", timeout=10)
        except AssertionError:
            pass
