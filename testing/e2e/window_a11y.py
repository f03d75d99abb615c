#!/usr/bin/python3
"""The main window of the program as the accessibility bus shows it: native widgets and web
pages alike (WebKit puts its pages on the bus), for suites that cannot use a WebDriver
session (it ends with the page's web process).

    window_a11y.py texts TITLE        the showing parts of the window titled TITLE
    window_a11y.py press TITLE NAME   presses its first showing button named NAME

"texts" prints JSON: null while no window of that title is showing, else the list of its
showing parts that have a name, in tree order: {"role": ..., "name": ...}. "press" prints
true once pressed, false when no such button shows.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

LIMIT = 5000  # parts read at most


def is_showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def parts(node, out):
    """Showing parts under `node`. A part that does not show may still hold ones that do (the
    web view's scroller does not say it shows, its page does), so the whole tree is walked."""
    if len(out) >= LIMIT:
        return
    if is_showing(node) and node.get_name():
        out.append(node)
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            parts(child, out)


def window_of(title):
    desktop = Atspi.get_desktop(0)
    for app_index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(app_index)
        if app is None:
            continue
        for index in range(app.get_child_count()):
            window = app.get_child_at_index(index)
            if window is not None and window.get_name() == title and is_showing(window):
                return window
    return None


def texts(title):
    window = window_of(title)
    if window is None:
        return None
    out = []
    parts(window, out)
    return [{"role": node.get_role_name(), "name": node.get_name()} for node in out]


def press(title, name):
    window = window_of(title)
    if window is None:
        return False
    out = []
    parts(window, out)
    for node in out:
        if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == name:
            if Atspi.Action.get_n_actions(node) == 0:
                return False
            return bool(Atspi.Action.do_action(node, 0))
    return False


if __name__ == "__main__":
    try:
        if sys.argv[1] == "texts":
            print(json.dumps(texts(sys.argv[2]), ensure_ascii=False))
        elif sys.argv[1] == "press":
            print(json.dumps(press(sys.argv[2], sys.argv[3])))
        else:
            sys.exit("usage: window_a11y.py texts TITLE | press TITLE NAME")
    except GLib.Error as error:
        # The tree changes while it is read (a page being replaced): the caller asks again.
        print(json.dumps({"error": str(error)}))
