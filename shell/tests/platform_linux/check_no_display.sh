#!/usr/bin/env bash
# Without a display the program cannot build its application: it says so on the error
# stream and ends with exit code 101. No session bus either, so this launch is its own
# primary instance and never hands over to a running one.
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
  XDG_RUNTIME_DIR="$work" "$program" >"$work/out" 2>"$work/err"
status=$?
fail=0
[[ $status -eq 101 ]] || { echo "exit code $status, expected 101"; fail=1; }
grep -q "^failed to build Quorvantix app: cannot open display" "$work/err" ||
  { echo "no build failure line on stderr:"; cat "$work/err"; fail=1; }
[[ $fail -eq 0 ]] && echo "no-display start-up fails with 101"
exit $fail
