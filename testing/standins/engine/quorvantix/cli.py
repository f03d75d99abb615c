"""Command line of the stand-in engine: `serve --host H --port P`.

Serves GET /health and POST /process on the loopback interface and ends itself once the
program named by QUORVANTIX_PARENT_PID is gone. Tests may steer it through a JSON file
named by QV_STANDIN_ENGINE_CONTROL, read on every request: {"delay_s": seconds before a
reply, "fail": true for an "ok" false reply, "reply_path": a JSON file answered instead of
processing}; and once at start: {"exit_at_start": an exit code, for an engine that cannot
start}.
"""

import argparse
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from quorvantix.deidentify import process_pdf


def control():
    path = os.environ.get("QV_STANDIN_ENGINE_CONTROL")
    if not path:
        return {}
    try:
        with open(path, encoding="utf-8") as handle:
            value = json.load(handle)
        return value if isinstance(value, dict) else {}
    except (OSError, ValueError):
        return {}


def watch_parent():
    text = os.environ.get("QUORVANTIX_PARENT_PID", "")
    if not text.isdigit():
        return
    parent = int(text)

    def loop():
        while True:
            try:
                os.kill(parent, 0)
            except ProcessLookupError:
                os._exit(0)
            except PermissionError:
                pass
            if os.getppid() != parent:
                os._exit(0)
            time.sleep(0.2)

    threading.Thread(target=loop, daemon=True).start()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("stand-in engine: " + (fmt % args) + "\n")

    def reply(self, status, value):
        data = json.dumps(value, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/health":
            return self.reply(200, {"status": "ok", "service": "quorvantix-standin"})
        return self.reply(404, {"detail": "Not Found"})

    def do_POST(self):
        if self.path != "/process":
            return self.reply(404, {"detail": "Not Found"})
        length = int(self.headers.get("Content-Length") or 0)
        try:
            request = json.loads(self.rfile.read(length) or b"null")
        except ValueError:
            return self.reply(422, {"detail": "body is not JSON"})
        pdf_path = request.get("pdf_path") if isinstance(request, dict) else None
        if not isinstance(pdf_path, str):
            return self.reply(422, {"detail": "pdf_path is required"})
        steer = control()
        time.sleep(float(steer.get("delay_s", 0)))
        if steer.get("fail"):
            return self.reply(200, {"ok": False, "error": {
                "code": "ENGINE_FAILED", "message": "처리 엔진이 문서를 처리하지 못했습니다.",
                "details": {"pdf_path": pdf_path}}})
        if steer.get("reply_path"):
            # A prepared reply (the editor benchmark's generated judgment) instead of the rules.
            with open(steer["reply_path"], encoding="utf-8") as handle:
                return self.reply(200, json.load(handle))
        if not os.path.isfile(pdf_path):
            return self.reply(200, {"ok": False, "error": {
                "code": "PDF_NOT_FOUND", "message": "PDF 파일을 찾을 수 없습니다.", "details": {"pdf_path": pdf_path}}})
        return self.reply(200, process_pdf(pdf_path))


def main(argv=None):
    parser = argparse.ArgumentParser(prog="quorvantix")
    commands = parser.add_subparsers(dest="command", required=True)
    serve = commands.add_parser("serve")
    serve.add_argument("--host", required=True)
    serve.add_argument("--port", type=int, required=True)
    args = parser.parse_args(argv)
    exit_code = control().get("exit_at_start")
    if isinstance(exit_code, int) and not isinstance(exit_code, bool):
        print(f"stand-in engine told to exit at start with {exit_code}", flush=True)
        return exit_code
    watch_parent()
    server = ThreadingHTTPServer((args.host, args.port), Handler)
    server.daemon_threads = True
    print(f"stand-in engine listening on {args.host}:{args.port}", flush=True)
    server.serve_forever()
    return 0
