#!/usr/bin/env bash
# Runs the Bluetooth LE scenarios on a real BlueZ stack: a QEMU guest (Debian 12, BlueZ 5.66)
# whose virtual controllers are linked by btvirt, the host-built sealwise, sealwise-dfu and
# kx52xx-sim running inside it.
#
#   tools/test-real-ble.sh [BUILD_DIR]      (default: build; SCENARIOS="..." picks scenarios)
#
# Needs root, the Debian archive and about 4 GB in /var/tmp: the guest image is built there the
# first time (about 5 minutes) and reused afterwards. Each run boots the image read-only.
# Exit status: 0 all scenarios passed, 1 a scenario failed, 2 the guest or its controllers did
# not come up twice in a row (an infrastructure failure is retried once). Logs: the folder
# printed at the end.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd) || { echo "no build folder" >&2; exit 2; }
harness=$root/tests/bluez
for b in app/sealwise sim/kx52xx-sim tests/bluez/driver/sealwise-bluez-driver; do
  [ -x "$build/$b" ] || { echo "missing $build/$b: build it first" >&2; exit 2; }
done
"$harness/build-image.sh" || { echo "the guest image could not be built" >&2; exit 2; }

results=$(mktemp -d /tmp/sealwise-real-ble.XXXXXX)
for attempt in 1 2; do
  out=$results/boot$attempt
  mkdir -p "$out"
  printf 'SCENARIOS=%q\n' "${SCENARIOS:-}" > "$out/scenarios.env"
  { echo '#!/bin/bash'; echo '. /mnt/xchg/scenarios.env; export SCENARIOS'
    echo 'exec bash /mnt/xchg/guest/scenarios.sh'; } > "$out/job.sh.in"
  BIN_DIR=$build "$harness/run-vm.sh" --out "$out" --script "$out/job.sh.in"
  rc=$?
  case $rc in
    0) echo "real-stack scenarios passed (logs: $out)"; exit 0 ;;
    99|125) echo "infrastructure failure (rc $rc) in boot $attempt (logs: $out)" >&2 ;;
    *) echo "real-stack scenarios FAILED (rc $rc, logs: $out)" >&2; exit 1 ;;
  esac
done
exit 2
