#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the program and the deep-link
# registration rely on.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

fail=0
expect_file() { [[ -f "$prefix/$1" ]] || { echo "missing: $1"; fail=1; }; }
program_dir=$(cd "$prefix" && ls -d lib*/quorvantix | head -n 1)
expect_file "$program_dir/quorvantix"
expect_file "$program_dir/sidecar/required-base-version.txt"
expect_file "$program_dir/.quorvantix-install-root"
expect_file "$program_dir/web-extensions/libqv-embed-guard.so"
[[ -L "$prefix/bin/quorvantix" && "$(readlink -f "$prefix/bin/quorvantix")" == "$(readlink -f "$prefix/$program_dir/quorvantix")" ]] ||
  { echo "bin/quorvantix does not link to the program"; fail=1; }
expect_file share/applications/com.quorvantix.app.desktop
for size in 32x32 128x128 256x256; do expect_file "share/icons/hicolor/$size/apps/com.quorvantix.app.png"; done

[[ -x "$prefix/$program_dir/quorvantix" ]] || { echo "the program is not executable"; fail=1; }
version=$(tr -d '[:space:]' < "$prefix/$program_dir/sidecar/required-base-version.txt")
[[ -n "$version" ]] || { echo "required-base-version.txt is empty"; fail=1; }

desktop="$prefix/share/applications/com.quorvantix.app.desktop"
desktop-file-validate "$desktop" || fail=1
grep -qx "Exec=$prefix/$program_dir/quorvantix %u" "$desktop" || { echo "Exec line does not name the installed program"; fail=1; }
grep -qx "MimeType=x-scheme-handler/quorvantix;" "$desktop" || { echo "no quorvantix scheme handler"; fail=1; }

[[ $fail -eq 0 ]] && echo "install layout ok"
exit $fail
