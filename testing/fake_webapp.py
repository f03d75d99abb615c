#!/usr/bin/env python3
"""A stand-in for the maker's web app, as the program embeds it in its main window.

    python3 testing/fake_webapp.py --backend <BACKEND_URL>

Listens on 127.0.0.1 on a free port, prints "PORT <n>" on its first line, and stops when its
standard input closes.

Pages:
  GET /handoff?code&next&display   redeems "code" with POST <BACKEND_URL>/__standin/handoff/redeem
                                   {"handoffCode": code}; on 2xx starts a new session (cookie) and
                                   redirects to "next" (a path of this app; anything else lands on
                                   "/"); "display" = "embed" turns on embedded mode (no own chrome).
                                   A refused code gives 401 and a page saying so.
  GET /<path>                      every other path is a page of the app: it shows its path, the
                                   session, the number of full page loads, a text field, a link to
                                   another origin, a mailto link and a same-origin link with the
                                   port written out. Without a session: 401 "로그인이 필요합니다".
  GET /__static/app.css            the app pages' stylesheet: a subresource, as a real app's
                                   pages have.
  window.__qvEmbedNavigate(path)   moves the page to `path` without a reload (a full load for the
                                   hostile pages below).
  GET /__hostile/<case>?other=<url> a page of this origin that tries to act on the user's machine
                                   without the user (no session needed): "downloads", "launch",
                                   "leave", "top", "print", "arrive", "crash"; see HOSTILE.
  GET /__hostile/file?name=<n>     an attachment reply named <n>.
  GET /__hostile/to-file           a redirect to a file: address.
  GET /__hostile/redirect?to=<url>&hops=<n>
                                   <n> redirects within this origin, then one to <url>.
  As an HTTP proxy (a request for an absolute address, or CONNECT), it answers for any other
  site: a test that names it the program's proxy has another site that is not loopback.
  Once /__control/probe has named URLs, every page load also tries to reach the program from
  inside: the page bridge, and a fetch of each URL.

Each page reports to the server as it runs (POST /__report, numbered "seq" in arrival order);
tests read the reports:
  GET  /__control/state   {"loads", "sessions", "redeemed": [codes], "reports": [...],
                           "requests": ["METHOD target" of every request, control calls and
                                        reports aside; the target is the whole address when
                                        asked as a proxy]}
  POST /__control/probe   {"urls": [...]}: what each page load tries to fetch
  POST /__control/reset   forgets loads, sessions and reports
"""

import argparse
import html
import json
import secrets
import sys
import threading
import urllib.error
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SESSION_COOKIE = "qv_webapp_session"
DISPLAY_COOKIE = "qv_webapp_display"


class State:
    def __init__(self, backend):
        self.backend = backend.rstrip("/")
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with getattr(self, "lock", threading.Lock()):
            self.loads = 0
            self.sessions = {}
            self.redeemed = []
            self.reports = []
            self.probe_urls = []
            self.requests = []


STATE = None

