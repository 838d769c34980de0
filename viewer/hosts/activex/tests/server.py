"""The control tests' loopback server: the files below a root, and three ways to send them badly.

    server.py <root>        writes <root>/port once it listens

/slow/<name> sends the file in 32 pieces (at least 4 KB each) 40 ms apart, the last one only once
<root>/release exists (at most 30 s later: the client shows what it has first); /drop/<name>
announces the whole length, sends half and closes the connection; /lie/<name> announces ten times
the length and ends after the file. Every request is logged to <root>/requests.log.
"""
import http.server
import os
import socketserver
import sys
import time

root = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        with open(os.path.join(root, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        mode, name = "", self.path.split("?")[0].lstrip("/")
        for m in ("slow", "drop", "lie"):
            if name.startswith(m + "/"):
                mode, name = m, name[len(m) + 1:]
        path = os.path.join(root, *name.split("/"))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        body = open(path, "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body) * (10 if mode == "lie" else 1)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        try:
            if mode == "slow":
                piece = max(4096, -(-len(body) // 32))
                for i in range(0, len(body), piece):
                    if i + piece >= len(body):
                        release = os.path.join(root, "release")
                        for _ in range(300):
                            if os.path.exists(release):
                                break
                            time.sleep(0.1)
                    self.wfile.write(body[i:i + piece])
                    self.wfile.flush()
                    time.sleep(0.04)
            elif mode == "drop":
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.connection.shutdown(2)
            else:
                self.wfile.write(body)
        except OSError:
            pass

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
with open(os.path.join(root, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.replace(os.path.join(root, "port.tmp"), os.path.join(root, "port"))
server.serve_forever()
