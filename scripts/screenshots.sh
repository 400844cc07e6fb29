#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Remakes the pictures in docs/screenshots from the real windows on simulated recorders.
# Needs no display: the windows are drawn offscreen. To draw them through an X server instead:
#   QT_QPA_PLATFORM=xcb xvfb-run -a ./scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

build=build-screenshots
cmake -S tools/screenshots -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target screenshots -j"$(nproc)"
"$build/screenshots" docs/screenshots
