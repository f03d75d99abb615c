#!/usr/bin/env python3
"""Tests of the stand-ins: the engine's rules, the sign-in and token rules, usage
idempotency, promotion and handoff codes, and the signed base. `python3 test_standins.py`."""

import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import unittest
import urllib.error
import urllib.request
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE / "engine"))

import base  # noqa: E402
import services  # noqa: E402
from quorvantix import deidentify  # noqa: E402


class EngineRules(unittest.TestCase):
    CASES = [
        # (paragraph, expected Markdown, expected (type, original) pairs)
        ("원고 김민준 (주민등록번호 850101-1234567)", "원고 «성명_1» (주민등록번호 «주민등록번호_1»)",
         [("PERSON", "김민준"), ("RRN", "850101-1234567")]),
        ("외국인 900101-5234567", "외국인 «외국인등록번호_1»", [("FRN", "900101-5234567")]),
        ("연락처 010-2345-6789, 02-3456-7890", "연락처 «전화번호_1», «전화번호_2»",
         [("PHONE_NUMBER", "010-2345-6789"), ("PHONE_NUMBER", "02-3456-7890")]),
        ("메일 a.b@example.co.kr 로", "메일 «이메일주소_1» 로", [("EMAIL_ADDRESS", "a.b@example.co.kr")]),
        ("국민은행 123-456-789012 계좌", "국민은행 «계좌번호_1» 계좌", [("ACCOUNT", "123-456-789012")]),
        ("피고: 이서연과 원고 김민준은", "피고: «성명_1»과 원고 «성명_2»은",
         [("PERSON", "이서연"), ("PERSON", "김민준")]),
        # A label followed by a particle is no name; a label inside a word is no label.
        ("피고는 원고에게 지급하라", "피고는 원고에게 지급하라", []),
        ("재판장 판사 최우진", "재판장 판사 최우진", []),
        # Markdown syntax in the text stays text.
        ("1. 주문 *강조* [링크]", "1\\. 주문 \\*강조\\* \\[링크\\]", []),
    ]

    def test_rules_table(self):
        for paragraph, markdown, found in self.CASES:
            with self.subTest(paragraph=paragraph):
                redactor = deidentify.Redactor()
                self.assertEqual(redactor.redact(paragraph), markdown)
                self.assertEqual([(e["entity_type"], e["original"]) for e in redactor.entities], found)

    def test_same_original_same_token_numbered_per_type(self):
        redactor = deidentify.Redactor()
        text = redactor.redact("원고 김민준 피고 이서연 증인 김민준 연락처 010-1111-2222")
        self.assertEqual(text, "원고 «성명_1» 피고 «성명_2» 증인 «성명_1» 연락처 «전화번호_1»")
        self.assertEqual([e["placeholder"] for e in redactor.entities], ["«성명_1»", "«성명_2»", "«전화번호_1»"])
        self.assertEqual(redactor.entities[0]["category_label_ko"], "인명")

    @unittest.skipUnless(shutil.which("pdftotext") and os.path.exists("/usr/bin/python3"), "poppler-utils")
    def test_generated_pdfs(self):
        fixture = HERE.parent / "fixtures" / "korean_pdf.py"
        with tempfile.TemporaryDirectory() as folder:
            text_pdf, scanned_pdf = os.path.join(folder, "t.pdf"), os.path.join(folder, "s.pdf")
            subprocess.run(["/usr/bin/python3", str(fixture), text_pdf, "--pages", "3"], check=True)
            subprocess.run(["/usr/bin/python3", str(fixture), scanned_pdf, "--scanned"], check=True)
            reply = deidentify.process_pdf(text_pdf)
            self.assertTrue(reply["ok"])
            for original in ("김민준", "이서연", "850101-1234567", "seoyeon.lee@example.com", "123-456-789012"):
                self.assertNotIn(original, reply["markdown"])
            self.assertIn("«성명_1»", reply["markdown"])
            self.assertIn("제3면 계속", reply["markdown"])
            self.assertEqual(reply["summary"]["anonymized_placeholders"], len(reply["map"]["entities"]))
            self.assertEqual(deidentify.process_pdf(scanned_pdf)["error"]["code"], "ocr_not_configured")
            broken = os.path.join(folder, "broken.pdf")
            Path(broken).write_bytes(b"%PDF-1.4 not really")
            self.assertEqual(deidentify.process_pdf(broken)["error"]["code"], "PDF_NOT_READABLE")


