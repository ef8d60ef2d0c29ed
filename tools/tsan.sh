#!/usr/bin/env bash
# Builds the suites whose code runs threads (the links' send and receive queues, the serial
# ports, the cloud sender, the user list's save worker and the archive) under ThreadSanitizer in
# their own build folder, and runs them. Exit status non-zero when a suite fails or a race is
# reported.   tools/tsan.sh [GTEST_FILTER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SEALWISE_TSAN_BUILD_DIR:-$root/build-tsan}
filter=${1:-*}
suites=(links device cloud store usb)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSEALWISE_SANITIZE=thread -DSEALWISE_BUILD_BENCH=OFF >/dev/null
build_targets=(kx52xx-sim)
for suite in "${suites[@]}"; do build_targets+=("tests_$suite"); done
cmake --build "$build" -j2 --target "${build_targets[@]}"

export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS=${TSAN_OPTIONS:-"halt_on_error=0 second_deadlock_stack=1"}
# Left out: the tests that start a child process through QProcess (the archive's writer killed
# or filling the disk, the USB end-to-end tests against kx52xx-sim). Qt starts children with
# clone(CLONE_VM|CLONE_VFORK), so until its exec the child runs ThreadSanitizer's interceptors
# inside the parent's memory and spoils its record of the parent's mutexes; from then on every
# access made under a lock can be reported as a race. tests_store shows it: no report without
# these tests, dozens on the archive's mutex-guarded queue after them. They run in the plain and
# the AddressSanitizer suites.
declare -A started_children=(
  [store]="ArchiveTest.AWriterKilledWhileWritingLosesNoStoredRecord:ArchiveTest.AFullDiskLosesNoEarlierRecord"
  [usb]="*UsbEndToEnd*"
)
failed=()
for suite in "${suites[@]}"; do
  echo "=== tests_$suite under ThreadSanitizer"
  suite_filter="$filter"
  [[ -n ${started_children[$suite]:-} ]] && suite_filter="$filter-${started_children[$suite]}"
  if ! "$build/tests/$suite/tests_$suite" --gtest_filter="$suite_filter"; then
    failed+=("tests_$suite")
  fi
done
if ((${#failed[@]})); then
  echo "tsan.sh: failed or raced: ${failed[*]}" >&2
  exit 1
fi
echo "tsan.sh: every threaded suite passed without a race report"
