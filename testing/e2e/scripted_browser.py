#!/usr/bin/env python3
"""A scripted "system browser" for the end-to-end road, registered as the http(s) handler.

  scripted_browser.py URL

For the stand-in sign-in page ("/desktop-auth") it loads the page, submits its approval
form and hands the "quorvantix:" link of the answer to the desktop with `gio open`, as a
browser does with a link of a scheme it does not handle itself. Any other URL is only
noted. Every step is appended as one JSON line to $QV_SCRIPTED_BROWSER_LOG (default
$HOME/scripted-browser.log). With $QV_SCRIPTED_BROWSER_HOLD naming a file, the approval
waits until that file is gone (so that a test can look at the waiting screen).
"""

import html.parser
import json
import os
import subprocess
import sys
import time
import urllib.parse
import urllib.request


def log(**entry):
    path = os.environ.get("QV_SCRIPTED_BROWSER_LOG") or os.path.join(os.path.expanduser("~"), "scripted-browser.log")
    with open(path, "a", encoding="utf-8") as handle:
        handle.write(json.dumps(dict(entry, at=time.time()), ensure_ascii=False) + "\n")


class FormReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.action = None
        self.fields = {}
        self.links = []

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if tag == "form" and self.action is None:
            self.action = attributes.get("action")
        elif tag == "input" and attributes.get("name"):
            self.fields[attributes["name"]] = attributes.get("value") or ""
        elif tag == "a" and attributes.get("href"):
            self.links.append(attributes["href"])


def read(url, data=None):
    with urllib.request.urlopen(url, data=data, timeout=30) as reply:
        return reply.read().decode("utf-8", "replace")


def sign_in(url):
    page = FormReader()
    page.feed(read(url))
    if not page.action:
        raise RuntimeError("the sign-in page has no form")
    hold = os.environ.get("QV_SCRIPTED_BROWSER_HOLD")
    while hold and os.path.exists(hold):
        time.sleep(0.1)
    answer = FormReader()
    answer.feed(read(urllib.parse.urljoin(url, page.action), urllib.parse.urlencode(page.fields).encode()))
    links = [link for link in answer.links if link.startswith("quorvantix:")]
    if not links:
        raise RuntimeError("the approval gave no quorvantix: link")
    log(step="approved", link=links[0])
    done = subprocess.run(["gio", "open", links[0]], capture_output=True, text=True, timeout=60)
    log(step="handed-to-desktop", code=done.returncode, output=(done.stdout + done.stderr).strip())


def main():
    url = sys.argv[1] if len(sys.argv) > 1 else ""
    log(step="opened", url=url)
    if urllib.parse.urlsplit(url).path.endswith("/desktop-auth"):
        try:
            sign_in(url)
        except Exception as error:  # noqa: BLE001 - every failure is reported in the log
            log(step="failed", error=str(error))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
