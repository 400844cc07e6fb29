#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs a test program on an X server of its own: X11's key bindings differ from the offscreen
# platform's (in a line edit Ctrl+E moves to the end of the line there), so the keys are tried
# on both. Exits 77 (skipped) where Xvfb is not installed.
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed (Debian package xvfb): skipped"; exit 77; }
dir=$(mktemp -d) || exit 1
mkfifo "$dir/display" || exit 1
# Xvfb picks a free display and writes its number to descriptor 3.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$dir/display" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
read -r number <"$dir/display" || { echo "Xvfb did not start"; exit 1; }
# libxkbcommon-x11 copies the keyboard's names with a bounded strndup of unterminated text,
# which AddressSanitizer's strict string checks take for an overflow.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0" DISPLAY=":$number" QT_QPA_PLATFORM=xcb "$@"
