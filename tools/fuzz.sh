#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, address and undefined-behaviour sanitizers) in their
# own build folder and runs one target, or all of them one after the other.
#   tools/fuzz.sh [TARGET] [SECONDS]     TARGET: a name from fuzz/*.cpp, or "all" (the default)
# Each run starts from a copy of the target's seed corpus (fuzz/corpus/TARGET), so runs never grow
# the checked-in corpus. A finding stops the script with a non-zero exit; its input is kept in
# $SEALWISE_FUZZ_BUILD_DIR/findings/TARGET. FUZZ_OPTIONS adds libFuzzer options (e.g. -runs=N).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-all}
seconds=${2:-20}
build=${SEALWISE_FUZZ_BUILD_DIR:-$root/build-fuzz}

targets=()
for source in "$root"/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
if [[ $target != all ]]; then
  if [[ ! -f $root/fuzz/$target.cpp ]]; then
    echo "fuzz.sh: no target '$target'; targets: ${targets[*]}" >&2
    exit 2
  fi
  targets=("$target")
fi

# Light optimisation and line tables only: quick to build, fast enough to fuzz, and findings
# still come with file and line.
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DSEALWISE_FUZZ=ON >/dev/null
build_targets=()
for name in "${targets[@]}"; do build_targets+=("fuzz_$name"); done
cmake --build "$build" -j2 --target "${build_targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
for name in "${targets[@]}"; do
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  cp -r "$root/fuzz/corpus/$name/." "$scratch/"
  findings="$build/findings/$name"
  mkdir -p "$findings"
  echo "=== fuzz_$name for ${seconds} s"
  # shellcheck disable=SC2086  # FUZZ_OPTIONS holds several options
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$findings/" ${FUZZ_OPTIONS:-} "$scratch"; then
    echo "fuzz.sh: fuzz_$name found a problem; its input is in $findings" >&2
    exit 1
  fi
  rm -rf "$scratch"
  trap - EXIT
done
