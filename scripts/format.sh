#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Lays out every C++ file of the tree as .clang-format says. With --check, changes nothing and
# names the files that are not laid out so (exit status 1).
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ ${1:-} == --check ]]; then
  "$format" --dry-run --Werror "${files[@]}"
else
  "$format" -i "${files[@]}"
fi
