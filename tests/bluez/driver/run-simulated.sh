#!/bin/bash
# run-simulated.sh DRIVER SIMULATOR RUN [OPTION...]: the driver's RUN (with the driver's OPTIONs) against kx52xx-sim over the simulated
# radio, so a run that no longer fits the window fails here before it fails in the guest.
set -u
dir=$(mktemp -d)
address=00:AA:01:01:00:01
"$2" --ble "$dir/air" --address "$address" > "$dir/sim.out" 2> "$dir/sim.log" &
sim=$!
trap 'kill "$sim" 2> /dev/null; wait "$sim" 2> /dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 200); do [ -s "$dir/sim.out" ] && break; sleep 0.1; done
[ -s "$dir/sim.out" ] || { echo "the simulator did not start" >&2; cat "$dir/sim.log" >&2; exit 1; }
mkdir "$dir/data"
printf '[License]\nShow=0\n' > "$dir/data/Settings.cfg"
QT_QPA_PLATFORM=offscreen "$1" --data-dir "$dir/data" --connect "$address" --ble-sim "$dir/air" "${@:4}" "$3"
