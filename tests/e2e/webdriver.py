"""Just enough of the WebDriver protocol to drive the panel's page (WebKitWebDriver starts the panel)."""

import base64
import json
import urllib.error
import urllib.request


class WebDriver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            raise AssertionError(f"WebDriver {method} {path}: {error.read().decode(errors='replace')}") from None

    def start(self, binary):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary,
                                                                                "args": ["--automation"]}}}}
        self.session = self.request("POST", "/session", caps)["sessionId"]

    def script(self, source, *args):
        return self.request("POST", f"/session/{self.session}/execute/sync", {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        return self.request("POST", f"/session/{self.session}/execute/async", {"script": source, "args": list(args)})

    def find(self, selector):
        element = self.request("POST", f"/session/{self.session}/element",
                               {"using": "css selector", "value": selector})
        return next(iter(element.values()))

    def click(self, selector):
        self.request("POST", f"/session/{self.session}/element/{self.find(selector)}/click", {})

    def type(self, element_id, text):
        self.request("POST", f"/session/{self.session}/element/{element_id}/value", {"text": text})

    def screenshot(self, path):
        path.write_bytes(base64.b64decode(self.request("GET", f"/session/{self.session}/screenshot")))

    def quit(self):
        if self.session:
            try:
                self.request("DELETE", f"/session/{self.session}")
            except Exception:  # noqa: BLE001 - the app may already be gone
                pass
