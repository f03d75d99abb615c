#!/usr/bin/env python3
"""Fake update download host for the updater tests.

Serves the files of one folder on 127.0.0.1 (a free port unless --port is given) and
prints the port on the first line of stdout. GET /status/<code> answers with that status
and an empty body. With --log FILE, the path of every request is appended to FILE (one a
line) before it is answered, so a test can tell what was fetched. Ends on SIGTERM or when stdin closes (so a test's crash never leaves
it running).
"""
import argparse
import http.server
import os
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    root = "."
    log_path = None
    log_lock = threading.Lock()

    def log_message(self, fmt, *args):  # quiet: the tests read stdout
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if Handler.log_path:
            with Handler.log_lock, open(Handler.log_path, "a", encoding="utf-8") as log:
                log.write(path + "\n")
        if path.startswith("/status/"):
            code = int(path[len("/status/"):] or "500")
            self.send_response(code)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        relative = os.path.normpath(path.lstrip("/"))
        if relative.startswith("..") or os.path.isabs(relative):
            self.send_error(404)
            return
        full = os.path.join(self.root, relative)
        if not os.path.isfile(full):
            self.send_error(404)
            return
        with open(full, "rb") as f:
            data = f.read()
        self.send_response(200)
        kind = "application/json" if full.endswith(".json") else "application/octet-stream"
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    args = parser.parse_args()
    Handler.root = os.path.abspath(args.root)
    Handler.log_path = args.log
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    print(server.server_address[1], flush=True)

    def watch_stdin():
        try:
            while sys.stdin.read(1):
                pass
        finally:
            server.shutdown()

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