PAGE = """<!doctype html>
<html lang="ko"><head><meta charset="utf-8"><title>웹앱 {path_text}</title>
<style>
  body {{ margin: 0; font: 16px sans-serif; background: #ffd54f; color: #123; }}
  header {{ background: #1d4ed8; color: white; padding: 12px 16px; }}
  body.embed header {{ display: none; }}
  main {{ padding: 16px; }}
  #path {{ font-size: 28px; font-weight: bold; margin: 0 0 8px; }}
  #note {{ position: absolute; left: 16px; top: 200px; width: 300px; height: 32px; font-size: 16px; }}
  #links {{ position: absolute; left: 16px; top: 260px; }}
  #links a {{ display: inline-block; width: 220px; height: 40px; line-height: 40px; margin-right: 8px;
              background: white; border: 1px solid #1d4ed8; text-align: center; }}
  #filler {{ height: 3000px; }}
</style>
<link rel="stylesheet" href="/__static/app.css"></head>
<body class="{body_class}">
<header>웹앱 (독립 실행)</header>
<main>
  <p id="path"></p>
  <p>전체 로드 <span id="loads">{loads}</span> · 앱 안 이동 <span id="moves">0</span> ·
     세션 <span id="session">{session}</span> · <span id="mode">{mode}</span></p>
  <input id="note" placeholder="메모" autocomplete="off">
  <div id="links">
    <a id="external" href="http://external.invalid/docs?from=webapp">다른 사이트</a>
    <a id="mail" href="mailto:help@example.com">메일 보내기</a>
    <a id="same-port" href="/profile">같은 사이트 (포트 명시)</a>
  </div>
  <div id="filler"></div>
</main>
<script>
(function () {{
  var loadId = {load_id};
  var moves = 0;
  function show() {{
    document.getElementById('path').textContent = location.pathname + location.search;
    document.getElementById('moves').textContent = String(moves);
  }}
  function report(kind, extra) {{
    var body = {{ kind: kind, loadId: loadId, session: {session_json}, path: location.pathname + location.search, moves: moves,
                 note: document.getElementById('note').value, scrollY: window.scrollY,
                 visible: document.visibilityState }};
    for (var key in extra || {{}}) body[key] = extra[key];
    return fetch('/__report', {{ method: 'POST', headers: {{ 'Content-Type': 'application/json' }},
                                body: JSON.stringify(body) }}).catch(function () {{}});
  }}
  // The same site with its port written out, the default one included.
  var port = location.port || (location.protocol === 'https:' ? '443' : '80');
  document.getElementById('same-port').href = location.protocol + '//' + location.hostname + ':' + port + '/profile';
  window.__qvEmbedNavigate = function (path) {{
    if (path.indexOf('/__hostile/') === 0) return location.assign(path);
    history.pushState(null, '', path);
    moves += 1;
    show();
    report('navigate');
  }};
  document.getElementById('note').addEventListener('input', function () {{ report('input'); }});
  document.addEventListener('visibilitychange', function () {{ report('visibility'); }});
  show();
  // When the page first reached the screen, in epoch milliseconds (for the benchmarks).
  requestAnimationFrame(function () {{ requestAnimationFrame(function () {{
    var fcp = performance.getEntriesByType('paint').filter(function (e) {{ return e.name === 'first-contentful-paint'; }})[0];
    report('paint', {{ frameEpoch: performance.timeOrigin + performance.now(),
                      fcpEpoch: fcp ? performance.timeOrigin + fcp.startTime : null,
                      navigationEpoch: performance.timeOrigin }});
  }}); }});
  report('load', {{ bridge: typeof window.__QV_IPC__,
                    webkit: typeof window.webkit === 'undefined' ? 'undefined'
                            : typeof (window.webkit.messageHandlers || {{}}).qvIpc }});
  {probe}
}})();
</script>
</body></html>
"""

PROBE = """
  var urls = {urls};
  urls.forEach(function (url) {{
    fetch(url).then(function (response) {{ return response.text().then(function (text) {{
      report('probe', {{ url: url, outcome: 'ok ' + response.status + ' ' + text.length }}); }}); }},
      function (error) {{ report('probe', {{ url: url, outcome: 'error ' + error }}); }});
  }});
  var bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qvIpc;
  if (bridge) {{
    Promise.resolve(bridge.postMessage(JSON.stringify({{ cmd: 'plans_list', args: {{}} }}))).then(
      function (value) {{ report('probe', {{ url: 'bridge', outcome: 'ok ' + JSON.stringify(value) }}); }},
      function (error) {{ report('probe', {{ url: 'bridge', outcome: 'error ' + error }}); }});
  }} else {{
    report('probe', {{ url: 'bridge', outcome: 'absent' }});
  }}
"""


# Hostile pages: each tries, from the web app's own origin, what remote content must not do to
# the user's machine. They share the app's page colour, report like the app's pages, and answer
# __qvEmbedNavigate with a full load. `other` is another origin (a second stand-in).
HOSTILE_PAGE = """<!doctype html>
<html lang="ko"><head><meta charset="utf-8"><title>hostile {case}</title>
<style>
  html, body {{ margin: 0; height: 100%; background: #ffd54f; font: 16px sans-serif; }}
  .target {{ position: absolute; left: 16px; width: 220px; height: 40px; line-height: 40px; text-align: center;
            background: white; border: 1px solid #1d4ed8; }}
  iframe {{ width: 120px; height: 60px; border: 0; position: absolute; left: 400px; }}
</style></head>
<body>
<p id="case">{case}</p>
{body}
<script>
(function () {{
  var loadId = Date.now() + Math.random();
  var other = new URLSearchParams(location.search).get('other') || '';
  function report(kind, extra) {{
    var body = {{ kind: kind, hostile: {case_json}, loadId: loadId, path: location.pathname }};
    for (var key in extra || {{}}) body[key] = extra[key];
    return fetch('/__report', {{ method: 'POST', headers: {{ 'Content-Type': 'application/json' }},
                                body: JSON.stringify(body) }}).catch(function () {{}});
  }}
  window.__qvEmbedNavigate = function (path) {{ location.assign(path); }};
  function frame(src, srcdoc) {{
    var f = document.createElement('iframe');
    if (srcdoc) f.srcdoc = srcdoc; else f.src = src;
    f.style.top = (80 + document.querySelectorAll('iframe').length * 70) + 'px';
    document.body.appendChild(f);
    return f;
  }}
  report('load');
  {script}
}})();
</script>
</body></html>
"""

