"""Stateful stand-ins for the auth service, the web sign-in page and the backend API.

One `World` holds everything the three share (the demo account, sign-in codes, tokens,
usage, promoted results, handoff codes) and records every usage and promotion call, so
that tests can read what the program did through GET /__standin/records on the backend.
"""

import base64
import copy
import hashlib
import html
import json
import secrets
import threading
import time
import urllib.parse
import uuid
from datetime import datetime, timedelta, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ACCESS_TOKEN_SECONDS = 3600


def now_iso():
    return datetime.now(timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


class ApiError(Exception):
    def __init__(self, status, body):
        super().__init__(status)
        self.status = status
        self.body = body


def coded(status, code, message):
    return ApiError(status, {"code": code, "message": message})


def auth_error(status, error, description):
    return ApiError(status, {"error": error, "error_description": description})


class World:
    def __init__(self, anon_key):
        self.lock = threading.Lock()
        self.anon_key = anon_key
        start = datetime.now(timezone.utc).replace(day=1, hour=0, minute=0, second=0, microsecond=0)
        self.period = (start, (start + timedelta(days=32)).replace(day=1))
        self.user = {"id": "user-demo-0001", "email": "demo@quorvantix.test", "displayName": "김변호"}
        self.organization = {"name": "데모 법무법인", "role": "owner", "status": "active"}
        self.members = [
            {"userId": self.user["id"], "displayName": self.user["displayName"], "email": self.user["email"],
             "role": "owner"},
            {"userId": "user-demo-0002", "displayName": "박사무장", "email": "staff@quorvantix.test", "role": "member"},
        ]
        self.invitations = []
        self.quota = {"text_pdf": 500, "ocr_pdf": 100}
        self.used = {"text_pdf": 0, "ocr_pdf": 0}
        self.codes = {}          # sign-in code -> {"challenge", "used"}
        self.access = {}         # access token -> expiry (epoch seconds)
        self.refresh = {}        # refresh token -> "active" | "rotated"
        self.reservations = {}   # reservationId -> reservation
        self.replies = {}        # requestId -> (action, status, body): idempotent replays
        self.results = {}        # documentId -> promoted result
        self.handoffs = {}       # handoffCode -> "issued" | "redeemed"
        self.events = []         # what the program asked, in order (usage, promotion, sign-in)
        self.offline = False     # true: every backend call is dropped without an answer

    # --- recording ---------------------------------------------------------------------
    def record(self, kind, **fields):
        self.events.append(dict(kind=kind, at=now_iso(), **fields))

    def records(self):
        with self.lock:
            return {
                "events": copy.deepcopy(self.events),
                "reservations": copy.deepcopy(list(self.reservations.values())),
                "results": copy.deepcopy(list(self.results.values())),
                "handoffs": [{"handoffCode": code, "state": state} for code, state in self.handoffs.items()],
                "used": dict(self.used),
            }

    # --- tokens --------------------------------------------------------------------------
    def issue_tokens(self):
        access = "at_" + secrets.token_urlsafe(24)
        refresh = "rt_" + secrets.token_urlsafe(24)
        self.access[access] = time.time() + ACCESS_TOKEN_SECONDS
        self.refresh[refresh] = "active"
        return {"access_token": access, "refresh_token": refresh, "token_type": "bearer",
                "expires_in": ACCESS_TOKEN_SECONDS, "user": {"id": self.user["id"], "email": self.user["email"]}}

    def check_bearer(self, header):
        if not header or not header.startswith("Bearer "):
            raise ApiError(401, {"message": "로그인이 필요합니다."})
        token = header[len("Bearer "):]
        expiry = self.access.get(token)
        if expiry is None or expiry < time.time():
            raise ApiError(401, {"message": "세션이 만료되었습니다."})

    # --- sign-in -------------------------------------------------------------------------
    def approve_sign_in(self, challenge):
        code = "code_" + secrets.token_urlsafe(18)
        self.codes[code] = {"challenge": challenge, "used": False}
        self.record("signin_approved", code=code)
        return code

    def exchange_code(self, body):
        code, verifier = body.get("code"), body.get("code_verifier")
        if not isinstance(code, str) or not isinstance(verifier, str):
            raise auth_error(400, "invalid_request", "code and code_verifier are required")
        entry = self.codes.get(code)
        if entry is None or entry["used"]:
            self.record("code_exchange", ok=False, reason="unknown_or_used")
            raise auth_error(400, "invalid_grant", "로그인 코드가 유효하지 않습니다.")
        entry["used"] = True
        if s256(verifier) != entry["challenge"]:
            self.record("code_exchange", ok=False, reason="pkce_mismatch")
            raise auth_error(400, "invalid_grant", "PKCE 검증에 실패했습니다.")
        self.record("code_exchange", ok=True)
        return self.issue_tokens()

    def refresh_session(self, api_key, body):
        if api_key != self.anon_key:
            raise ApiError(401, {"message": "Invalid API key"})
        token = body.get("refresh_token") if isinstance(body, dict) else None
        state = self.refresh.get(token)
        if state == "rotated":
            self.record("refresh", ok=False, reason="reused")
            raise auth_error(400, "invalid_grant", "Invalid Refresh Token: Already Used")
        if state != "active":
            self.record("refresh", ok=False, reason="unknown")
            raise auth_error(400, "invalid_grant", "Invalid Refresh Token: Refresh Token Not Found")
        self.refresh[token] = "rotated"
        self.record("refresh", ok=True)
        return self.issue_tokens()

    # --- account -------------------------------------------------------------------------
    def me_state(self):
        org = self.organization
        return {
            "user": dict(self.user),
            "organization": None if org is None else {
                "name": org["name"],
                "role": org["role"],
                "seatsUsed": len(self.members) + len(self.invitations),
                "entitlement": {
                    "status": org["status"], "planName": "팀", "seatLimit": 5,
                    "periodStart": self.period[0].isoformat().replace("+00:00", "Z"),
                    "periodEnd": self.period[1].isoformat().replace("+00:00", "Z"),
                },
                "quotas": [{"usageType": kind, "monthlyQuota": self.quota[kind], "used": self.used[kind]}
                           for kind in ("text_pdf", "ocr_pdf")],
            },
        }

    def members_list(self):
        return {"members": copy.deepcopy(self.members), "invitations": copy.deepcopy(self.invitations),
                "seatsUsed": len(self.members) + len(self.invitations), "seatLimit": 5}

    def invite(self, body):
        email = body.get("email") if isinstance(body, dict) else None
        if not isinstance(email, str) or "@" not in email:
            raise ApiError(400, {"message": "올바른 이메일 주소를 입력하세요."})
        if len(self.members) + len(self.invitations) >= 5:
            raise ApiError(409, {"message": "좌석이 모두 찼습니다."})
        expires = datetime.now(timezone.utc) + timedelta(days=7)
        self.invitations.append({"id": "inv_" + uuid.uuid4().hex[:12], "email": email,
                                 "expiresAt": expires.isoformat(timespec="seconds").replace("+00:00", "Z")})
        return self.members_list()

    def cancel_invitation(self, invitation_id):
        kept = [row for row in self.invitations if row["id"] != invitation_id]
        if len(kept) == len(self.invitations):
            raise ApiError(404, {"message": "초대를 찾을 수 없습니다."})
        self.invitations = kept
        return self.members_list()

    def rename(self, body):
        name = body.get("displayName") if isinstance(body, dict) else None
        if not isinstance(name, str) or not name.strip():
            raise ApiError(400, {"message": "이름을 입력하세요."})
        self.user["displayName"] = name
        self.members[0]["displayName"] = name
        return dict(self.user)

    @staticmethod
    def plans():
        return {"plans": [
            {"code": "enterprise", "name": "엔터프라이즈", "monthlyPriceKrw": None, "seatLimit": None,
             "quotas": [{"usageType": "text_pdf", "monthlyQuota": None}, {"usageType": "ocr_pdf", "monthlyQuota": None}]},
            {"code": "team", "name": "팀", "monthlyPriceKrw": 49000, "seatLimit": 5,
             "quotas": [{"usageType": "text_pdf", "monthlyQuota": 500}, {"usageType": "ocr_pdf", "monthlyQuota": 100}]},
            {"code": "individual", "name": "개인", "monthlyPriceKrw": 19000, "seatLimit": 1,
             "quotas": [{"usageType": "text_pdf", "monthlyQuota": 100}, {"usageType": "ocr_pdf", "monthlyQuota": 20}]},
        ]}

    # --- usage ---------------------------------------------------------------------------
    def usage(self, action, body):
        if not isinstance(body, dict) or not isinstance(body.get("requestId"), str) or not body["requestId"]:
            raise coded(400, "invalid_request", "requestId가 필요합니다.")
        request_id = body["requestId"]
        if request_id in self.replies:
            earlier_action, status, reply = self.replies[request_id]
            if earlier_action != action:
                raise coded(409, "request_id_reused", "다른 요청에 쓰인 requestId입니다.")
            self.record("usage_" + action, body=body, status=status, replayed=True)
            return status, copy.deepcopy(reply)
        try:
            status, reply = 200, getattr(self, "_" + action)(body)
        except ApiError as error:
            self.record("usage_" + action, body=body, status=error.status, replayed=False)
            raise
        self.replies[request_id] = (action, status, copy.deepcopy(reply))
        self.record("usage_" + action, body=body, status=status, replayed=False)
        return status, reply

    def _reserve(self, body):
        if self.organization is None or self.organization["status"] != "active":
            raise coded(403, "org_disabled", "조직 이용이 중지되었습니다.")
        usage_type = body.get("pdfType")
        pages = body.get("pageCount")
        if usage_type not in self.quota:
            raise coded(400, "invalid_usage_type", "알 수 없는 사용 유형입니다.")
        if not isinstance(pages, int) or isinstance(pages, bool) or pages < 1:
            raise coded(400, "invalid_page_count", "페이지 수가 올바르지 않습니다.")
        held = sum(r["units"] for r in self.reservations.values()
                   if r["status"] == "reserved" and r["usageType"] == usage_type)
        if self.used[usage_type] + held + pages > self.quota[usage_type]:
            raise coded(409, "quota_exceeded", "이번 달 사용량을 모두 썼습니다.")
        reservation = {
            "reservationId": "res_" + uuid.uuid4().hex[:16],
            "documentId": "doc_" + uuid.uuid4().hex[:16],
            "usageType": usage_type,
            "units": pages,
            "status": "reserved",
            "reason": None,
            "createdAt": now_iso(),
        }
        self.reservations[reservation["reservationId"]] = reservation
        return {key: reservation[key] for key in ("reservationId", "documentId", "usageType", "units")}

    def _settle(self, body, to_status):
        reservation = self.reservations.get(body.get("reservationId"))
        if reservation is None:
            raise coded(404, "reservation_not_found", "예약을 찾을 수 없습니다.")
        if reservation["status"] != "reserved":
            raise coded(409, "reservation_settled", "이미 정산된 예약입니다.")
        reservation["status"] = to_status
        reservation["reason"] = body.get("reason")
        reservation["settledAt"] = now_iso()
        if to_status == "confirmed":
            self.used[reservation["usageType"]] += reservation["units"]
        return {"reservationId": reservation["reservationId"], "status": to_status}

    def _confirm(self, body):
        return self._settle(body, "confirmed")

    def _release(self, body):
        return self._settle(body, "released")

    # --- promotion and handoff -----------------------------------------------------------
    def promote(self, body):
        if not isinstance(body, dict):
            raise coded(400, "invalid_request", "본문이 올바르지 않습니다.")
        document_id, markdown = body.get("documentId"), body.get("markdown")
        if not isinstance(document_id, str) or not isinstance(markdown, str) or not markdown.strip():
            raise coded(400, "invalid_request", "documentId와 markdown이 필요합니다.")
        if not any(r["documentId"] == document_id for r in self.reservations.values()):
            raise coded(404, "document_not_found", "문서를 찾을 수 없습니다.")
        earlier = self.results.get(document_id)
        if earlier is not None:
            self.record("promotion", body=body, status=409)
            return 409, {"code": "already_promoted", "message": "이미 보관된 문서입니다.",
                         "processingResultId": earlier["id"]}
        result = dict(body, id="pr_" + uuid.uuid4().hex[:16], createdAt=now_iso())
        self.results[document_id] = result
        self.record("promotion", body=body, status=201)
        return 201, {"id": result["id"], "documentId": document_id, "createdAt": result["createdAt"]}

    def authorize_web(self):
        code = "ho_" + secrets.token_urlsafe(18)
        self.handoffs[code] = "issued"
        self.record("web_authorize", handoffCode=code)
        return {"handoffCode": code}

    def redeem_handoff(self, body):
        code = body.get("handoffCode") if isinstance(body, dict) else None
        state = self.handoffs.get(code)
        if state is None:
            raise ApiError(404, {"code": "handoff_not_found", "message": "알 수 없는 코드입니다."})
        if state != "issued":
            raise ApiError(410, {"code": "handoff_used", "message": "이미 사용된 코드입니다."})
        self.handoffs[code] = "redeemed"
        self.record("handoff_redeemed", handoffCode=code)
        return {"user": dict(self.user), "organization": self.me_state()["organization"]}


class JsonHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "quorvantix-standin"
    sys_version = ""

    def log_message(self, fmt, *args):
        pass

    @property
    def world(self):
        return self.server.world

    def read_json(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        if not raw:
            return None
        try:
            return json.loads(raw)
        except ValueError:
            raise ApiError(400, {"message": "본문이 JSON이 아닙니다."})

    def send_body(self, status, body=b"", content_type="application/json", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body, ensure_ascii=False).encode("utf-8")
        elif isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        if body:
            self.send_header("Content-Type", content_type + ("; charset=utf-8" if "charset" not in content_type else ""))
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def drop(self):
        """An unreachable service, as the program sees it: the connection ends unanswered."""
        self.close_connection = True
        try:
            self.connection.shutdown(2)
        except OSError:
            pass

    def route(self, method, path, query):
        raise NotImplementedError

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        try:
            outcome = self.route(self.command, url.path, query)
        except ApiError as error:
            return self.send_body(error.status, error.body)
        if outcome is None:
            return None
        status, body = outcome
        return self.send_body(status, body)

    do_GET = do_POST = do_PATCH = do_DELETE = do_PUT = handle_any


class AuthServiceHandler(JsonHandler):
    """The auth service: token refresh with rotation and the user's own record."""

    def route(self, method, path, query):
        world = self.world
        if method == "POST" and path == "/auth/v1/token" and query.get("grant_type") == "refresh_token":
            body = self.read_json()
            with world.lock:
                if world.offline:
                    return self.drop()
                return 200, world.refresh_session(self.headers.get("apikey"), body)
        if method == "GET" and path == "/auth/v1/user":
            with world.lock:
                world.check_bearer(self.headers.get("Authorization"))
                return 200, {"id": world.user["id"], "email": world.user["email"],
                             "user_metadata": {"display_name": world.user["displayName"]}}
        raise ApiError(404, {"message": "not found"})


SIGN_IN_PAGE = """<!doctype html>
<html lang="ko"><head><meta charset="utf-8"><title>Quorvantix 로그인</title>
<style>body{{font-family:sans-serif;max-width:28rem;margin:4rem auto;color:#1d2330}}
.card{{border:1px solid #d5d9e2;border-radius:12px;padding:24px}}button{{font-size:1rem;padding:10px 18px;
border-radius:8px;border:0;background:#2747d8;color:#fff;cursor:pointer}}small{{color:#667}}</style></head>
<body><div class="card"><h1>Quorvantix 로그인</h1>
<p>데모 계정 <strong>{email}</strong> ({name})으로 로그인합니다.</p>
<form method="post" action="/desktop-auth/approve">
<input type="hidden" name="state" value="{state}"><input type="hidden" name="code_challenge" value="{challenge}">
<button type="submit" id="approve">승인하고 Quorvantix로 돌아가기</button></form>
<p><small>로컬 대역 서비스입니다. 실제 계정은 쓰지 않습니다.</small></p></div></body></html>
"""

SIGNED_IN_PAGE = """<!doctype html>
<html lang="ko"><head><meta charset="utf-8"><title>로그인 완료</title></head>
<body style="font-family:sans-serif;max-width:28rem;margin:4rem auto">
<h1>로그인 완료</h1><p>Quorvantix가 열리지 않으면 아래 링크를 누르세요.</p>
<p><a id="open-app" href="{link}">Quorvantix 열기</a></p>
<script>location.href = {link_json};</script></body></html>
"""


class SignInPageHandler(JsonHandler):
    """The web sign-in site: a page with the demo account and a button that approves."""

    def route(self, method, path, query):
        world = self.world
        if method == "GET" and path == "/desktop-auth":
            state, challenge = query.get("state", ""), query.get("code_challenge", "")
            if not state or len(challenge) != 43:
                return 400, "state와 code_challenge가 필요합니다."
            page = SIGN_IN_PAGE.format(email=html.escape(world.user["email"]), name=html.escape(world.user["displayName"]),
                                       state=html.escape(state), challenge=html.escape(challenge))
            self.send_body(200, page, "text/html")
            return None
        if method == "POST" and path == "/desktop-auth/approve":
            length = int(self.headers.get("Content-Length") or 0)
            form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode("utf-8", "replace")))
            state, challenge = form.get("state", ""), form.get("code_challenge", "")
            if not state or len(challenge) != 43:
                return 400, "state와 code_challenge가 필요합니다."
            with world.lock:
                code = world.approve_sign_in(challenge)
            link = "quorvantix://auth/callback?" + urllib.parse.urlencode({"code": code, "state": state})
            self.send_body(200, SIGNED_IN_PAGE.format(link=html.escape(link), link_json=json.dumps(link)), "text/html")
            return None
        raise ApiError(404, {"message": "not found"})


