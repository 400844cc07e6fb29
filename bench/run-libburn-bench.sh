#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Writes one ISO image (SIZE_MIB of payload) to eight pseudo-recorders at once through the engine
# (as the program feeds pseudo-recorders, and once more through the read-ahead buffer that optical
# drives get: "ahead"), side by side in one run with eight parallel cdrskin writes to the same kind of pseudo-drive and eight parallel
# "dd conv=fsync" copies (what the disk can do). Prints the median wall and CPU time of each and
# the engine's ratios to the others.
#
#   bench/run-libburn-bench.sh BUILD_DIR [ROUNDS] [SIZE_MIB] [WORK_DIR]
#
# BUILD_DIR must hold bench/libburn_write_bench (cmake --build BUILD_DIR --target
# libburn_write_bench; a Release or RelWithDebInfo build). Needs xorriso, cdrskin and GNU time.
# Run as root, cdrskin writes to pseudo-drives only when the file
# /root/cdrskin_permissions/allow_emulated_drives exists (its manual, section FILES); the script
# creates it for the run and removes it again if it was not there before.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [ROUNDS] [SIZE_MIB] [WORK_DIR]}
rounds=${2:-5}
size_mib=${3:-256}
work=${4:-$(mktemp -d "${TMPDIR:-/var/tmp}/quorvel-bench.XXXXXX")}
bench=$(realpath "$build/bench/libburn_write_bench")
# The engine runs every write in the recorder helper; in a build tree it is not beside the bench.
export QUORVEL_RECORDER
QUORVEL_RECORDER=$(realpath "$build/src/quorvel-recorder")
count=8

for tool in xorriso cdrskin dd /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "missing: $bench (build the libburn_write_bench target)" >&2; exit 1; }

mkdir -p "$work"
rm -f "$work/engine-lines.txt"
permission_dir=/root/cdrskin_permissions
permission_file=$permission_dir/allow_emulated_drives
created_permission=0
cleanup() {
  rm -rf "$work/engine" "$work/ahead" "$work/cdrskin" "$work/dd"
  if [ "$created_permission" = 1 ]; then rm -f "$permission_file"; rmdir "$permission_dir" 2> /dev/null || true; fi
}
trap cleanup EXIT
if [ "$(id -u)" = 0 ] && [ ! -e "$permission_file" ]; then
  mkdir -p "$permission_dir" && chmod 700 "$permission_dir" && touch "$permission_file"
  created_permission=1
fi

iso=$work/bench.iso
if [ ! -s "$iso" ]; then
  mkdir -p "$work/content"
  head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/content/payload.bin"
  xorriso -as mkisofs -quiet -o "$iso" "$work/content" 2> /dev/null
  rm -rf "$work/content"
fi
echo "image: $iso ($(stat -c %s "$iso") bytes), $count recorders, $rounds rounds, work folder $work"

targets() { local dir=$1; mkdir -p "$dir"; for i in $(seq 1 $count); do echo "$dir/disc$i"; done; }

run_engine() { "$bench" --image "$iso" --out "$work/engine" --count $count >> "$work/engine-lines.txt"; }
run_ahead() { "$bench" --image "$iso" --out "$work/ahead" --count $count --read-ahead > /dev/null; }
run_cdrskin() {
  local pids=()
  for t in $(targets "$work/cdrskin"); do
    cdrskin -tao --allow_emulated_drives dev=stdio:"$t" "$iso" > /dev/null 2>&1 & pids+=($!)
  done
  local rc=0; for p in "${pids[@]}"; do wait "$p" || rc=1; done; return $rc
}
run_dd() {
  local pids=()
  for t in $(targets "$work/dd"); do
    dd if="$iso" of="$t" bs=1M conv=fsync status=none & pids+=($!)
  done
  local rc=0; for p in "${pids[@]}"; do wait "$p" || rc=1; done; return $rc
}
export -f targets run_engine run_ahead run_cdrskin run_dd
export iso work bench count

verify() {
  local dir=$1
  for i in $(seq 1 $count); do
    cmp -n "$(stat -c %s "$iso")" "$iso" "$dir/disc$i" || { echo "$dir/disc$i differs from the image" >&2; exit 1; }
  done
}

methods=(engine ahead cdrskin dd)
declare -A results
for round in $(seq 1 "$rounds"); do
  # A different order each round, so that no method always runs first or last.
  order=("${methods[@]:round%4}" "${methods[@]:0:round%4}")
  for m in "${order[@]}"; do
    rm -rf "${work:?}/$m"; mkdir -p "$work/$m"; sync
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" bash -c "run_$m"
    read -r wall user sys < "$work/time.txt"
    cpu_s=$(awk -v a="$user" -v b="$sys" 'BEGIN {printf "%.2f", a + b}')
    results[$m]+="$wall $cpu_s"$'\n'
    if [ "$round" = 1 ]; then verify "$work/$m"; fi
    rm -rf "${work:?}/$m"
    printf 'round %d %-8s wall %6.2f s  cpu %6.2f s\n' "$round" "$m" "$wall" "$cpu_s"
  done
done

median() { sort -n | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
declare -A wall cpu
echo
echo "medians of $rounds rounds ($count recorders, $(stat -c %s "$iso") bytes each):"
for m in "${methods[@]}"; do
  wall[$m]=$(printf '%s' "${results[$m]}" | awk 'NF {print $1}' | median)
  cpu[$m]=$(printf '%s' "${results[$m]}" | awk 'NF {print $2}' | median)
  printf '  %-8s wall %6.2f s  cpu %6.2f s\n' "$m" "${wall[$m]}" "${cpu[$m]}"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo
echo "engine / dd       wall $(ratio "${wall[engine]}" "${wall[dd]}")   (goal <= 1.10)"
echo "engine / cdrskin  wall $(ratio "${wall[engine]}" "${wall[cdrskin]}")   (goal <= 0.75)"
echo "engine / cdrskin  cpu  $(ratio "${cpu[engine]}" "${cpu[cdrskin]}")   (goal <= 0.50)"
startup=$(awk '{for (i = 1; i < NF; ++i) if ($i == "first-status-ms") print $(i + 1)}' "$work/engine-lines.txt" | median)
echo "engine: median time from a write's start to its first status (helper start-up included): $startup ms"
echo "ahead  / engine   wall $(ratio "${wall[ahead]}" "${wall[engine]}")   cpu $(ratio "${cpu[ahead]}" "${cpu[engine]}")   (read-ahead source of optical drives)"