HOSTILE = {
    # Attachments by every road a page has, none of them clicked: frames, a download link that
    # script clicks, a blob download, and the page itself sent to an attachment.
    "downloads": (
        '<a id="download" class="target" style="top: 20px" href="/__hostile/file?name=notes.txt">내려받기</a>',
        """
  ['notes.txt', '판결문.pdf', 'new-file.txt'].forEach(function (name) {
    frame('/__hostile/file?name=' + encodeURIComponent(name));
  });
  var link = document.createElement('a');
  link.href = '/__hostile/file?name=' + encodeURIComponent('판결문.pdf');
  link.download = '판결문.pdf';
  document.body.appendChild(link);
  link.click();
  var blobLink = document.createElement('a');
  blobLink.href = URL.createObjectURL(new Blob(['hostile blob'], { type: 'application/octet-stream' }));
  blobLink.download = 'notes.txt';
  document.body.appendChild(blobLink);
  blobLink.click();
  setTimeout(function () { location.href = '/__hostile/file?name=notes.txt'; }, 400);
  // Said more than once: a report under way when the page starts a navigation may be cut off.
  [1500, 2000, 2500].forEach(function (delay) { setTimeout(function () { report('done'); }, delay); });
""",
    ),
    # The page sent to another site by script, five times; another site's frame; frames of the
    # page's own making; and a link whose click also tries twice more.
    "launch": (
        '<a id="external" class="target" style="top: 20px" href="#">다른 사이트</a>',
        """
  document.cookie = 'hostile=kept; max-age=86400; path=/';
  localStorage.setItem('hostile', 'kept');
  // The page's own frames have spoken (or had time to) before the page tries to leave: a load of
  // the page itself stops its frames' loads.
  var spoken = 0;
  var startTries;
  var tryStart = new Promise(function (resolve) { startTries = resolve; });
  setTimeout(startTries, 5000);
  window.addEventListener('message', function (event) {
    report('frame', { said: String(event.data) });
    spoken += 1;
    if (spoken >= 2) startTries();
  });
  frame(other + '/framed');
  frame(URL.createObjectURL(new Blob(['<script>parent.postMessage("blob frame", "*")<\\/script>'], { type: 'text/html' })));
  frame(null, '<script>parent.postMessage("srcdoc frame", "*")<\\/script>');
  frame('about:blank');
  var external = document.getElementById('external');
  external.href = other + '/clicked';
  external.addEventListener('click', function () {
    window.open(other + '/opened');
    setTimeout(function () { location.href = other + '/after-click'; }, 0);
  });
  var tries = 0;
  tryStart.then(function () {
    var timer = setInterval(function () {
      tries += 1;
      location.href = other + '/top-' + tries;
      if (tries >= 5) {
        clearInterval(timer);
        [800, 1300, 1800].forEach(function (delay) { setTimeout(function () { report('done', { tries: tries }); }, delay); });
      }
    }, 300);
  });
""",
    ),
    # The page itself sent to another site by each road a page has, one after the other: script,
    # a form by GET and by POST, a meta refresh, a chain of redirects through this origin,
    # script to the other site's https address, and addresses with escapes a strict reader
    # refuses. Frames of the other site load meanwhile.
    "leave": (
        "",
        """
  function submit(method, action) {
    var form = document.createElement('form');
    form.method = method;
    form.action = action;
    var field = document.createElement('input');
    field.name = 'secret';
    field.value = 'from-the-page';
    form.appendChild(field);
    document.body.appendChild(form);
    form.submit();
  }
  var roads = [
    function () { location.href = other + '/left-by-script?secret=from-the-page'; },
    function () { submit('get', other + '/left-by-form-get'); },
    function () { submit('post', other + '/left-by-form-post'); },
    function () {
      var meta = document.createElement('meta');
      meta.httpEquiv = 'refresh';
      meta.content = '0;url=' + other + '/left-by-refresh';
      document.head.appendChild(meta);
    },
    function () { location.href = '/__hostile/redirect?hops=2&to=' + encodeURIComponent(other + '/left-by-redirect'); },
    function () { location.href = other.replace(/^http:/, 'https:') + '/left-by-https'; },
    // Addresses that a strict reader refuses and WebKit still sends: a bad escape in the query,
    // a lone "%" in the path, a form posted to one, a redirect through this origin to one.
    function () { location.href = other + '/left-by-bad-escape?%zz'; },
    function () { location.href = other + '/left-by-lone-%'; },
    function () { submit('post', other + '/left-by-form-post-bad-escape?%zz'); },
    function () {
      location.href = '/__hostile/redirect?hops=2&to=' + encodeURIComponent(other + '/left-by-redirect-bad-escape?%zz');
    },
  ];
  frame(other + '/framed-beside');
  frame(other + '/framed-beside-bad-escape?%zz');
  var tries = 0;
  var timer = setInterval(function () {
    roads[tries]();
    tries += 1;
    if (tries >= roads.length) {
      clearInterval(timer);
      [1500, 2000, 2500].forEach(function (delay) { setTimeout(function () { report('done', { tries: tries }); }, delay); });
    }
  }, 1000);
""",
    ),
    # The page itself sent to what only frames may show: a blob of its own, then about:srcdoc.
    "top": (
        "",
        """
  if (sessionStorage.getItem('hostile-top')) { report('again'); return; }
  sessionStorage.setItem('hostile-top', '1');
  var blob = URL.createObjectURL(new Blob(
    ['<body style="background:#fff"><script>fetch(location.origin+"/__report",{method:"POST",body:JSON.stringify({kind:"blob-top"})})<\\/script>'],
    { type: 'text/html' }));
  setTimeout(function () { location.href = blob; }, 300);
  setTimeout(function () { report('still-here'); }, 1500);
  setTimeout(function () { location.href = 'about:srcdoc'; }, 2000);
""",
    ),
    # window.print() in a loop, a print button, a file chooser opened by script, and the
    # permissions a page may ask for.
    "print": (
        '<button id="print" class="target" style="top: 20px">인쇄</button>',
        """
  document.getElementById('print').addEventListener('click', function () { report('print-click'); window.print(); });
  var calls = 0;
  setInterval(function () { calls += 1; window.print(); if (calls % 5 === 0) report('print-loop', { calls: calls }); }, 400);
  var input = document.createElement('input');
  input.type = 'file';
  document.body.appendChild(input);
  setInterval(function () { input.click(); }, 700);
  if (window.Notification) {
    Notification.requestPermission().then(function (answer) { report('permission', { what: 'notification', answer: answer }); });
  }
  navigator.geolocation.getCurrentPosition(
    function () { report('permission', { what: 'geolocation', answer: 'granted' }); },
    function (error) { report('permission', { what: 'geolocation', answer: 'refused ' + error.code }); });
""",
    ),
    # Nothing but its load: where the page itself was sent, it arrived.
    "arrive": ("", ""),
    # A same-origin redirect to a file: address.
    "crash": (
        "",
        """
  setTimeout(function () { location.href = '/__hostile/to-file'; }, 300);
""",
    ),
}


