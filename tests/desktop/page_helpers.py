"""Helpers for driving the page like a person: elements, clicks, keys and the pointer through
the WebDriver protocol; a history and settings written before the program starts; screenshots
of the window with ImageMagick; a small HTTPS server with a throwaway certificate authority."""

import hashlib
import http.server
import json
import os
import ssl
import struct
import subprocess
import threading
import time
import zlib

from desktop import BUILD_DIR, WebDriver, wait_for

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
KEYS = {"Escape": "\ue00c", "Enter": "\ue007", "ArrowDown": "\ue015", "ArrowUp": "\ue013",
        "Control": "\ue009", "Shift": "\ue008", "Backspace": "\ue003", "Tab": "\ue004",
        "F10": "\ue03a"}
SCREENSHOT_DIR = os.path.join(BUILD_DIR, "desktop-screenshots")


class Page:
    """The page of a running program, through its WebDriver session."""

    def __init__(self, driver: WebDriver):
        self.driver = driver

    def _session(self, method, path, body=None, timeout=30):
        return self.driver._request(method, f"/session/{self.driver.session}{path}", body, timeout)

    # --- reading ---------------------------------------------------------------------------

    def js(self, source, *args):
        return self.driver.script(source, *args)

    def exists(self, css):
        return self.js("return !!document.querySelector(arguments[0])", css)

    def count(self, css):
        return self.js("return document.querySelectorAll(arguments[0]).length", css)

    def text(self, css):
        return self.js("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null", css)

    def texts(self, css):
        return self.js("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())", css)

    def attribute(self, css, name):
        return self.js("const e = document.querySelector(arguments[0]);"
                       "return e ? e.getAttribute(arguments[1]) : null", css, name)

    def card_ids(self):
        return [int(i) for i in self.js(
            "return [...document.querySelectorAll('[data-role=list] > [role=option]')].map((e) => e.dataset.id)")]

    def wait_text(self, css, expected, timeout=10):
        wait_for(lambda: self.text(css) == expected, timeout=timeout,
                 what=f"{css} to read {expected!r} (reads {self.text(css)!r})")

    def wait_cards(self, ids, timeout=10):
        wait_for(lambda: self.card_ids() == ids, timeout=timeout,
                 what=f"the cards {ids} (shown: {self.card_ids()})")

    # --- acting ----------------------------------------------------------------------------

    def reveal(self, css):
        """Scrolls the element into view and lets the page draw it (cards off screen are not
        laid out until they come near)."""
        self.driver._request("POST", f"/session/{self.driver.session}/execute/async", {
            "script": """const [css, done] = arguments;
                document.querySelector(css).scrollIntoView({block: 'nearest'});
                requestAnimationFrame(() => requestAnimationFrame(() => done(null)));""",
            "args": [css]})

    def element(self, css):
        found = self._session("POST", "/element", {"using": "css selector", "value": css})
        return found[ELEMENT]

    def click(self, css):
        self.reveal(css)
        self._session("POST", f"/element/{self.element(css)}/click", {})

    def type(self, css, text):
        self._session("POST", f"/element/{self.element(css)}/value", {"text": text})

    def clear(self, css):
        """Empties a text box as a person would: select all, then Backspace."""
        self.click(css)
        self.key("a", ctrl=True)
        self.key("Backspace")

    def _actions(self, *sources):
        self._session("POST", "/actions", {"actions": list(sources)})
        self._session("DELETE", "/actions")

    def key(self, name, ctrl=False, shift=False):
        """Presses one key (a name of KEYS or a character), with Ctrl or Shift held when asked."""
        value = KEYS.get(name, name)
        steps = [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]
        for held, modifier in ((ctrl, "Control"), (shift, "Shift")):
            if held:
                steps = [{"type": "keyDown", "value": KEYS[modifier]}, *steps,
                         {"type": "keyUp", "value": KEYS[modifier]}]
        self._actions({"type": "key", "id": "keyboard", "actions": steps})

    def focused(self):
        """The data-role (or data-category) of the element with the keyboard focus."""
        return self.js("const e = document.activeElement;"
                       "return e === document.body ? null : (e.dataset.role || e.dataset.category || e.tagName)")

    def _pointer(self, css, steps):
        self.reveal(css)
        origin = {ELEMENT: self.element(css)}
        self._actions({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                       "actions": [{"type": "pointerMove", "origin": origin, "x": 0, "y": 0}, *steps]})

    def hover(self, css):
        self._pointer(css, [])

    def right_click(self, css):
        self._pointer(css, [{"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}])

    def double_click(self, css):
        click = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        self._pointer(css, click + click)

    def click_at(self, x, y, button=0):
        """A click at a point of the window (CSS pixels); button 2 is the right button."""
        self._actions({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                       "actions": [{"type": "pointerMove", "origin": "viewport", "x": x, "y": y},
                                   {"type": "pointerDown", "button": button},
                                   {"type": "pointerUp", "button": button}]})


def screenshot(desktop, name):
    """Saves the program's window as build/release/desktop-screenshots/<name>.png."""
    os.makedirs(SCREENSHOT_DIR, exist_ok=True)
    (window,) = desktop.visible_windows("^Nimbrel$")
    path = os.path.join(SCREENSHOT_DIR, f"{name}.png")
    result = desktop.run(["import", "-window", window, path])
    assert result.returncode == 0, result.stderr
    return path


# --- a history and settings written before the start -------------------------------------

def png_bytes(width, height, pixel):
    """A PNG of `pixel(x, y)` -> (r, g, b)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def image_hash(width, height, pixel):
    """The program's content hash of a picture: sizes as 8-byte little-endian, then RGBA."""
    pixels = b"".join(bytes((*pixel(x, y), 255)) for y in range(height) for x in range(width))
    return hashlib.sha256(struct.pack("<QQ", width, height) + pixels).hexdigest()


def record(id, kind, text=None, updated=0, html=None, file_kind=None, favorite=False,
           copies=1, image=None):
    """One entry of the history file, hashed as the program hashes what it captures (so a
    copy back from the history is not captured again). `image` is (width, height, pixel)."""
    if image:
        content_hash = image_hash(*image)
    else:
        content_hash = hashlib.sha256((text or "").encode()).hexdigest()
    return {
        "id": id, "kind": kind, "file_kind": file_kind, "text_content": text, "html_content": html,
        "image_file": f"{id}.png" if image else None, "thumb_file": f"{id}_t.png" if image else None,
        "img_width": image[0] if image else None, "img_height": image[1] if image else None,
        "search_text": (text or "").lower(), "content_hash": content_hash,
        "is_favorite": favorite, "copy_count": copies,
        "created_at": updated, "updated_at": updated, "last_used_at": updated,
    }


def write_history(desktop, records, pictures=None, settings=None):
    """Writes clipboard.json (records in creation order), pictures {file name: bytes} into
    images/ and settings.json (a dict of the keys to set) before the program starts."""
    os.makedirs(os.path.join(desktop.data_dir, "images"), exist_ok=True)
    with open(os.path.join(desktop.data_dir, "clipboard.json"), "w", encoding="utf-8") as file:
        json.dump(records, file, ensure_ascii=False)
    for name, data in (pictures or {}).items():
        with open(os.path.join(desktop.data_dir, "images", name), "wb") as file:
            file.write(data)
    if settings is not None:
        write_settings(desktop, settings)


def write_long_text_history(desktop, size, count=200):
    """One text of `size` bytes (the newest entry) among `count` short ones."""
    now = int(time.time() * 1000)
    long_text = "a long log line\n" * (size // 16)
    write_history(desktop, [record(1, "text", long_text, now - 60_000)] +
                  [record(n, "text", f"entry {n}", now - n * 60_000) for n in range(2, count + 1)])


def write_settings(desktop, settings):
    os.makedirs(desktop.data_dir, exist_ok=True)
    with open(os.path.join(desktop.data_dir, "settings.json"), "w", encoding="utf-8") as file:
        json.dump(settings, file, ensure_ascii=False)


# --- local web servers --------------------------------------------------------------------

class LocalServer:
    """Serves {path: (status, bytes)} on 127.0.0.1, over HTTPS with a certificate of a
    throwaway authority made for it (`ca_file`, for CURL_CA_BUNDLE), or over plain HTTP.
    Answers allow any origin, so the page itself may fetch from it."""

    def __init__(self, folder, routes, tls=True):
        self.routes = routes
        self.requests = []
        self.tls = tls
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def _answer(self, with_body):
                server.requests.append(self.path)
                status, body = server.routes.get(self.path, (404, b"not found"))
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                if with_body:
                    self.wfile.write(body)

            def do_GET(self):
                self._answer(True)

            def do_HEAD(self):
                self._answer(False)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        if tls:
            self.ca_file, cert, key = self._make_certificates(folder)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @staticmethod
    def _make_certificates(folder):
        def openssl(*args):
            subprocess.run(["openssl", *args], check=True, capture_output=True)

        ca_file, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
        cert, key = os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")
        request, extensions = os.path.join(folder, "server.csr"), os.path.join(folder, "server.ext")
        curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        openssl("req", "-x509", *curve, "-keyout", ca_key, "-out", ca_file, "-days", "2",
                "-subj", "/CN=Nimbrel test authority")
        openssl("req", *curve, "-keyout", key, "-out", request, "-subj", "/CN=127.0.0.1")
        with open(extensions, "w") as file:
            file.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
        openssl("x509", "-req", "-in", request, "-CA", ca_file, "-CAkey", ca_key,
                "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", extensions)
        return ca_file, cert, key

    def url(self, path):
        return f"{'https' if self.tls else 'http'}://127.0.0.1:{self.port}{path}"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
