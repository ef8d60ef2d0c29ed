#!/bin/bash
# Runs inside the guest: the real-stack scenarios, each with its own checks, against virtual
# controllers linked by btvirt (hci0: the application's adapter, hci1: the simulated device's,
# hci2: its bootloader's).
# Prints one PASS or FAIL line per check; exits 0 when all passed, 1 when any failed, 99 when
# the controllers did not come up (see bt-setup.sh). $SCENARIOS picks scenarios by name
# (default: all).
cd /mnt/xchg || exit 99
export T0=$(date +%s.%N)
export CONTROLLERS=${CONTROLLERS:-3}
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
# poll SECONDS COMMAND...: COMMAND succeeds within SECONDS.
poll() {
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.5; done
}
power() { busctl set-property org.bluez "/org/bluez/$1" org.bluez.Adapter1 Powered b "$2"; }

# start_sim NAME ARGS...: kx52xx-sim ARGS (--bluez ADAPTER, or --hci ADAPTER for the device's own
# address), logging to $LOGS/NAME.log; waits until it serves (its first output line).
start_sim() {
  local name=$1; shift
  # Under TCG the emulated link carries a few notifications a second, not the device's 25: at
  # that rate BlueZ queues them without bound and every request waits behind the queue.
  "$BIN/kx52xx-sim" --readvertise 1000 --pressure-interval 200 "$@" > "$LOGS/$name.out" 2> "$LOGS/$name.log" &
  SIM_PID=$!
  for _ in $(seq 100); do [ -s "$LOGS/$name.out" ] && return 0; sleep 0.2; done
  return 1
}
stop_pid() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; }

# What the simulated device notified (its log names every value it sends): notified LOG UUID
# PREFIX prints the hex of each value of characteristic UUID (a prefix of it does) that begins
# with the hex PREFIX.
notified() {
  sed -n "s/^kx52xx.sim.bluez: Notify $2[-0-9A-F]* \($3[0-9a-f]*\)\$/\1/p" "$1"
}
ALERTS_UUID=06FF9E21 COMMAND_UUID=06FF9E31
# device_time HEX: the device's time (seconds since 2019-01-01, 8 hex digits) as the window
# shows a time.
device_time() { date -u -d "@$((0x$1 + 1546300800))" '+%Y-%m-%d %H:%M:%S'; }
# hundredths HEX: an unsigned 32-bit value in hundredths (8 hex digits) with two decimals.
hundredths() { awk -v v="$((0x$1))" 'BEGIN { printf "%.2f", v / 100 }'; }
# shown_value LOG PATTERN: the first shown line matching PATTERN, without its category.
shown_value() { grep -m1 -E "^sealwise.shown: $2" "$1" | sed 's/^sealwise.shown: //'; }

