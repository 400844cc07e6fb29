#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Puts an SPDX licence line at the top of every source, script and build file of the tree, in the
# comment syntax of its kind; a file that already has one within its first lines is left alone,
# so running it twice changes nothing. The AppStream metadata is CC0-1.0 (see packaging/copyright);
# everything else is GPL-2.0-or-later.
#
#   scripts/add-spdx.sh [TREE]     TREE: the top of a Quorvel tree (default: this one)
#
# Files it takes: C and C++ (// line), CMake files, shell and Python scripts (# line, after the
# #! line), XML (a <!-- --> line after the <?xml ?> declaration), desktop entries (# line).
# Data is left as it is: pictures, language and INI files, fuzz corpora, documents.
set -euo pipefail
# The whole script is read before it runs ({ ... exit; }): it may mark itself, and bash would
# otherwise go on reading the changed file at the old offset.
{
tree=${1:-"$(dirname "$0")/.."}
cd "$tree"

program_licence="GPL-2.0-or-later"
metadata_licence="CC0-1.0"
tag="SPDX-License-Identifier:"

# The tree's files: those git tracks, or, in a copy without .git, everything but build folders.
list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z
  else
    find . \( -name .git -o -name 'build*' -o -name .cache \) -prune -o -type f -print0 | sed -z 's|^\./||'
  fi
}

# The comment style of a file: cpp, hash, xml, or nothing for a file that is left alone.
style_of() {
  local file=$1
  case "$file" in
    fuzz/regressions/* | fuzz/corpus/* | */corpus/*) return ;;
  esac
  case "${file##*/}" in
    *.cpp | *.cc | *.cxx | *.c | *.h | *.hpp) echo cpp ;;
    CMakeLists.txt | *.cmake | *.sh | *.py | *.desktop) echo hash ;;
    *.xml) echo xml ;;
    *.*) ;;
    *)
      # No extension: a script if its first line runs a shell or Python.
      if head -n1 -- "$file" | grep -Eq '^#!.*(/|env )(ba|da|z)?sh( |$)|^#!.*python'; then
        echo hash
      fi
      ;;
  esac
}

licence_of() {
  case "$1" in
    *.metainfo.xml | *.appdata.xml) echo "$metadata_licence" ;;
    *) echo "$program_licence" ;;
  esac
}

changed=0
while IFS= read -r -d '' file; do
  [ -f "$file" ] && [ ! -L "$file" ] || continue
  style=$(style_of "$file")
  [ -n "$style" ] || continue
  # Already marked (the line may follow a #! line or an XML declaration).
  head -n3 -- "$file" | grep -q "$tag" && continue
  licence=$(licence_of "$file")
  case "$style" in
    cpp) line="// $tag $licence" ;;
    hash) line="# $tag $licence" ;;
    xml) line="<!-- $tag $licence -->" ;;
  esac
  tmp=$(mktemp)
  # After a first line that must stay first (#! or <?xml ?>), otherwise at the very top.
  awk -v line="$line" -v style="$style" '
    NR == 1 && ((style == "hash" && /^#!/) || (style == "xml" && /^<\?xml/)) { print; print line; done = 1; next }
    NR == 1 { print line; done = 1 }
    { print }
    END { if (!done) print line }
  ' "$file" >"$tmp"
  # Written through the file itself, so that its mode (executable scripts) stays as it was.
  cat "$tmp" >"$file"
  rm -f "$tmp"
  changed=$((changed + 1))
  echo "$file"
done < <(list_files)
echo "add-spdx: $changed file(s) marked" >&2
exit 0
}