class BackendHandler(JsonHandler):
    """The backend API, plus /__standin/ endpoints for tests and the web-app stand-in."""

    def route(self, method, path, query):
        world = self.world
        if path.startswith("/__standin/"):
            return self.standin(method, path)
        with world.lock:
            offline = world.offline
        if offline:
            return self.drop()
        body = self.read_json() if method in ("POST", "PATCH", "PUT") else None
        with world.lock:
            if method == "POST" and path == "/auth/desktop/token":
                return 200, world.exchange_code(body if isinstance(body, dict) else {})
            if method == "GET" and path == "/plans":
                return 200, world.plans()
            world.check_bearer(self.headers.get("Authorization"))
            if method == "POST" and path == "/auth/web/authorize":
                return 200, world.authorize_web()
            if method == "GET" and path == "/me/state":
                return 200, world.me_state()
            if method == "PATCH" and path == "/me":
                return 200, world.rename(body)
            if method == "GET" and path == "/members":
                return 200, world.members_list()
            if method == "POST" and path == "/invitations":
                return 200, world.invite(body)
            if method == "DELETE" and path.startswith("/invitations/"):
                return 200, world.cancel_invitation(urllib.parse.unquote(path[len("/invitations/"):]))
            if method == "POST" and path in ("/usage/reserve", "/usage/confirm", "/usage/release"):
                return world.usage(path.rsplit("/", 1)[1], body)
            if method == "POST" and path == "/processing-results":
                return world.promote(body)
        raise ApiError(404, {"message": "not found"})

    def standin(self, method, path):
        world = self.world
        if method == "GET" and path == "/__standin/records":
            return 200, world.records()
        body = self.read_json()
        with world.lock:
            if method == "POST" and path == "/__standin/handoff/redeem":
                return 200, world.redeem_handoff(body)
            if method == "POST" and path == "/__standin/control":
                if isinstance(body, dict) and "offline" in body:
                    world.offline = bool(body["offline"])
                if isinstance(body, dict) and "organizationStatus" in body:
                    world.organization["status"] = str(body["organizationStatus"])
                if isinstance(body, dict) and body.get("role") in ("owner", "member"):
                    world.organization["role"] = body["role"]
                return 200, {"offline": world.offline, "organizationStatus": world.organization["status"],
                             "role": world.organization["role"]}
        raise ApiError(404, {"message": "not found"})


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, handler, world, bind_and_activate=True):
        super().__init__(("127.0.0.1", port), handler, bind_and_activate)
        self.world = world

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}"