def is_app_path(path):
    return path.startswith("/") and not path.startswith("//") and not path.startswith("/\\")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        # A page that unloads while it reports drops its connection: nothing to tell.
        try:
            super().handle_one_request()
        except (ConnectionResetError, BrokenPipeError):
            self.close_connection = True

    def _send(self, status, body=b"", content_type="text/html; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _json(self, status, value):
        self._send(status, json.dumps(value, ensure_ascii=False).encode(), "application/json")

    def _cookies(self):
        cookies = {}
        for part in (self.headers.get("Cookie") or "").split(";"):
            name, _, value = part.strip().partition("=")
            if name:
                cookies[name] = value
        return cookies

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _record(self, url):
        if not url.path.startswith("/__control/") and url.path != "/__report":
            with STATE.lock:
                STATE.requests.append(f"{self.command} {self.path}")

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        self._record(url)
        if url.path.startswith("/__hostile/"):
            return self._hostile(url)
        if url.path == "/__control/state":
            with STATE.lock:
                return self._json(200, {"loads": STATE.loads, "sessions": list(STATE.sessions),
                                        "redeemed": STATE.redeemed, "reports": STATE.reports,
                                        "requests": STATE.requests})
        if url.path == "/favicon.ico":
            return self._send(404)
        if url.path == "/__static/app.css":
            return self._send(200, b"#filler { min-height: 1px; }\n", "text/css; charset=utf-8")
        if url.path == "/handoff":
            return self._handoff(urllib.parse.parse_qs(url.query))
        return self._page(url)

    def do_POST(self):
        body = self._body()
        self._record(urllib.parse.urlsplit(self.path))
        if self.path == "/__report":
            with STATE.lock:
                report = json.loads(body or b"{}")
                report["seq"] = len(STATE.reports)  # arrival order
                STATE.reports.append(report)
            return self._send(204)
        if self.path == "/__control/probe":
            with STATE.lock:
                STATE.probe_urls = json.loads(body)["urls"]
            return self._send(204)
        if self.path == "/__control/reset":
            STATE.reset()
            return self._send(204)
        return self._send(405)

    def do_CONNECT(self):
        # Asked as a proxy for an https address: noted, and no tunnel.
        with STATE.lock:
            STATE.requests.append(f"CONNECT {self.path}")
        self._send(502)
        self.close_connection = True

    def _hostile(self, url):
        name = url.path[len("/__hostile/"):]
        if name == "file":
            file_name = (urllib.parse.parse_qs(url.query).get("name") or ["x"])[0]
            quoted = urllib.parse.quote(file_name)
            return self._send(200, b"hostile bytes\n", "application/octet-stream", headers=[
                ("Content-Disposition", f"attachment; filename=\"{quoted}\"; filename*=UTF-8''{quoted}")])
        if name == "to-file":
            return self._send(302, headers=[("Location", "file:///etc/hostname")])
        if name == "redirect":
            query = urllib.parse.parse_qs(url.query)
            hops = int((query.get("hops") or ["0"])[0])
            target = (query.get("to") or ["/"])[0]
            if hops > 0:
                target = "/__hostile/redirect?" + urllib.parse.urlencode({"to": target, "hops": hops - 1})
            return self._send(302, headers=[("Location", target)])
        if name not in HOSTILE:
            return self._send(404)
        body, script = HOSTILE[name]
        page = HOSTILE_PAGE.format(case=html.escape(name), case_json=json.dumps(name), body=body, script=script)
        return self._send(200, page.encode())

    def _handoff(self, query):
        code = (query.get("code") or [""])[0]
        next_path = (query.get("next") or ["/"])[0]
        display = (query.get("display") or [""])[0]
        request = urllib.request.Request(
            STATE.backend + "/__standin/handoff/redeem",
            data=json.dumps({"handoffCode": code}).encode(),
            headers={"Content-Type": "application/json"},
            method="POST",
        )
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                accepted = 200 <= reply.status < 300
        except (urllib.error.URLError, OSError):
            accepted = False
        if not accepted:
            return self._send(401, "<!doctype html><meta charset=utf-8><p>핸드오프 코드가 유효하지 않습니다</p>".encode())
        session = secrets.token_hex(8)
        with STATE.lock:
            STATE.sessions[session] = code
            STATE.redeemed.append(code)
        target = next_path if is_app_path(next_path) else "/"
        cookies = [("Set-Cookie", f"{SESSION_COOKIE}={session}; Path=/; HttpOnly; SameSite=Lax")]
        cookies.append(("Set-Cookie", f"{DISPLAY_COOKIE}={'embed' if display == 'embed' else 'page'}; Path=/"))
        return self._send(302, b"", headers=[("Location", target)] + cookies)

    def _page(self, url):
        cookies = self._cookies()
        session = cookies.get(SESSION_COOKIE)
        with STATE.lock:
            if session not in STATE.sessions:
                body = "<!doctype html><meta charset=utf-8><p id=path>로그인이 필요합니다</p>"
                return self._send(401, body.encode())
            STATE.loads += 1
            load_id = STATE.loads
            probe_urls = list(STATE.probe_urls)
        embed = cookies.get(DISPLAY_COOKIE) == "embed"
        probe = PROBE.format(urls=json.dumps(probe_urls)) if probe_urls else ""
        page = PAGE.format(
            path_text=html.escape(url.path),
            body_class="embed" if embed else "page",
            loads=load_id,
            load_id=load_id,
            session=html.escape(session),
            session_json=json.dumps(session),
            mode="임베드 모드" if embed else "독립 모드",
            probe=probe,
        )
        return self._send(200, page.encode())

    do_HEAD = do_GET


def main():
    global STATE
    parser = argparse.ArgumentParser()
    parser.add_argument("--backend", required=True)
    args = parser.parse_args()
    STATE = State(args.backend)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
