#!/usr/bin/env python3
"""Tests of scripts/run on the stand-ins (a second start while the program runs, a start with
nothing changed) and of the change check of scripts/build-ui.

  python3 testing/scripts/test_run.py

The program keeps one instance per session bus, so the tests run inside a private D-Bus session
with a temporary HOME (testing/with-keyring) and a virtual display (xvfb-run); started outside
them, this file starts itself again inside. scripts/run works on this checkout's build/standins
and build/standins-state, as it always does: the first start here builds what is out of date.
"""

import fcntl
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
STATE = REPO / "build" / "standins-state"
ADDRESSES = STATE / "addresses.json"
RUN_LOCK = STATE / "run.lock"
PROGRAM = REPO / "build" / "standins" / "shell" / "quorvantix"

# What a start that builds would change: the UI's output and stamp, the build's configuration,
# the build tool's log of what it ran, and the program.
BUILD_OUTPUTS = [
    "build/ui-dist.stamp",
    "ui/dist",
    "ui/dist/index.html",
    "build/standins/CMakeCache.txt",
    "build/standins/.ninja_log",
    "build/standins/program-built.stamp",
    "build/standins/shell/quorvantix",
]

# Generous: a first start may build the whole program on a busy machine.
FIRST_START_SECONDS = 3600
START_SECONDS = 600


def build_snapshot():
    snapshot = {}
    for name in BUILD_OUTPUTS:
        info = (REPO / name).stat()
        snapshot[name] = (info.st_mtime_ns, info.st_size)
    return snapshot


def contents(path):
    return path.read_bytes() if path.exists() else None


def wait_for(predicate, seconds, what, run=None):
    """Polls until predicate() answers; fails when the run it waits on ended first."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if run is not None and run.process.poll() is not None:
            raise AssertionError(f"{what}: {run.name} ended first (exit code {run.process.returncode}):\n{run.output()}")
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {seconds} s" + (f":\n{run.output()}" if run else ""))
        time.sleep(0.05)


def x_tool(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def visible_program_window():
    """The program's main window once it is shown, else None."""
    ids = x_tool("xdotool", "search", "--onlyvisible", "--name", "^Quorvantix$").split()
    return ids[0] if ids else None


def is_viewable(window):
    return "Map State: IsViewable" in x_tool("xwininfo", "-id", window)


def focused_window():
    return x_tool("xdotool", "getwindowfocus").strip()


def port_answers(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=10).close()
        return True
    except OSError:
        return False


class Run:
    """One scripts/run in a process group of its own, its output in a file."""

    def __init__(self, folder, name, env=None):
        self.log_path = Path(folder) / f"{name}.log"
        self.name = name
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([str(REPO / "scripts" / "run")], cwd=REPO, stdout=log,
                                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                            start_new_session=True, env=env)

    def output(self):
        return self.log_path.read_text(errors="replace")

    def wait(self, seconds):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.name} did not end within {seconds} s:\n{self.output()}") from None

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


@unittest.skipUnless(all(shutil.which(tool) for tool in ("xdotool", "xwininfo", "gdbus", "flock")),
                     "xdotool, xwininfo, gdbus and flock")
