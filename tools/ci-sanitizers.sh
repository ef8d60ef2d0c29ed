#!/usr/bin/env bash
# The sanitizer stage: the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (its own build folder, no benchmarks) and every fuzz target for 20 seconds from its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
SEALWISE_BUILD_DIR="$PWD/build-asan" bash tools/test.sh \
  -DSEALWISE_SANITIZE=address,undefined -DSEALWISE_BUILD_BENCH=OFF
bash tools/fuzz.sh all 20
