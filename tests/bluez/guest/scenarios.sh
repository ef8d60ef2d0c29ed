#!/bin/bash
# Runs inside the guest: the real-stack scenarios, each with its own checks, against virtual
# controllers linked by btvirt (hci0: the application's adapter, hci1: the simulated device's).
# Prints one PASS or FAIL line per check; exits 0 when all passed, 1 when any failed, 99 when
# the controllers did not come up (see bt-setup.sh). $SCENARIOS picks scenarios by name
# (default: all).
cd /mnt/xchg || exit 99
export T0=$(date +%s.%N)
. guest/bt-setup.sh || exit 99
BIN=/mnt/xchg/bin
LOGS=/mnt/xchg/logs
FAILED=0
btmon -w "$LOGS/btmon.snoop" > /dev/null 2>&1 & BTMON_PID=$!
# Every GATT call on the bus: the central's to BlueZ and BlueZ's to the simulated device.
dbus-monitor --system "type='method_call',interface='org.bluez.GattCharacteristic1'" \
  "type='error'" > "$LOGS/dbus-gatt.log" 2>&1 & MONITOR_PID=$!

check() {  # check NAME COMMAND...: runs the command, prints PASS or FAIL NAME
  if "${@:2}"; then echo "PASS $1"; else echo "FAIL $1"; FAILED=1; fi
}
# wait_for FILE FROM_LINE PATTERN SECONDS [COUNT]: COUNT lines (default 1) after line FROM_LINE of
# FILE match the extended regular expression PATTERN within SECONDS.
wait_for() {
  local file=$1 from=$2 pattern=$3 end=$((SECONDS + $4)) count=${5:-1}
  while [ $SECONDS -lt $end ]; do
    [ "$(tail -n +"$((from + 1))" "$file" 2>/dev/null | grep -cE "$pattern")" -ge "$count" ] && return 0
    sleep 0.5
  done
  return 1
}
lines() { wc -l < "$1"; }
power() { busctl set-property org.bluez "/org/bluez/$1" org.bluez.Adapter1 Powered b "$2"; }

# start_sim NAME ADAPTER ARGS...: kx52xx-sim --bluez on ADAPTER, logging to $LOGS/NAME.log; waits
# until BlueZ serves it (its first output line).
start_sim() {
  local name=$1 adapter=$2; shift 2
  # Under TCG the emulated link carries a few notifications a second, not the device's 25: at
  # that rate BlueZ queues them without bound and every request waits behind the queue.
  "$BIN/kx52xx-sim" --bluez "$adapter" --readvertise 1000 --pressure-interval 200 "$@" > "$LOGS/$name.out" 2> "$LOGS/$name.log" &
  SIM_PID=$!
  for _ in $(seq 100); do [ -s "$LOGS/$name.out" ] && return 0; sleep 0.2; done
  return 1
}
stop_pid() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; }

# start_app NAME ARGS...: the application offscreen with a fresh data folder (licence already
# accepted), logging what it shows and Qt Bluetooth's own lines to $LOGS/NAME.log.
start_app() {
  local name=$1; shift
  local data=/tmp/$name-data
  rm -rf "$data"; mkdir -p "$data"
  printf '[License]\nShow=0\n' > "$data/Settings.cfg"
  QT_LOGGING_RULES="sealwise.shown.info=true;qt.bluetooth*=true" HOME=/tmp/$name-home \
    "$BIN/sealwise" -platform offscreen --data-dir "$data" "$@" > "$LOGS/$name.log" 2>&1 &
  APP_PID=$!
}

# The application on hci0 against a simulated KX5210 on hci1: scan, connect, the connection
# sequence, Device Information as GATT reads, pressure notifications on the dashboard, link loss
# back to the connection page and a new connection when the device returns.
scenario_app_kx5210() {
  local serial=SW21REAL10 log=$LOGS/app-kx5210.log from
  check "kx5210: simulator serves on hci1" start_sim sim-kx5210 hci1 --model KX5210 \
    --serial "$serial" --scenario breathing
  start_app app-kx5210 --connect "$HCI1_ADDR"
  check "kx5210: dashboard after scan and connect" wait_for "$log" 0 'page tabDashboard' 90
  check "kx5210: simulator saw the central" wait_for "$LOGS/sim-kx5210.log" 0 '^connected: ' 5
  check "kx5210: hardware revision read" wait_for "$log" 0 'device data 6 .' 120
  check "kx5210: firmware revision read" wait_for "$log" 0 'device data 5 [0-9]' 120
  check "kx5210: serial number read" wait_for "$log" 0 "device data 4 $serial\$" 120
  check "kx5210: pressure notifications reach the dashboard" \
    wait_for "$log" 0 '^sealwise.shown: pressure' 30 20
  from=$(lines "$log")
  power hci1 false
  check "kx5210: link loss back to the connection page" wait_for "$log" "$from" 'page tabConnecting' 60
  check "kx5210: simulator saw the link end" wait_for "$LOGS/sim-kx5210.log" 0 '^disconnected: ' 10
  from=$(lines "$log")
  power hci1 true
  check "kx5210: connected again when the device returns" \
    wait_for "$log" "$from" 'page tabWorking' 120
  check "kx5210: pressure again after reconnecting" \
    wait_for "$log" "$from" '^sealwise.shown: pressure' 30 20
  check "kx5210: application still running" kill -0 "$APP_PID"
  stop_pid "$APP_PID"; stop_pid "$SIM_PID"
}

