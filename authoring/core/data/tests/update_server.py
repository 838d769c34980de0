#!/usr/bin/env python3
"""The update check's test server on loopback: update descriptions, one scenario per file, and
"/slow.xml", which answers only once "/release" was requested (so a test can hold a check in
progress without timing), with "/count" telling how often "/slow.xml" was asked for and "/reset"
holding "/slow.xml" again with the count at zero (a test program run again meets a fresh server).

    update_server.py <root>      writes the files into <root>, then <root>/port once listening
"""
import http.server
import os
import sys
import threading

root = sys.argv[1]
DECL = '<?xml version="1.0"?>\n'


def info(*children, name="UPDATEINFO"):
    return DECL + "<%s>\n%s</%s>\n" % (name, "".join("  %s\n" % c for c in children), name)


GOOD = info("<VERSION>2.1</VERSION>", "<DOWNLOADURL>http://127.0.0.1/download/</DOWNLOADURL>")


def padded(size):
    """The good description followed by blanks up to exactly size bytes."""
    return GOOD + " " * (size - len(GOOD))


scenarios = {
    "good.xml": GOOD,
    "lower.xml": DECL + "<updateinfo><version> 2.1.3.4 </version>"
    "<downloadurl>https://example.org/get</downloadurl></updateinfo>",
    "extra.xml": info("<NOTES>new stitcher</NOTES>", "<VERSION>3.0</VERSION>",
                      "<DOWNLOADURL>http://127.0.0.1/three</DOWNLOADURL>"),
    "twourls.xml": info("<DOWNLOADURL>http://127.0.0.1/a</DOWNLOADURL>", "<DOWNLOADURL>http://127.0.0.1/b</DOWNLOADURL>"),
    "twoversions.xml": info("<VERSION>4.0</VERSION>", "<VERSION>5.0</VERSION>",
                            "<DOWNLOADURL>http://127.0.0.1/c</DOWNLOADURL>"),
    "noversion.xml": info("<DOWNLOADURL>http://127.0.0.1/d</DOWNLOADURL>"),
    "nourl.xml": info("<VERSION>6.0</VERSION>"),
    "nodecl.xml": GOOD[len(DECL):],
    "otherroot.xml": info("<VERSION>7.0</VERSION>", "<DOWNLOADURL>http://127.0.0.1/e</DOWNLOADURL>", name="UPDATE"),
    "fileurl.xml": info("<VERSION>8.0</VERSION>", "<DOWNLOADURL>file:///C:/windows/notepad.exe</DOWNLOADURL>"),
    "quoteurl.xml": info("<VERSION>8.0</VERSION>", '<DOWNLOADURL>http://127.0.0.1/x" /c calc</DOWNLOADURL>'),
    "empty.xml": "",
    "limit.xml": padded(10000),
    "over.xml": padded(10001),
}
os.makedirs(root, exist_ok=True)
for name, text in scenarios.items():
    with open(os.path.join(root, name), "w", newline="") as f:
        f.write(text)

released = threading.Event()
slow_requests = 0
lock = threading.Lock()


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def do_GET(self):
        global slow_requests
        if self.path == "/slow.xml":
            with lock:
                slow_requests += 1
            released.wait(30)
            self.reply(GOOD.encode())
        elif self.path == "/release":
            released.set()
            self.reply(b"released")
        elif self.path == "/reset":
            with lock:
                slow_requests = 0
                released.clear()
            self.reply(b"reset")
        elif self.path == "/count":
            with lock:
                self.reply(str(slow_requests).encode())
        else:
            super().do_GET()

    def reply(self, body):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(os.path.join(root, "port.part"), "w") as f:
    f.write("%d\n" % server.server_address[1])
os.replace(os.path.join(root, "port.part"), os.path.join(root, "port"))
server.serve_forever()
