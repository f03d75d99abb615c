#!/usr/bin/python3
"""What a native GTK dialog of the program shows now, read through the accessibility bus.

    gtk_dialog.py TITLE

Prints JSON: null while no dialog of that title is showing, else {"focused": null} until a
widget in it has the keyboard focus, then {"focused": {"role": ..., "text": ...}} ("text" is
the content of a focused text field, else null). The end-to-end suite types into a dialog only
once it is ready for keys, and presses Return only once the field holds what was typed.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
from window_a11y import is_showing, window_of  # noqa: E402

# Lists of files are large and never hold the field looked for.
SKIPPED_ROLES = {Atspi.Role.TABLE, Atspi.Role.TREE_TABLE, Atspi.Role.LIST_BOX, Atspi.Role.TABLE_CELL}


def focused_in(node):
    if node.get_state_set().contains(Atspi.StateType.FOCUSED):
        return node
    if node.get_role() in SKIPPED_ROLES:
        return None
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None and is_showing(child):
            found = focused_in(child)
            if found is not None:
                return found
    return None


def describe(node):
    text = None
    if node.get_role() in (Atspi.Role.TEXT, Atspi.Role.ENTRY):
        text = Atspi.Text.get_text(node, 0, -1)
    return {"role": node.get_role_name(), "text": text}


def main(title):
    window = window_of(title)
    if window is None:
        return None
    focused = focused_in(window)
    return {"focused": describe(focused) if focused is not None else None}


if __name__ == "__main__":
    try:
        print(json.dumps(main(sys.argv[1])))
    except GLib.Error as error:
        # The tree changes while it is read (a window closing): the caller asks again.
        print(json.dumps({"error": str(error)}))