class RunTwice(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="qv-run-test-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        STATE.mkdir(parents=True, exist_ok=True)
        with open(RUN_LOCK, "a") as lock:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                self.fail(f"a scripts/run of this checkout is running (it holds {RUN_LOCK})")

    def start(self, name, env=None):
        run = Run(self.folder, name, env)
        self.addCleanup(run.stop)
        return run

    def close_program(self, window, run):
        """Closes the program as the session would (SIGTERM); its scripts/run then ends with 0."""
        pid = int(x_tool("xdotool", "getwindowpid", window).strip())
        os.kill(pid, signal.SIGTERM)
        self.assertEqual(run.wait(START_SECONDS), 0, run.output())

    def test_second_start_hands_over_and_a_later_start_builds_nothing(self):
        first = self.start("first run")
        window = wait_for(visible_program_window, FIRST_START_SECONDS, "the program's window", first)
        addresses = ADDRESSES.read_bytes()
        ports = json.loads(addresses)["ports"]
        built = build_snapshot()

        # Hidden, so that bringing it forward shows: with no window manager on this display,
        # presenting a window maps it again and gives it the focus.
        subprocess.run(["xdotool", "windowunmap", "--sync", window], check=True)
        self.assertFalse(is_viewable(window))

        second = self.start("second run")
        self.assertEqual(second.wait(START_SECONDS), 0, second.output())
        wait_for(lambda: is_viewable(window) and focused_window() == window, START_SECONDS,
                 "the open window brought forward")
        self.assertIsNone(first.process.poll(), "the first run ended")
        self.assertEqual(ADDRESSES.read_bytes(), addresses)
        for name, port in ports.items():
            self.assertTrue(port_answers(port), f"the stand-in {name} no longer answers on {port}")
        self.assertEqual(build_snapshot(), built)
        self.assertNotIn("stand-ins:", second.output())

        self.close_program(window, first)

        # A start while another one holds the run (as one that is still building would) waits
        # and changes nothing; once that one ended it starts as usual. The stand-ins' log of
        # the previous run stays until then.
        log_before = (STATE / "standins.log").read_bytes()
        with open(RUN_LOCK, "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            third = self.start("third run")
            wait_for(lambda: "waiting for the program" in third.output(), START_SECONDS,
                     "the third run waiting", third)
            self.assertEqual(ADDRESSES.read_bytes(), addresses)
            self.assertEqual((STATE / "standins.log").read_bytes(), log_before)
            self.assertIsNone(visible_program_window())
        window = wait_for(visible_program_window, START_SECONDS, "the program's window", third)
        now = json.loads(ADDRESSES.read_bytes())["ports"]
        for name, port in now.items():
            self.assertTrue(port_answers(port), f"the stand-in {name} does not answer on {port}")
        if now != ports:
            self.skipTest(f"another process took a stand-in port meanwhile ({ports} became {now})")
        self.assertEqual(build_snapshot(), built)
        self.close_program(window, third)

    def test_program_started_without_scripts_run_is_handed_over_to(self):
        if not PROGRAM.exists():
            first = self.start("first run")
            self.close_program(wait_for(visible_program_window, FIRST_START_SECONDS, "the program's window", first), first)
        addresses = contents(ADDRESSES)
        log = contents(STATE / "standins.log")

        program = subprocess.Popen([str(PROGRAM)], cwd=REPO, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: program.poll() is None and (program.terminate(), program.wait()))
        window = wait_for(visible_program_window, START_SECONDS, "the program's window")
        subprocess.run(["xdotool", "windowunmap", "--sync", window], check=True)
        second = self.start("run while the program runs")
        self.assertEqual(second.wait(START_SECONDS), 0, second.output())
        wait_for(lambda: is_viewable(window) and focused_window() == window, START_SECONDS,
                 "the open window brought forward")
        self.assertNotIn("stand-ins:", second.output())
        self.assertEqual(contents(ADDRESSES), addresses)
        self.assertEqual(contents(STATE / "standins.log"), log)
        program.terminate()
        self.assertEqual(program.wait(START_SECONDS), 0)


    def test_without_a_session_bus_a_second_start_fails_and_changes_nothing(self):
        addresses = contents(ADDRESSES)
        log = contents(STATE / "standins.log")
        no_bus = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=f"unix:path={self.folder}/no-bus")
        with open(RUN_LOCK, "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            second = self.start("second run without a bus", no_bus)
            self.assertEqual(second.wait(START_SECONDS), 1, second.output())
        self.assertIn("without a session bus", second.output())
        self.assertEqual(contents(ADDRESSES), addresses)
        self.assertEqual(contents(STATE / "standins.log"), log)

class BuildUi(unittest.TestCase):
    """scripts/build-ui in a small copy of the tree, with an npm that only records its calls and
    writes the output folder as the real build does, some time after the build started."""

    FAKE_NPM = """#!/usr/bin/env bash
echo "$*" >> "$QV_NPM_CALLS"
until [[ $QV_NPM_CALLS -nt build/ui-dist.stamp.next ]]; do touch "$QV_NPM_CALLS"; done
mkdir -p ui/dist
echo built > ui/dist/index.html
"""

    def setUp(self):
        self.tree = Path(tempfile.mkdtemp(prefix="qv-build-ui-"))
        self.addCleanup(shutil.rmtree, self.tree, True)
        for name, text in {
            "scripts/build-ui": (REPO / "scripts" / "build-ui").read_text(),
            "bin/npm": self.FAKE_NPM,
            "ui/src/main.tsx": "export {};\n",
            "ui/src/old.tsx": "export {};\n",
            "ui/package.json": "{}\n",
            "packages/shared/index.ts": "export {};\n",
            "package.json": "{}\n",
            "package-lock.json": "{}\n",
            "node_modules/.qv-lock-stamp": "{}\n",
        }.items():
            path = self.tree / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        for name in ("scripts/build-ui", "bin/npm"):
            (self.tree / name).chmod(0o755)
        self.calls = self.tree / "npm-calls"
        self.calls.touch()

    def build(self):
        env = dict(os.environ, PATH=f"{self.tree / 'bin'}:{os.environ['PATH']}", QV_NPM_CALLS=str(self.calls))
        subprocess.run([str(self.tree / "scripts" / "build-ui")], env=env, check=True, capture_output=True)
        return len(self.calls.read_text().splitlines())

    def after_stamp(self, path):
        """Gives a change a time after the last build's, as any edit made later has."""
        stamp = (self.tree / "build" / "ui-dist.stamp").stat().st_mtime_ns
        while path.stat().st_mtime_ns <= stamp:
            os.utime(path)

    def test_builds_only_after_a_change(self):
        def edit():
            (self.tree / "ui/src/main.tsx").write_text("export const x = 1;\n")
            self.after_stamp(self.tree / "ui/src/main.tsx")

        def remove():
            (self.tree / "ui/src/old.tsx").unlink()
            self.after_stamp(self.tree / "ui/src")

        def remove_output():
            shutil.rmtree(self.tree / "ui/dist")

        # (what happens before the start, whether it builds)
        steps = [
            ("a fresh checkout", None, True),
            ("nothing changed since the first build", None, False),
            ("nothing changed again", None, False),
            ("a source edited", edit, True),
            ("nothing changed after that build", None, False),
            ("a source removed", remove, True),
            ("the output removed", remove_output, True),
            ("nothing changed after rebuilding the output", None, False),
        ]
        builds = 0
        for what, change, expect_build in steps:
            with self.subTest(what):
                if change:
                    change()
                before, builds = builds, self.build()
                self.assertEqual(builds > before, expect_build)

def in_session():
    return os.environ.get("QV_IN_KEYRING_SESSION") == "1" and os.environ.get("DISPLAY")


if __name__ == "__main__":
    if not in_session():
        command = ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", sys.executable, __file__, *sys.argv[1:]]
        if os.environ.get("QV_IN_KEYRING_SESSION") != "1":
            command = [str(REPO / "testing" / "with-keyring"), *command]
        os.execvp(command[0], command)
    unittest.main()