class Services(unittest.TestCase):
    def setUp(self):
        self.world = services.World("sb_publishable_" + "x" * 31)
        self.servers = [services.Server(0, handler, self.world) for handler in
                        (services.AuthServiceHandler, services.SignInPageHandler, services.BackendHandler)]
        for server in self.servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()
        self.auth, self.signin, self.backend = (server.url for server in self.servers)

    def tearDown(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()

    def call(self, method, url, body=None, token=None, headers=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(url, data=data, method=method, headers=dict(headers or {}))
        if token:
            request.add_header("Authorization", "Bearer " + token)
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                text = reply.read().decode()
                return reply.status, json.loads(text) if text else None
        except urllib.error.HTTPError as error:
            text = error.read().decode()
            return error.code, json.loads(text) if text.startswith("{") else text

    def approve(self, challenge):
        form = f"state=s1&code_challenge={challenge}".encode()
        with urllib.request.urlopen(self.signin + "/desktop-auth/approve", data=form, timeout=10) as reply:
            page = reply.read().decode()
        link = page.split('href="', 1)[1].split('"', 1)[0].replace("&amp;", "&")
        self.assertTrue(link.startswith("quorvantix://auth/callback?"))
        return link.split("code=", 1)[1].split("&", 1)[0]

    def sign_in(self):
        verifier = "v" * 43
        challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
        status, tokens = self.call("POST", self.backend + "/auth/desktop/token",
                                   {"code": self.approve(challenge), "code_verifier": verifier})
        self.assertEqual(status, 200)
        return tokens

    def test_pkce_code_is_checked_and_single_use(self):
        verifier = "w" * 43
        challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
        code = self.approve(challenge)
        status, body = self.call("POST", self.backend + "/auth/desktop/token", {"code": code, "code_verifier": "x" * 43})
        self.assertEqual((status, body["error"]), (400, "invalid_grant"))
        # The failed attempt used the code up.
        status, _ = self.call("POST", self.backend + "/auth/desktop/token", {"code": code, "code_verifier": verifier})
        self.assertEqual(status, 400)
        code = self.approve(challenge)
        status, tokens = self.call("POST", self.backend + "/auth/desktop/token", {"code": code, "code_verifier": verifier})
        self.assertEqual(status, 200)
        self.assertEqual(set(tokens) >= {"access_token", "refresh_token"}, True)

    def test_refresh_rotates_and_refuses_reuse_and_wrong_key(self):
        first = self.sign_in()
        url = self.auth + "/auth/v1/token?grant_type=refresh_token"
        key = {"apikey": self.world.anon_key, "Content-Type": "application/json"}
        status, _ = self.call("POST", url, {"refresh_token": first["refresh_token"]}, headers={"apikey": "other"})
        self.assertEqual(status, 401)
        status, second = self.call("POST", url, {"refresh_token": first["refresh_token"]}, headers=key)
        self.assertEqual(status, 200)
        self.assertNotEqual(second["refresh_token"], first["refresh_token"])
        status, body = self.call("POST", url, {"refresh_token": first["refresh_token"]}, headers=key)
        self.assertEqual((status, body["error_description"]), (400, "Invalid Refresh Token: Already Used"))
        status, user = self.call("GET", self.auth + "/auth/v1/user", token=second["access_token"])
        self.assertEqual((status, user["email"]), (200, "demo@quorvantix.test"))

    def test_backend_needs_a_bearer_except_for_plans(self):
        self.assertEqual(self.call("GET", self.backend + "/me/state")[0], 401)
        self.assertEqual(self.call("GET", self.backend + "/me/state", token="at_forged")[0], 401)
        status, plans = self.call("GET", self.backend + "/plans")
        self.assertEqual((status, plans["plans"][-1]["code"]), (200, "individual"))

    def test_usage_is_idempotent_by_request_id(self):
        token = self.sign_in()["access_token"]
        reserve = {"requestId": "r1", "pdfType": "text_pdf", "pageCount": 3}
        status, first = self.call("POST", self.backend + "/usage/reserve", reserve, token)
        self.assertEqual(status, 200)
        self.assertEqual(self.call("POST", self.backend + "/usage/reserve", reserve, token), (200, first))
        confirm = {"requestId": "r2", "reservationId": first["reservationId"]}
        self.assertEqual(self.call("POST", self.backend + "/usage/confirm", confirm, token)[0], 200)
        self.assertEqual(self.call("POST", self.backend + "/usage/confirm", confirm, token)[0], 200)
        release = {"requestId": "r3", "reservationId": first["reservationId"], "reason": "session_interrupted"}
        status, body = self.call("POST", self.backend + "/usage/release", release, token)
        self.assertEqual((status, body["code"]), (409, "reservation_settled"))
        status, body = self.call("POST", self.backend + "/usage/release", dict(release, requestId="r1"), token)
        self.assertEqual((status, body["code"]), (409, "request_id_reused"))
        status, state = self.call("GET", self.backend + "/me/state", token=token)
        self.assertEqual(state["organization"]["quotas"][0], {"usageType": "text_pdf", "monthlyQuota": 500, "used": 3})
        with urllib.request.urlopen(self.backend + "/__standin/records") as reply:
            events = json.loads(reply.read())["events"]
        usage = [(e["kind"], e["status"], e["replayed"]) for e in events if e["kind"].startswith("usage_")]
        self.assertEqual(usage[:4], [("usage_reserve", 200, False), ("usage_reserve", 200, True),
                                     ("usage_confirm", 200, False), ("usage_confirm", 200, True)])

    def test_promotion_then_already_promoted_and_handoff_once(self):
        token = self.sign_in()["access_token"]
        _, reserved = self.call("POST", self.backend + "/usage/reserve",
                                {"requestId": "r1", "pdfType": "text_pdf", "pageCount": 1}, token)
        body = {"documentId": reserved["documentId"], "markdown": "«성명_1»", "title": "판결"}
        status, created = self.call("POST", self.backend + "/processing-results", body, token)
        self.assertEqual(status, 201)
        status, again = self.call("POST", self.backend + "/processing-results", body, token)
        self.assertEqual((status, again["code"], again["processingResultId"]), (409, "already_promoted", created["id"]))
        status, _ = self.call("POST", self.backend + "/processing-results", dict(body, documentId="doc_unknown"), token)
        self.assertEqual(status, 404)
        _, handoff = self.call("POST", self.backend + "/auth/web/authorize", {}, token)
        redeem = {"handoffCode": handoff["handoffCode"]}
        self.assertEqual(self.call("POST", self.backend + "/__standin/handoff/redeem", redeem)[0], 200)
        self.assertEqual(self.call("POST", self.backend + "/__standin/handoff/redeem", redeem)[0], 410)
        self.assertEqual(self.call("POST", self.backend + "/__standin/handoff/redeem", {"handoffCode": "nope"})[0], 404)

    def test_offline_switch_drops_calls(self):
        token = self.sign_in()["access_token"]
        self.call("POST", self.backend + "/__standin/control", {"offline": True})
        with self.assertRaises((urllib.error.URLError, ConnectionError)):
            self.call("POST", self.backend + "/usage/reserve", {"requestId": "r9", "pdfType": "text_pdf", "pageCount": 1}, token)
        self.call("POST", self.backend + "/__standin/control", {"offline": False})
        self.assertEqual(self.call("GET", self.backend + "/me/state", token=token)[0], 200)


@unittest.skipUnless(shutil.which("minisign"), "minisign")
class SignedBase(unittest.TestCase):
    def test_base_layout_and_signature(self):
        with tempfile.TemporaryDirectory() as folder:
            root, version, public_key, archive = base.ensure_base(Path(folder), filler_bytes=1024)
            with tarfile.open(archive) as tar:
                names = set(tar.getnames())
                self.assertEqual(tar.getmember("python.exe").mode & 0o111, 0o111)
            self.assertTrue({"base-version.txt", "python.exe", "jre/bin", "quorvantix/cli.py",
                             "models/kelvorane--koelectra-base-klue-ner/README.txt"} <= names)
            self.assertFalse(any(name.startswith(("/", "..")) for name in names))
            pub = Path(folder) / "keys" / "base.pub"
            subprocess.run(["minisign", "-V", "-H", "-p", str(pub), "-m", str(archive)], check=True,
                           stdout=subprocess.DEVNULL)
            digest = Path(str(archive) + ".sha256").read_text().split()[0]
            self.assertEqual(digest, hashlib.sha256(archive.read_bytes()).hexdigest())
            # A second set-up with the same inputs keeps the archive and the key.
            before = archive.stat().st_mtime_ns
            self.assertEqual(base.ensure_base(Path(folder), filler_bytes=1024)[2], public_key)
            self.assertEqual(archive.stat().st_mtime_ns, before)


if __name__ == "__main__":
    unittest.main()
