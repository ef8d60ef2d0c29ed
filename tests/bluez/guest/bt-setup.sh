#!/bin/bash
# Source (". guest/bt-setup.sh") inside the guest: loads hci_vhci, starts btvirt with
# $CONTROLLERS (default 2) linked virtual controllers (hci0, hci1, ...), starts bluetoothd, powers
# every adapter. Exports HCI0_ADDR, HCI1_ADDR, ..., BTVIRT_PID. Logs go to $LOGDIR (default
# /mnt/xchg/logs). When the controllers do not come up it exits (or returns) with 99: the
# infrastructure failed, not the programs under test.
LOGDIR=${LOGDIR:-/mnt/xchg/logs}; mkdir -p "$LOGDIR"
T0=${T0:-$(date +%s.%N)}
step() { printf '[%7.3f] === %s\n' "$(awk -v a="$(date +%s.%N)" -v b="$T0" 'BEGIN{print a-b}')" "$*"; }
# btmgmt (bt_shell) reads commands from stdin when it is not a terminal and exits at EOF before
# the reply arrives; give it a pseudo-terminal with script(1).
btmgmt_tty() { script -qec "btmgmt $*" /dev/null | tr -d '\r'; }
adapter_addr() { busctl get-property org.bluez /org/bluez/$1 org.bluez.Adapter1 Address | awk '{gsub("\"","",$2); print $2}'; }
step "modprobe hci_vhci"
CONTROLLERS=${CONTROLLERS:-2}
ADAPTERS=$(seq -f 'hci%g' 0 $((CONTROLLERS - 1)))
LAST=hci$((CONTROLLERS - 1))
modprobe hci_vhci && ls -l /dev/vhci || { echo "INFRA: hci_vhci"; return 99 2>/dev/null || exit 99; }
# bluetoothd would serve a Device Information service of its own beside the device's.
sed -i 's/^#\?\s*DeviceID\s*=.*/DeviceID = false/' /etc/bluetooth/main.conf
grep -q '^DeviceID = false' /etc/bluetooth/main.conf || sed -i '/^\[General\]/a DeviceID = false' /etc/bluetooth/main.conf
# The devices have one ATT bearer. bluetoothd serving them here would offer EATT, several bearers
# that the central's writes without response are spread over, and it hands them to the
# simulated device in the order they arrive on all bearers, not the order they were written.
sed -i 's/^#\?\s*Channels\s*=.*/Channels = 1/' /etc/bluetooth/main.conf
grep -q '^Channels = 1' /etc/bluetooth/main.conf || printf '[GATT]\nChannels = 1\n' >> /etc/bluetooth/main.conf
# Under TCG on a loaded host the kernel's 2 s HCI command timeout can expire while btvirt is
# answering the controller init ("hci0: Opcode 0x0c03 failed: -110"); that controller is then
# dead. So: verify both adapters reach bluetoothd powered, else restart btvirt (3 attempts).
adapters_ok() {
  for a in $ADAPTERS; do
    busctl get-property org.bluez /org/bluez/$a org.bluez.Adapter1 Address >/dev/null 2>&1 || return 1
  done
}
hci_timeout() { dmesg | grep -qE 'hci[0-9]+: .*failed: -110'; }
cat /usr/bin/btvirt /usr/libexec/bluetooth/bluetoothd > /dev/null   # page in before timing matters
for attempt in 1 2 3; do
  step "start btvirt -l$CONTROLLERS (attempt $attempt, SCHED_FIFO)"
  dmesg -C
  # real-time priority so it answers the kernel's HCI init commands before the 2 s timeout
  chrt -f 20 btvirt -l"$CONTROLLERS" >> "$LOGDIR/btvirt.log" 2>&1 &
  BTVIRT_PID=$!
  for i in $(seq 100); do [ -e /sys/class/bluetooth/$LAST ] && break; sleep 0.1; done
  ls /sys/class/bluetooth/ | tr '\n' ' '; echo
  if [ $attempt = 1 ]; then step "start bluetoothd (systemctl start bluetooth)"; systemctl start bluetooth; fi
  end=$((SECONDS + 20)); while [ $SECONDS -lt $end ]; do adapters_ok && break; hci_timeout && break; sleep 0.2; done
  if adapters_ok; then step "bluetoothd sees $(echo $ADAPTERS)"; break; fi
  step "WARNING: adapters missing in bluetoothd; dmesg:"; dmesg | grep -i 'hci[0-9]' | tail -5
  kill $BTVIRT_PID; wait $BTVIRT_PID 2>/dev/null; sleep 2
done
adapters_ok || { echo "INFRA: virtual controllers not usable"; return 99 2>/dev/null || exit 99; }
for a in $ADAPTERS; do
  busctl set-property org.bluez /org/bluez/$a org.bluez.Adapter1 Powered b true
  n=${a#hci}; eval "HCI${n}_ADDR=\$(adapter_addr $a)"; export "HCI${n}_ADDR"
  step "$a=$(adapter_addr $a)"
done
export BTVIRT_PID
