#!/usr/bin/env python3
"""Local download host for the base-archive tests and benchmark.

Serves the files under --root on 127.0.0.1 (port 0 = a free one, printed on the first line
of standard output) with ETag, Range/If-Range, 206 and 416 like a static file host.

Misbehaviour is switched on through GET /_control?key=value&... (values percent-decoded,
"reset=1" first clears everything):
  cut_after=N         send the full Content-Length, then only N body bytes and close
  stall_after=N       send N body bytes, then nothing more (the connection stays open)
  fail=SUFFIX:CODE    answer CODE for paths ending in SUFFIX (comma-separated list)
  etag=TEXT           send TEXT as the ETag (raw bytes, latin-1); etag=none sends no ETag
  content_range=TEXT  send TEXT as Content-Range of a 206/416 reply
  ignore_range=1      always answer 200 with the whole file
  force_206=1         answer 206 with the whole file even without a Range header
  rate=N              send the body at about N bytes per second
GET /_requests lists the GET requests seen (path and the Range, If-Range and Accept-Encoding
headers) as JSON; /_requests?clear=1 then empties the list.
"""

import argparse
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SETTINGS_LOCK = threading.Lock()
SETTINGS = {}
REQUESTS = []


def setting(name):
    with SETTINGS_LOCK:
        return SETTINGS.get(name)


def forced_status(path):
    rules = setting("fail")
    if not rules:
        return None
    for rule in rules.split(","):
        suffix, _, code = rule.rpartition(":")
        if suffix and path.endswith(suffix):
            return int(code)
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "download-host"
    sys_version = ""

    def log_message(self, *args):
        pass

    def send_text(self, code, text, content_type="text/plain"):
        body = text.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True, encoding="latin-1")
        if url.path == "/_control":
            with SETTINGS_LOCK:
                if "reset" in query:
                    SETTINGS.clear()
                for key, values in query.items():
                    if key != "reset":
                        SETTINGS[key] = values[-1]
            return self.send_text(200, "ok")
        if url.path == "/_requests":
            with SETTINGS_LOCK:
                listing = json.dumps(REQUESTS)
                if "clear" in query:
                    REQUESTS.clear()
            return self.send_text(200, listing, "application/json")

        with SETTINGS_LOCK:
            if self.command == "GET":
                REQUESTS.append({
                    "path": url.path,
                    "range": self.headers.get("Range"),
                    "if_range": self.headers.get("If-Range"),
                    "accept_encoding": self.headers.get("Accept-Encoding"),
                })
        status = forced_status(url.path)
        if status is not None:
            return self.send_text(status, "forced status\n")
        self.serve_file(url.path)

    def serve_file(self, url_path):
        root = self.server.root
        relative = urllib.parse.unquote(url_path).lstrip("/")
        path = os.path.realpath(os.path.join(root, relative))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            return self.send_text(404, "not found\n")
        info = os.stat(path)
        size = info.st_size
        etag_setting = setting("etag")
        etag = None if etag_setting == "none" else (etag_setting or '"%x-%x"' % (size, info.st_mtime_ns))

        start, code = 0, 200
        requested = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        if requested and requested.startswith("bytes=") and requested.endswith("-") and not setting("ignore_range"):
            if if_range is None or if_range == etag:
                first = int(requested[len("bytes="):-1])
                if first >= size:
                    self.send_response(416)
                    self.send_header("Content-Range", setting("content_range") or "bytes */%d" % size)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                start, code = first, 206
        if setting("force_206"):
            code = 206

        length = size - start
        self.send_response(code)
        self.send_header("Content-Type", "application/gzip")
        self.send_header("Content-Length", str(length))
        self.send_header("Accept-Ranges", "bytes")
        if etag is not None:
            self.send_header_raw("ETag", etag)
        if code == 206:
            content_range = setting("content_range") or "bytes %d-%d/%d" % (start, size - 1, size)
            self.send_header_raw("Content-Range", content_range)
        self.end_headers()
        if self.command == "HEAD":
            return
        self.wfile.flush()

        cut_after = setting("cut_after")
        stall_after = setting("stall_after")
        with open(path, "rb") as f:
            f.seek(start)
            if cut_after is not None or stall_after is not None:
                limit = int(cut_after if cut_after is not None else stall_after)
                self.wfile.write(f.read(min(limit, length)))
                self.wfile.flush()
                if stall_after is not None:
                    time.sleep(120)
                self.close_connection = True
                return
            rate = setting("rate")
            if rate is not None:
                chunk = max(1, min(64 * 1024, int(rate) // 10))
                remaining = length
                while remaining > 0:
                    data = f.read(min(chunk, remaining))
                    if not data:
                        break
                    self.wfile.write(data)
                    remaining -= len(data)
                    time.sleep(len(data) / int(rate))
                return
            offset = start
            remaining = length
            while remaining > 0:
                sent = os.sendfile(self.connection.fileno(), f.fileno(), offset, min(remaining, 1 << 24))
                if sent == 0:
                    break
                offset += sent
                remaining -= sent

    def send_header_raw(self, name, value):
        # Header bytes exactly as configured (a test may want control bytes in them).
        self._headers_buffer.append(("%s: " % name).encode("latin-1") + value.encode("latin-1") + b"\r\n")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that give up mid-body (cut, stalled or timed-out tests) are expected.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    server.root = os.path.realpath(args.root)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
