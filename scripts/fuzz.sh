#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang into build-fuzz/ and runs each for the given
# number of seconds (default 60) on build-fuzz/corpus/<target>, which starts as a copy of the
# seeds in fuzz/corpus/<target> and keeps what earlier runs found. Exits non-zero when any
# target finds a crash, a leak, undefined behaviour, a broken property, a slow input or runs out
# of memory; the input that did it is kept in build-fuzz/findings/<target>/ and the run's output
# in build-fuzz/findings/<target>.log.
#
#   scripts/fuzz.sh [seconds-per-target] [target...]     e.g. scripts/fuzz.sh 600 fuzz_bmp
#
# A finding is replayed by running the target on the file: build-fuzz/fuzz/fuzz_bmp FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
# The targets and their longest inputs, from the one list that the build reads too.
declare -A max_lens
all_targets=()
while read -r name _ _ max_len _; do
  case $name in '' | '#'*) continue ;; esac
  all_targets+=("$name")
  max_lens[$name]=$max_len
done <fuzz/targets.txt
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  if [ -z "${max_lens[$target]:-}" ]; then
    echo "fuzz.sh: $target is not listed in fuzz/targets.txt" >&2
    exit 2
  fi
done

# scripts/setup.sh installs the compiler and its fuzzer and sanitizer runtimes.
for p in clang libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    echo "fuzz.sh: package $p is missing; run scripts/setup.sh first" >&2
    exit 1
  fi
done

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DBLENDRA_FUZZ=ON -DBLENDRA_GUI=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

# Scratch folders of the targets; one that crashed leaves its folder here.
export TMPDIR=$PWD/$build/tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1"

failed=()
for target in "${targets[@]}"; do
  max_len=${max_lens[$target]}
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  mkdir -p "$corpus" "$findings"
  cp fuzz/corpus/"$target"/* "$corpus"/
  log=$build/findings/$target.log
  echo "== $target: ${seconds}s"
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" \
    >"$log" 2>&1; then
    grep -E "^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|new_units_added)" "$log" ||
      true
  else
    tail -n 60 "$log"
    echo "== $target: FINDING (input in $findings/, output in $log)"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: no findings in ${targets[*]}"
