#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Starts Quorvel on a machine without a disc recorder: four file-backed pseudo-recorders in a
# scratch folder, and a small sample ISO image to burn to them.
#
#   scripts/run-demo.sh PATH/TO/quorvel [SCRATCH_FOLDER]
#
# Each pseudo-recorder is a file that libburn writes exactly as it writes a disc. After a burn,
# compare a "disc" with the image, e.g. cmp SCRATCH/sample.iso SCRATCH/recorders/disc1.
# Running the script again with the same scratch folder starts with four blank recorders again.
set -euo pipefail

program=${1:?usage: $0 PATH/TO/quorvel [SCRATCH_FOLDER]}
[ -x "$program" ] || { echo "not a program: $program" >&2; exit 1; }
command -v xorriso > /dev/null || { echo "xorriso is needed to make the sample image (apt-get install xorriso)" >&2; exit 1; }
scratch=${2:-$(mktemp -d "${TMPDIR:-/tmp}/quorvel-demo.XXXXXX")}
mkdir -p "$scratch/recorders"
scratch=$(realpath "$scratch")
rm -f "$scratch"/recorders/disc[1-4]
if [ ! -s "$scratch/sample.iso" ]; then
  content=$scratch/content
  mkdir -p "$content/data"
  printf 'A sample image made by run-demo.sh on %s.\n' "$(date)" > "$content/README.txt"
  head -c $((24 * 1024 * 1024)) /dev/urandom > "$content/data/random.bin"
  xorriso -as mkisofs -quiet -V QUORVEL_SAMPLE -J -R -o "$scratch/sample.iso" "$content" 2> /dev/null
  rm -rf "$content"
fi

drives=""
for i in 1 2 3 4; do drives+="${drives:+:}$scratch/recorders/disc$i"; done

echo "Sample image:     $scratch/sample.iso"
echo "Pseudo-recorders: $scratch/recorders/disc1 ... disc4"
echo "After a burn:     cmp $scratch/sample.iso $scratch/recorders/disc1"
QUORVEL_ENGINE=libburn QUORVEL_STDIO_DRIVES=$drives exec "$program"