# The application's own adapter is off and blocked (rfkill), so it cannot turn it on: the
# Bluetooth message comes once, and the window goes on running.
scenario_adapter_off() {
  local log=$LOGS/app-adapter-off.log kill_switch
  kill_switch=$(ls -d /sys/class/bluetooth/hci0/rfkill*/soft | head -1)
  power hci0 false
  echo 1 > "$kill_switch"
  start_app app-adapter-off
  check "adapter off: the Bluetooth message comes" wait_for "$log" 0 '^sealwise.shown: message ' 60
  sleep 20  # the message must not come again meanwhile
  check "adapter off: the message came once" \
    test "$(grep -c '^sealwise.shown: message ' "$log")" = 1
  check "adapter off: application still running" kill -0 "$APP_PID"
  stop_pid "$APP_PID"
  echo 0 > "$kill_switch"
  power hci0 true
}

# A benchmark, not a check (so not in the default list): bench_ble_round_trip and
# bench_ble_pressure_rate with --device measure over the simulated radio in this guest and then
# over the real stack (Qt Bluetooth on hci0, the simulated KX5210 on hci1), and print each figure
# of both beside the real / simulated ratio. At the 200 ms pressure interval the scenarios use,
# then at the device's own 40 ms (the emulated link may fall behind there: bounded waits, and a
# figure it could not give is noted, not failed). Output: logs/bench-MSms.txt.
bench_at() {  # bench_at INTERVAL_MS ROUNDS WAIT_S: true when both programs measured both sides
  local interval=$1 rounds=$2 wait=$3 out=$LOGS/bench-$1ms.txt status=0
  start_sim "sim-bench-${interval}ms" hci1 --model KX5210 --pressure-interval "$interval" || return 1
  : > "$out"
  "$BIN/bench_ble_round_trip" --device "$HCI1_ADDR" --pressure-interval "$interval" \
    --rounds "$rounds" --wait "$wait" >> "$out" 2> "$LOGS/bench-round-trip-${interval}ms.log" || status=1
  # The next program scans for the device: end the link the last one left behind, if any.
  busctl call org.bluez "/org/bluez/hci0/dev_${HCI1_ADDR//:/_}" org.bluez.Device1 Disconnect \
    > /dev/null 2>&1
  "$BIN/bench_ble_pressure_rate" --device "$HCI1_ADDR" --pressure-interval "$interval" \
    --seconds 20 --wait "$wait" >> "$out" 2> "$LOGS/bench-pressure-rate-${interval}ms.log" || status=1
  stop_pid "$SIM_PID"
  busctl call org.bluez "/org/bluez/hci0/dev_${HCI1_ADDR//:/_}" org.bluez.Device1 Disconnect \
    > /dev/null 2>&1
  sed "s/^/[${interval} ms] /" "$out"
  return $status
}
scenario_bench() {
  check "bench: measured at 200 ms on both sides" bench_at 200 20 120
  bench_at 40 10 60 || echo "NOTE bench: not every figure measured at 40 ms (see above)"
  step "bench ratios"
  grep -h 'real / simulated' "$LOGS"/bench-200ms.txt | sed 's/^/[200 ms] /'
  grep -h 'real / simulated' "$LOGS"/bench-40ms.txt | sed 's/^/[40 ms] /'
}

for s in ${SCENARIOS:-app_kx5210 adapter_off}; do
  step "scenario $s"
  "scenario_$s"
done
kill -INT "$BTMON_PID"; wait "$BTMON_PID"
stop_pid "$MONITOR_PID"
btmon -r "$LOGS/btmon.snoop" > "$LOGS/btmon.txt" 2>&1
step "end"
exit $FAILED
