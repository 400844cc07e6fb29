#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Verify-after-write and the image digest, measured by hand (bench/README.md):
#   1. eight pseudo-recorders written and verified through the engine ("engine-verify") against
#      eight parallel "dd conv=fsync" copies followed by eight parallel "cmp" ("dd+cmp");
#   2. the same eight writes without verify, with the image digest asked of one job
#      ("engine-digest") and without it ("engine-plain").
# The two of each pair run back to back in every round, in turn first; the ratios are taken pair
# by pair and their median printed, so that a machine whose speed drifts still compares fairly.
#
#   bench/run-verify-bench.sh BUILD_DIR [ROUNDS] [SIZE_MIB] [WORK_DIR]
#
# BUILD_DIR must hold bench/verify_write_bench (cmake --build BUILD_DIR --target
# verify_write_bench; a Release or RelWithDebInfo build). Needs xorriso, GNU time, sha256sum.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [ROUNDS] [SIZE_MIB] [WORK_DIR]}
rounds=${2:-5}
size_mib=${3:-256}
work=${4:-$(mktemp -d "${TMPDIR:-/var/tmp}/quorvel-verify-bench.XXXXXX")}
bench=$(realpath "$build/bench/verify_write_bench")
export QUORVEL_RECORDER
QUORVEL_RECORDER=$(realpath "$build/src/quorvel-recorder")
count=8

for tool in xorriso dd cmp sha256sum /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "missing: $bench (build the verify_write_bench target)" >&2; exit 1; }

mkdir -p "$work"
cleanup() { rm -rf "$work/out"; }
trap cleanup EXIT
iso=$work/bench.iso
if [ ! -s "$iso" ]; then
  mkdir -p "$work/content"
  head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/content/payload.bin"
  xorriso -as mkisofs -quiet -o "$iso" "$work/content" 2> /dev/null
  rm -rf "$work/content"
fi
echo "image: $iso ($(stat -c %s "$iso") bytes), $count recorders, $rounds rounds, work folder $work"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

run_engine_verify() { "$bench" --image "$iso" --out "$work/out" --count $count --verify > /dev/null; }
run_engine_plain() { "$bench" --image "$iso" --out "$work/out" --count $count > /dev/null; }
run_engine_digest() { "$bench" --image "$iso" --out "$work/out" --count $count --digest > "$work/digest.txt"; }
run_dd_cmp() {
  local pids=() i
  for i in $(seq 1 $count); do
    dd if="$iso" of="$work/out/disc$i" bs=1M conv=fsync status=none & pids+=($!)
  done
  local rc=0 p; for p in "${pids[@]}"; do wait "$p" || rc=1; done
  pids=()
  for i in $(seq 1 $count); do
    cmp "$iso" "$work/out/disc$i" & pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || rc=1; done
  return $rc
}
export -f run_engine_verify run_engine_plain run_engine_digest run_dd_cmp
export iso work bench count

# One timed run: prints its wall seconds.
timed() {
  rm -rf "${work:?}/out"; mkdir -p "$work/out"; sync
  /usr/bin/time -f "%e" -o "$work/time.txt" bash -c "run_$1"
  cat "$work/time.txt"
}

median() { sort -n | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

# The digest the engine computed must be sha256sum's.
timed engine_digest > /dev/null
expected=$(sha256sum "$iso" | cut -d' ' -f1)
got=$(awk '/^image-sha256/ {print $2}' "$work/digest.txt")
[ "$got" = "$expected" ] || { echo "the engine's digest $got is not sha256sum's $expected" >&2; exit 1; }
echo "image digest = sha256sum: $got"

declare -A walls
ratios_verify=""
ratios_digest=""
for round in $(seq 1 "$rounds"); do
  for pair in "engine_verify dd_cmp" "engine_digest engine_plain"; do
    read -r a b <<< "$pair"
    if (( round % 2 )); then ta=$(timed "$a"); tb=$(timed "$b"); else tb=$(timed "$b"); ta=$(timed "$a"); fi
    walls[$a]+="$ta"$'\n'
    walls[$b]+="$tb"$'\n'
    r=$(ratio "$ta" "$tb")
    if [ "$a" = engine_verify ]; then ratios_verify+="$r"$'\n'; else ratios_digest+="$r"$'\n'; fi
    printf 'round %d  %-14s %6.2f s  %-14s %6.2f s  ratio %s\n' "$round" "$a" "$ta" "$b" "$tb" "$r"
  done
done

echo
echo "medians of $rounds rounds (wall seconds, whole processes):"
for m in engine_verify dd_cmp engine_digest engine_plain; do
  printf '  %-14s %6.2f s\n' "$m" "$(printf '%s' "${walls[$m]}" | awk 'NF' | median)"
done
echo "engine-verify / dd+cmp        median of pair ratios $(printf '%s' "$ratios_verify" | awk 'NF' | median)   (goal <= 1.10)"
echo "engine-digest / engine-plain  median of pair ratios $(printf '%s' "$ratios_digest" | awk 'NF' | median)   (goal <= 1.05)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
