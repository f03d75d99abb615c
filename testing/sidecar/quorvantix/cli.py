"""Command line of the fixture engine: `serve --host H --port P`."""

import argparse
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

SAMPLE_MARKDOWN = "# 판결문\n\n원고 «성명_1»은 피고 «성명_2»에게 금원을 지급하라.\n"
SAMPLE_ENTITIES = [
    {
        "placeholder": "«성명_1»",
        "entity_type": "PERSON",
        "original": "홍길동",
        "index": 1,
        "category": "person",
        "category_label_ko": "인명",
        "label_ko": "성명",
        "source": "ner",
        "confidence": 0.98,
        "needs_review": False,
    },
    {
        "placeholder": "«성명_2»",
        "entity_type": "PERSON",
        "original": "김철수",
        "index": 2,
        "category": "person",
        "category_label_ko": "인명",
        "label_ko": "성명",
        "source": "ner",
        "confidence": 0.91,
        "needs_review": True,
    },
]


def base_dir():
    model = os.environ.get("QUORVANTIX_NER_MODEL_PATH")
    return Path(model).parents[1] if model else None


def records_dir():
    base = base_dir()
    if base is None:
        return None
    folder = base / "records"
    folder.mkdir(exist_ok=True)
    return folder


def settings():
    merged = {}
    text = os.environ.get("QV_FIXTURE_SIDECAR")
    if text:
        merged.update(json.loads(text))
    base = base_dir()
    if base is not None:
        try:
            merged.update(json.loads((base / "fixture-sidecar.json").read_text(encoding="utf-8")))
        except FileNotFoundError:
            pass
    return merged


def watch_parent():
    """Ends this process once the shell that started it is gone."""
    text = os.environ.get("QUORVANTIX_PARENT_PID", "")
    if not text.isdigit():
        return
    parent = int(text)

    def loop():
        while True:
            gone = os.getppid() != parent
            if not gone:
                try:
                    os.kill(parent, 0)
                except ProcessLookupError:
                    gone = True
                except PermissionError:
                    pass
            if gone:
                os._exit(0)
            time.sleep(0.1)

    threading.Thread(target=loop, daemon=True).start()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    probes = 0
    probes_lock = threading.Lock()

    def log_message(self, fmt, *args):
        sys.stderr.write("fixture sidecar: " + (fmt % args) + "\n")
        sys.stderr.flush()

    def reply(self, status, body, content_type="application/json"):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def hang_if_told(self):
        """An engine that takes the request and never answers: the connection stays open."""
        if settings().get("hang"):
            threading.Event().wait()

    def do_GET(self):
        self.hang_if_told()
        if self.path != "/health":
            self.reply(404, json.dumps({"detail": "Not Found"}))
            return
        mode = settings()
        with Handler.probes_lock:
            Handler.probes += 1
            probe = Handler.probes
        if probe <= int(mode.get("health_failures", 0)):
            self.reply(503, json.dumps({"status": "starting", "service": "quorvantix"}))
            return
        health = mode.get("health", "ok")
        if "health_status" in mode:
            self.reply(int(mode["health_status"]), json.dumps({"status": "odd", "service": "quorvantix"}))
        elif health == "unhealthy":
            self.reply(503, json.dumps({"status": "unhealthy", "service": "quorvantix"}))
        elif health == "not-json":
            self.reply(200, "ok", "text/plain")
        elif health == "missing-service":
            self.reply(200, json.dumps({"status": "ok"}))
        elif health == "extra-member":
            self.reply(200, json.dumps({"status": "ok", "service": "quorvantix", "version": "fixture"}))
        elif health == "array":
            self.reply(200, json.dumps(["ok", "quorvantix"]))
        else:
            self.reply(200, json.dumps({"status": "ok", "service": "quorvantix"}))

    def do_POST(self):
        self.hang_if_told()
        if self.path != "/process":
            self.reply(404, json.dumps({"detail": "Not Found"}))
            return
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length)
        folder = records_dir()
        if folder is not None:
            with open(folder / f"{os.getpid()}.process.jsonl", "ab") as log:
                log.write(raw + b"\n")
        mode = settings()
        time.sleep(float(mode.get("process_delay_s", 0)))
        outcome = mode.get("process", "ok")
        if outcome == "http-500":
            self.reply(500, json.dumps({"detail": "Internal Server Error"}))
            return
        if outcome == "not-json":
            self.reply(200, "not json", "text/plain")
            return
        try:
            request = json.loads(raw)
        except ValueError:
            self.reply(422, json.dumps({"detail": "body is not JSON"}))
            return
        pdf_path = request.get("pdf_path") if isinstance(request, dict) else None
        if outcome == "error" or not isinstance(pdf_path, str) or not os.path.isfile(pdf_path):
            self.reply(200, json.dumps({
                "ok": False,
                "error": {"code": "PDF_NOT_READABLE", "message": "PDF 파일을 읽을 수 없습니다.",
                          "details": {"pdf_path": pdf_path}},
            }, ensure_ascii=False))
            return
        needs_ocr = outcome == "ocr"
        self.reply(200, json.dumps({
            "ok": True,
            "markdown": SAMPLE_MARKDOWN,
            "map": {"version": 1, "entities": SAMPLE_ENTITIES},
            "summary": {"raw_candidates": 3, "merged_candidates": 2, "anonymized_placeholders": 2},
            "diagnostics": [],
            "ocr": {"needs_ocr": needs_ocr, "is_estimate": needs_ocr},
        }, ensure_ascii=False))


def yield_port(folder, port):
    """Names the port in `folder`/port and waits until another program says it took it."""
    folder = Path(folder)
    (folder / "port").write_text(str(port), encoding="utf-8")
    deadline = time.monotonic() + 60
    while not (folder / "taken").exists() and time.monotonic() < deadline:
        time.sleep(0.02)


def serve(host, port):
    mode = settings()
    if "exit_at_start" in mode:
        sys.stderr.write("fixture sidecar: exiting at start as told\n")
        sys.exit(int(mode["exit_at_start"]))
    watch_parent()
    time.sleep(float(mode.get("start_delay_s", 0)))
    if "yield_port_to" in mode:
        yield_port(mode["yield_port_to"], port)
    try:
        server = ThreadingHTTPServer((host, port), Handler)
    except OSError as error:
        sys.stderr.write(f"fixture sidecar: cannot listen on {host}:{port}: {error}\n")
        sys.stderr.flush()
        # An engine that keeps trying, alive but answering nothing of its own.
        while mode.get("linger_unbound"):
            time.sleep(1)
        return 1
    server.daemon_threads = True
    print(f"fixture sidecar listening on {host}:{port}", flush=True)
    server.serve_forever()
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(prog="quorvantix")
    commands = parser.add_subparsers(dest="command", required=True)
    serve_parser = commands.add_parser("serve")
    serve_parser.add_argument("--host", required=True)
    serve_parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args(argv)
    return serve(args.host, args.port)
