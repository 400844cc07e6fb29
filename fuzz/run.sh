#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the fuzz targets with clang (libFuzzer) and runs each for a bounded time on its seed
# corpus (fuzz/corpus/<target>). A crash or a broken check fails the run; the input that did it
# is left in build-fuzz/crashes/ and belongs in fuzz/regressions/<target>/, where the regular
# test test_fuzz_inputs runs it from then on.
#   FUZZ_SECONDS  time per target (60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}

# Debian 12: clang-14 with its libFuzzer runtime.
if ! command -v clang++ >/dev/null || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_ini fuzz_settings fuzz_sim

mkdir -p "$build/crashes"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in ini settings sim; do
  dict=fuzz/ini.dict
  [[ $target == sim ]] && dict=fuzz/sim.dict
  # New inputs go to a scratch folder; the seeds in the repository stay as they are.
  work="$build/corpus-$target"
  mkdir -p "$work"
  echo "=== fuzz_$target for ${seconds}s ==="
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -dict="$dict" -artifact_prefix="$build/crashes/$target-" -print_final_stats=1 \
    "$work" "fuzz/corpus/$target" "fuzz/regressions/$target"
done
echo "fuzzing found nothing"