# The seal check's result the window shows carries the device's own time from the event.
seal_check_at_device_time() {
  local log=$1 sim_log=$2 shown at
  shown=$(shown_value "$log" 'seal check passed ') || return 1
  at=${shown#seal check passed }
  for hex in $(notified "$sim_log" "$ALERTS_UUID" 12); do
    [ "$(device_time "${hex:2:8}")" = "$at" ] && return 0
  done
  echo "  shown: $shown; device's results: $(notified "$sim_log" "$ALERTS_UUID" 12)"
  return 1
}

# The first alert the window shows has the kind and the values the device notified.
alert_has_device_values() {
  local log=$1 sim_log=$2 shown code kind
  shown=$(shown_value "$log" 'alert ') || return 1
  code=$(echo "$shown" | awk '{ print $2 }')
  kind=$(printf '%02x' "$code")
  for hex in $(notified "$sim_log" "$ALERTS_UUID" "$kind"); do
    echo "$shown" | grep -qE " measured $(hundredths "${hex:2:8}") reference $(hundredths "${hex:10:8}") at " &&
      return 0
  done
  echo "  shown: $shown; device's alerts of kind $code: $(notified "$sim_log" "$ALERTS_UUID" "$kind")"
  return 1
}

# The device time the window shows is the one the device answered (frame code 20).
device_time_is_devices() {
  local log=$1 sim_log=$2 shown
  shown=$(shown_value "$log" 'device time ') || return 1
  for hex in $(notified "$sim_log" "$COMMAND_UUID" aa14); do
    [ "device time $(device_time "${hex:8:8}")" = "$shown" ] && return 0
  done
  echo "  shown: $shown; device's answers: $(notified "$sim_log" "$COMMAND_UUID" aa14)"
  return 1
}

# The connection sequence begins with the command channel's subscription, then the alerts'.
subscriptions_first() {
  [ "$(grep -E '^kx52xx.sim.bluez: (StartNotify|ReadValue|WriteValue) ' "$1" | head -2 |
       awk '{ printf "%s %s ", $2, substr($3, 1, 8) }')" = \
    "StartNotify $COMMAND_UUID StartNotify $ALERTS_UUID " ]
}

# No history record after the 16 that a Bluetooth LE connection reads.
history_stops_at() {
  sleep 10  # a seventeenth record would have come meanwhile
  ! grep -qE '^sealwise.shown: history records (1[7-9]|[2-9][0-9])$' "$1"
}

# Waits are generous: under TCG on a loaded build machine a connection with its whole sequence
# can take minutes (a check fails on what never comes, not on what comes late).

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
# sequence, Device Information as GATT reads, pressure notifications on the dashboard, the 16
# newest of 20 history records, a seal check's result at the device's time, link loss back to the
# connection page and a new connection when the device returns.
scenario_app_kx5210() {
  local serial=SW21REAL10 log=$LOGS/app-kx5210.log sim_log=$LOGS/sim-kx5210.log from
  check "kx5210: simulator serves on hci1" start_sim sim-kx5210 --bluez hci1 --model KX5210 \
    --serial "$serial" --scenario sealcheck-pass --history 20
  start_app app-kx5210 --connect "$HCI1_ADDR"
  check "kx5210: dashboard after scan and connect" wait_for "$log" 0 'page tabDashboard' 300
  check "kx5210: simulator saw the central" wait_for "$sim_log" 0 '^connected: ' 30
  check "kx5210: hardware revision read" wait_for "$log" 0 'device data 6 .' 120
  check "kx5210: firmware revision read" wait_for "$log" 0 'device data 5 [0-9]' 120
  check "kx5210: serial number read" wait_for "$log" 0 "device data 4 $serial\$" 120
  check "kx5210: command channel and alerts subscribed first" subscriptions_first "$sim_log"
  check "kx5210: device clock set" \
    wait_for "$sim_log" 0 "^kx52xx.sim.bluez: WriteValue $COMMAND_UUID[-0-9A-F]* aaf10008" 120
  check "kx5210: connection sequence to its last request" \
    wait_for "$sim_log" 0 "^kx52xx.sim.bluez: WriteValue $COMMAND_UUID[-0-9A-F]* aafb0004\$" 240
  check "kx5210: pressure notifications reach the dashboard" \
    wait_for "$log" 0 '^sealwise.shown: pressure' 90 20
  check "kx5210: 16 history records read" wait_for "$log" 0 '^sealwise.shown: history records 16$' 240
  check "kx5210: no more history records than 16" history_stops_at "$log"
  check "kx5210: seal check started" wait_for "$log" 0 '^sealwise.shown: seal check started ' 120
  check "kx5210: seal check result shown" wait_for "$log" 0 '^sealwise.shown: seal check passed ' 120
  check "kx5210: seal check at the device's time" seal_check_at_device_time "$log" "$sim_log"
  from=$(lines "$log")
  power hci1 false
  check "kx5210: link loss back to the connection page" wait_for "$log" "$from" 'page tabConnecting' 120
  check "kx5210: simulator saw the link end" wait_for "$sim_log" 0 '^disconnected: ' 10
  from=$(lines "$log")
  power hci1 true
  check "kx5210: connected again when the device returns" \
    wait_for "$log" "$from" 'page tabWorking' 300
  check "kx5210: pressure again after reconnecting" \
    wait_for "$log" "$from" '^sealwise.shown: pressure' 90 20
  check "kx5210: application still running" kill -0 "$APP_PID"
  stop_pid "$APP_PID"; stop_pid "$SIM_PID"
}

# The application against a simulated KX5220 playing its hazard alerts: the device's clock and
# an alert with the device's kind and values on the alert page.
scenario_app_kx5220() {
  local serial=SW21REAL20 log=$LOGS/app-kx5220.log sim_log=$LOGS/sim-kx5220.log
  check "kx5220: simulator serves on hci1" start_sim sim-kx5220 --bluez hci1 --model KX5220 \
    --serial "$serial" --scenario alerts
  start_app app-kx5220 --connect "$HCI1_ADDR"
  check "kx5220: dashboard after scan and connect" wait_for "$log" 0 'page tabDashboard' 300
  check "kx5220: device name read" wait_for "$log" 0 'device data 2 KX5220' 120
  check "kx5220: serial number read" wait_for "$log" 0 "device data 4 $serial\$" 120
  check "kx5220: device time shown" wait_for "$log" 0 '^sealwise.shown: device time ' 180
  check "kx5220: device time is the device's" device_time_is_devices "$log" "$sim_log"
  check "kx5220: alert page entered" wait_for "$log" 0 'page tabAlert$' 180
  check "kx5220: alert shown" wait_for "$log" 0 '^sealwise.shown: alert ' 90
  check "kx5220: alert with the device's kind and values" alert_has_device_values "$log" "$sim_log"
  check "kx5220: application still running" kill -0 "$APP_PID"
  stop_pid "$APP_PID"; stop_pid "$SIM_PID"
}

# The window driver types a new activation threshold on the device settings page of a KX5210,
# then asks the device for it: the write reached the device and the device keeps the value.
scenario_app_settings() {
  local log=$LOGS/app-settings.log sim_log=$LOGS/sim-settings.log data=/tmp/app-settings-data
  check "settings: simulator serves on hci1" start_sim sim-settings --bluez hci1 --model KX5210
  rm -rf "$data"; mkdir -p "$data"
  printf '[License]\nShow=0\n' > "$data/Settings.cfg"
  QT_LOGGING_RULES="sealwise.shown.info=true;qt.bluetooth*=true" HOME=/tmp/app-settings-home \
    timeout 600 "$BIN/sealwise-bluez-driver" -platform offscreen --data-dir "$data" \
    --connect "$HCI1_ADDR" settings > "$log" 2>&1 &
  local driver=$!
  check "settings: the device's threshold shown" \
    wait_for "$log" 0 '^sealwise.driver: threshold shown 35.00$' 300
  check "settings: the new threshold typed" \
    wait_for "$log" 0 '^sealwise.driver: threshold shown 20.00$' 60
  check "settings: the write reached the device" \
    wait_for "$sim_log" 0 "^kx52xx.sim.bluez: WriteValue $COMMAND_UUID[-0-9A-F]* aafe000607d0\$" 120
  check "settings: the device answers the new threshold" \
    wait_for "$log" 0 '^sealwise.driver: device threshold 20.00$' 180
  check "settings: the answer came from the device" \
    test -n "$(notified "$sim_log" "$COMMAND_UUID" aafc000607d0)"
  wait "$driver"
  check "settings: the driver's run passed" test $? = 0
  stop_pid "$SIM_PID"
}

# run_dfu NAME ARGS...: sealwise-dfu ARGS on hci0 (bounded), logging to $LOGS/NAME.log; its
# status in DFU_RC.
run_dfu() {
  local name=$1; shift
  QT_LOGGING_RULES="qt.bluetooth*=true" timeout 900 "$BIN/sealwise-dfu" "$@" \
    > "$LOGS/$name.log" 2>&1
  DFU_RC=$?
  step "$name: sealwise-dfu exit status $DFU_RC"
}
# The bootloader's control-point requests in a simulator's log, by their first bytes (hex:
# 0101 creates the command object, 0102 a data object).
requests() {
  grep -cE "^kx52xx.sim.bluez: WriteValue 8EC90001-F315-4F60-9FB8-838830DAEA50 $2" "$1"
}

# make_package REVISION BYTES: a firmware release package written by the simulator's package
# writer to /tmp; PACKAGE is its path, DIGEST its image's SHA-256 and size.
make_package() {
  PACKAGE=/tmp/kx5210_$1.zip
  DIGEST=$("$BIN/kx52xx-sim" --write-package "$PACKAGE" --package-revision "$1" \
    --package-size "$2")
}

# sealwise-dfu on hci0 writes a package into the bootloader on hci2 (named by hci2's address:
# sealwise-dfu does not derive it from the device's); the bootloader activates the exact image
# and the device comes back in normal mode on hci1 with the new revision.
scenario_sealwise_dfu() {
  local sim=$LOGS/sim-dfu.log
  check "dfu: package written" make_package 2.6 9000
  check "dfu: bootloader serves on hci2" start_sim sim-dfu --bluez hci1 --bootloader-adapter hci2 \
    --bootloader --address "$HCI1_ADDR"
  run_dfu dfu-good --address "$HCI2_ADDR" "$PACKAGE"
  check "dfu: sealwise-dfu reports success" test "$DFU_RC" = 0
  check "dfu: the bootloader activated the exact image" wait_for "$sim" 0 "^image: $DIGEST\$" 30
  check "dfu: back in normal mode with the new revision" wait_for "$sim" 0 '^normal mode: 2.6$' 30
  check "dfu: the device advertises again on hci1" wait_for "$LOGS/sim-dfu.out" 0 '^hci1 ' 60
  stop_pid "$SIM_PID"
}

# links_ended LOG ADDRESS: every central the simulator saw has gone, and hci0 no longer holds a
# link to ADDRESS (a run started before that would find the ending link still up).
links_ended() {
  [ "$(grep -c '^connected: ' "$1")" = "$(grep -c '^disconnected: ' "$1")" ] &&
    ! busctl get-property org.bluez "/org/bluez/hci0/dev_${2//:/_}" org.bluez.Device1 Connected \
      2> /dev/null | grep -q true
}

# The link is lost at 40 % of the image; a second run resumes: the command object is created
# once over both runs and at most one data object is sent again.
scenario_sealwise_dfu_resume() {
  local sim=$LOGS/sim-dfu-resume.log objects=3  # 9000 bytes in objects of 4096
  check "resume: package written" make_package 2.6 9000
  check "resume: bootloader serves on hci2" start_sim sim-dfu-resume --bluez hci1 \
    --bootloader-adapter hci2 --bootloader --address "$HCI1_ADDR" --dfu-fault link-loss-at=40
  run_dfu dfu-cut --address "$HCI2_ADDR" "$PACKAGE"
  check "resume: the first run fails with the link" test "$DFU_RC" != 0
  check "resume: the bootloader saw the link end" poll 30 links_ended "$sim" "$HCI2_ADDR"
  check "resume: no image activated by the cut run" test "$(grep -c '^image: ' "$sim")" = 0
  run_dfu dfu-resumed --address "$HCI2_ADDR" "$PACKAGE"
  check "resume: the second run reports success" test "$DFU_RC" = 0
  check "resume: the bootloader activated the exact image" wait_for "$sim" 0 "^image: $DIGEST\$" 30
  check "resume: back in normal mode with the new revision" \
    wait_for "$sim" 0 '^normal mode: 2.6$' 30
  check "resume: the command object was created once" test "$(requests "$sim" 0101)" = 1
  check "resume: at most one data object sent again ($(requests "$sim" 0102) created)" \
    test "$(requests "$sim" 0102)" -le $((objects + 1))
  stop_pid "$SIM_PID"
}

# bootloader_address ADDRESS: where a device's bootloader advertises, its address plus one (the
# last byte wraps without carry).
bootloader_address() { printf '%s:%02X' "${1%:*}" $(((0x${1##*:} + 1) % 256)); }

# The firmware page's whole flow in the window (the driver presses its controls) against a
# loopback release server in the driver. Real devices have random static addresses and their
# bootloaders advertise under the address plus one; BlueZ serves GATT only under an adapter's own
# public address, and forgets a connected device whose random address is not static (an address
# plus one of a public one), so here the simulator drives hci1 and hci2 itself (`--hci`, taken
# from BlueZ) under the device's static address and the bootloader's. The KX5210 is asked for its
# update mode, restarts into its bootloader, the window writes the release into it, and the device
# comes back with the new revision, which the window connects to again.
scenario_app_firmware() {
  local log=$LOGS/app-firmware.log sim_log=$LOGS/sim-firmware.log data=/tmp/app-firmware-data
  local device=D4:52:10:5E:A1:01 bootloader
  bootloader=$(bootloader_address "$device")
  power hci1 false; power hci2 false
  check "firmware: simulator serves on hci1 at $device" start_sim sim-firmware --hci hci1 \
    --bootloader-hci hci2 --model KX5210 --address "$device"
  rm -rf "$data"; mkdir -p "$data"
  printf '[License]\nShow=0\n' > "$data/Settings.cfg"
  QT_LOGGING_RULES="sealwise.shown.info=true;qt.bluetooth*=true" HOME=/tmp/app-firmware-home \
    timeout 1500 "$BIN/sealwise-bluez-driver" -platform offscreen --data-dir "$data" \
    --connect "$device" --releases KX5210 firmware > "$log" 2>&1 &
  local driver=$!
  check "firmware: the device's revision shown" \
    wait_for "$log" 0 '^sealwise.driver: firmware shown 2.4.1$' 300
  check "firmware: the next release offered" wait_for "$log" 0 '^sealwise.driver: offered 2.5$' 120
  check "firmware: the device restarts into its bootloader at $bootloader" \
    wait_for "$sim_log" 0 "^bootloader: $bootloader\$" 180
  check "firmware: the bootloader advertises on hci2" \
    wait_for "$LOGS/sim-firmware.out" 0 '^hci2 Dfu_KX5xxx$' 60
  check "firmware: the window reached the bootloader" \
    wait_for "$sim_log" 0 "^kx52xx.sim.hci: WriteValue 8EC90001-F315-4F60-9FB8-838830DAEA50 " 300
  check "firmware: the bootloader took the image" wait_for "$sim_log" 0 '^image: ' 900
  check "firmware: back in normal mode with the new revision" \
    wait_for "$sim_log" 0 '^normal mode: 2.5$' 60
  check "firmware: the window says the update succeeded" \
    wait_for "$log" 0 '^sealwise.driver: message Firmware updated successfully.$' 120
  check "firmware: connected again, the new revision shown" \
    wait_for "$log" 0 '^sealwise.driver: firmware shown 2.5$' 300
  wait "$driver"
  check "firmware: the driver's run passed" test $? = 0
  stop_pid "$SIM_PID"
  # The controllers are BlueZ's again once the simulator let go of them.
  for a in hci1 hci2; do
    for _ in $(seq 50); do power "$a" true 2> /dev/null && break; sleep 0.2; done
  done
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
  start_sim "sim-bench-${interval}ms" --bluez hci1 --model KX5210 --pressure-interval "$interval" || return 1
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

for s in ${SCENARIOS:-app_kx5210 app_kx5220 app_settings adapter_off sealwise_dfu sealwise_dfu_resume app_firmware}; do
  step "scenario $s"
  "scenario_$s"
done
kill -INT "$BTMON_PID"; wait "$BTMON_PID"
stop_pid "$MONITOR_PID"
btmon -r "$LOGS/btmon.snoop" > "$LOGS/btmon.txt" 2>&1
step "end"
exit $FAILED
