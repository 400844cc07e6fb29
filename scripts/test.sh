#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds Quorvel and runs every test: the plain build, then AddressSanitizer + UndefinedBehavior-
# Sanitizer, then ThreadSanitizer. Pass "plain", "asan" or "tsan" to run only those builds.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
modes=("$@")
((${#modes[@]})) || modes=(plain asan tsan)
for mode in "${modes[@]}"; do
  case "$mode" in
    plain | asan | tsan) ;;
    *) echo "unknown build: $mode (plain, asan or tsan)" >&2; exit 2 ;;
  esac
done

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Qt and libburn are not instrumented: what they do inside themselves is not ours to judge.
# Tests start xorriso (fork, then exec at once) from a process that already has threads.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0"

# One build's tests run while the next build compiles: the tests mostly wait (on timers, helper
# processes, the virtual recorders' set speeds), the compiler mostly computes. The compiler runs at
# a lower priority, so that a test gets a processor as soon as it has work and its timing is what it
# would be alone. The tests' output is printed once they end, each build's in its turn.
elapsed() { printf '%d:%02d' $((SECONDS / 60)) $((SECONDS % 60)); }
tests_pid=
tests_dir=
finish_tests() {
  [[ -n $tests_pid ]] || return 0
  local status=0
  wait "$tests_pid" || status=$?
  echo "=== tests of $tests_dir, ended by $(elapsed) ==="
  cat "$tests_dir/ctest.log"
  tests_pid=
  return "$status"
}
# A build that fails to compile still shows the tests that ran beside it.
trap 'finish_tests || true' EXIT

for mode in "${modes[@]}"; do
  flags=()
  compiler=${CXX:-c++}
  # The AddressSanitizer build is compiled by clang, in little more than half the time GCC takes
  # (its precompiled headers load lazily, a fifth of GCC's size): the two compilers check the
  # code, and the package is still built by GCC, as Debian builds it. ThreadSanitizer stays on
  # GCC: clang 14's runtime stops with an internal error when Qt starts a process.
  if [[ $mode == asan ]]; then
    compiler=clang++
    flags=(-DQUORVEL_ASAN=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  fi
  [[ $mode == tsan ]] && flags=(-DQUORVEL_TSAN=ON)
  # Line tables are all the debug information a test build needs (file and line in a sanitizer's
  # or a crash's stack): full debug information made compiling and linking a third slower. The
  # sanitizer builds are optimised as their documentation advises (-O1).
  optimise=-O2
  [[ $mode == plain ]] || optimise=-O1
  dir="build-test-$mode"
  # A folder made with another compiler starts afresh: CMake would throw its cache away and,
  # with it, this run's options (a sanitizer build would quietly be built without its sanitizer).
  if [[ -f $dir/CMakeCache.txt ]] &&
    [[ $(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt") != "$(command -v "$compiler")" ]]; then
    rm -rf "$dir"
  fi
  echo "=== $mode build, from $(elapsed) ==="
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimise -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimise -g1 -DNDEBUG" >/dev/null
  nice -n 10 cmake --build "$dir" -j"$jobs"
  finish_tests
  # Most tests wait far more than they compute, so twice as many run at once as there are
  # processors.
  (cd "$dir" && exec ctest --output-on-failure -j$((2 * jobs))) >"$dir/ctest.log" 2>&1 &
  tests_pid=$!
  tests_dir=$dir
done
trap - EXIT
finish_tests
echo "=== every build and test passed, in $(elapsed) ==="
