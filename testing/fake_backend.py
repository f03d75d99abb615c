#!/usr/bin/env python3
"""A scriptable stand-in for the auth service, the backend API and the sidecar's "/process".

Started by the tests: listens on 127.0.0.1 on a free port, prints "PORT <n>" on its first
line, and stops when its standard input closes (so it never outlives the test program).

Control endpoints (never recorded):
  POST /__control/script    {"method", "path", "status", "body", "headers"?, "action"?, "times"?}
                            Answers for that method and exact request target (path and query).
                            Replies queue up per target; the last one stays until replaced.
                            "action": "close" drops the connection without an answer,
                            "truncate" announces more body than it sends.
  GET  /__control/requests  every other request so far: [{"method", "path", "headers", "body"}]
                            (headers as [name, value] pairs in arrival order)
  POST /__control/reset     forgets scripts and recorded requests
Unscripted requests get 404 with an empty body.
"""

import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONTROL = "/__control/"


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.scripts = {}
        self.requests = []

    def reset(self):
        with self.lock:
            self.scripts.clear()
            self.requests.clear()

    def add_script(self, script):
        key = (script["method"].upper(), script["path"])
        times = script.get("times")
        with self.lock:
            queue = self.scripts.setdefault(key, [])
            if queue and queue[-1].get("times") is None:
                queue.pop()  # a standing reply is replaced by the next one
            queue.extend([dict(script, times=1)] * times if times else [script])

    def next_reply(self, method, path):
        with self.lock:
            queue = self.scripts.get((method, path))
            if not queue:
                return None
            return queue.pop(0) if len(queue) > 1 or queue[0].get("times") else queue[0]

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)


STATE = State()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass  # tests read the recorded requests instead

    def _target(self):
        # The request target exactly as sent (http.server folds a leading "//" in self.path).
        parts = self.requestline.split(" ")
        return parts[1] if len(parts) >= 2 else self.path

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _send(self, status, body=b"", headers=None, declared_length=None):
        self.send_response_only(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body) if declared_length is None else declared_length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True

    def _control(self, body):
        if self.command == "POST" and self.path == CONTROL + "script":
            STATE.add_script(json.loads(body))
            return self._send(204)
        if self.command == "GET" and self.path == CONTROL + "requests":
            with STATE.lock:
                text = json.dumps(STATE.requests)
            return self._send(200, text.encode(), {"Content-Type": "application/json"})
        if self.command == "POST" and self.path == CONTROL + "reset":
            STATE.reset()
            return self._send(204)
        return self._send(404)

    def _handle(self):
        body = self._body()
        target = self._target()
        if target.startswith(CONTROL):
            return self._control(body)
        STATE.record({
            "method": self.command,
            "path": target,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
        })
        reply = STATE.next_reply(self.command, target)
        if reply is None:
            return self._send(404)
        payload = reply.get("body", "").encode("utf-8")
        action = reply.get("action")
        if action == "close":
            self.close_connection = True
            self.connection.shutdown(2)
            return None
        declared = len(payload) + 100 if action == "truncate" else None
        return self._send(int(reply.get("status", 200)), payload, reply.get("headers"), declared)

    do_GET = do_POST = do_PATCH = do_DELETE = do_PUT = _handle


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    sys.stdin.read()  # until the test program closes the pipe or ends
    server.shutdown()


if __name__ == "__main__":
    main()
