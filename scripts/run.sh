#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds Quorvel and starts it with four file-backed recorders in a scratch folder beside the
# machine's own recorders, and prints the path of a small sample image to burn to them.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target quorvel quorvel-recorder
exec ./scripts/run-demo.sh ./build/src/quorvel
