#!/bin/bash
# Boots the BlueZ guest (built by build-image.sh), runs a command inside it, leaves the results
# in the exchange folder, powers off. The root image is used with qemu -snapshot, so every run
# starts clean.
#
# Usage: run.sh [options] CMD [ARGS...]      CMD runs as root in the guest via bash, cwd = the
#                                           exchange dir (mounted at /mnt/xchg in the guest).
#        run.sh [options] --script FILE      copy FILE in and run it
#        run.sh [options] --shell            interactive serial console (login: root, no password;
#                                           leave with Ctrl-A X or `poweroff`)
# Options: --accel tcg|kvm|auto (default tcg, or $ACCEL). On hosts that are themselves virtual
#            machines without nested virtualisation, KVM initialises but the guest kernel never
#            gets past decompression, so only TCG works; "auto" picks kvm whenever /dev/kvm
#            opens, which is not enough.
#          --mem MiB (default 2048, keep <= 4096)   --smp N (default 2)
#          --out DIR   exchange/result dir (default: new /tmp/bluez-vm-run.XXXXXX)
#          --timeout S  whole-VM wall-clock limit (default 1800)
# In the guest, /mnt/xchg/guest holds the guest/ scripts beside this file and /mnt/xchg/bin the
# programs under test ($BIN_DIR's sealwise, sealwise-dfu, kx52xx-sim, the window driver
# sealwise-bluez-driver and the Bluetooth LE benchmarks, those that exist).
# Results: $OUT/job.out, job.rc, console.log, journal.txt, logs/.
# Exit code: the job's exit code (or 125 if the VM produced none).
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
VMDIR=${VMDIR:-/var/tmp/sealwise-bluez-vm}
ACCEL=${ACCEL:-tcg} MEM=2048 SMP=2 OUT= TIMEOUT=1800 MODE=cmd SCRIPT= CPU=
while [ $# -gt 0 ]; do
  case "$1" in
    --accel) ACCEL=$2; shift 2;;
    --mem) MEM=$2; shift 2;;
    --cpu) CPU=$2; shift 2;;
    --smp) SMP=$2; shift 2;;
    --out) OUT=$2; shift 2;;
    --timeout) TIMEOUT=$2; shift 2;;
    --shell) MODE=shell; shift;;
    --script) MODE=script; SCRIPT=$2; shift 2;;
    --) shift; break;;
    *) break;;
  esac
done
[ "$MEM" -le 4096 ] || { echo "--mem must be <= 4096" >&2; exit 2; }
for f in vmlinuz initrd.img rootfs.img; do
  [ -e "$VMDIR/$f" ] || { echo "missing $VMDIR/$f: run build-image.sh first" >&2; exit 2; }
done
if [ "$ACCEL" = auto ]; then
  # /dev/kvm may exist without working nested virtualisation; probe it.
  if [ -w /dev/kvm ] && echo quit | timeout 10 qemu-system-x86_64 -accel kvm -display none -nodefaults -monitor stdio >/dev/null 2>&1; then
    ACCEL=kvm; else ACCEL=tcg; fi
fi
# -cpu host/max abort under KVM here (MSR 0x10a, IA32_ARCH_CAPABILITIES, cannot be set)
[ -n "$CPU" ] || { CPU=max; [ "$ACCEL" = kvm ] && CPU=host,-arch-capabilities; }
[ "$ACCEL" = tcg ] && ACCEL_OPT="tcg,thread=multi" || ACCEL_OPT=$ACCEL

OUT=${OUT:-$(mktemp -d /tmp/bluez-vm-run.XXXXXX)}
mkdir -p "$OUT"; chmod 0777 "$OUT"
rm -f "$OUT"/job.out "$OUT"/job.rc "$OUT"/job.sh
rm -rf "$OUT/guest"; cp -r "$HERE/guest" "$OUT/guest"
mkdir -p "$OUT/bin"
for b in ${BIN_DIR:+"$BIN_DIR"/app/sealwise "$BIN_DIR"/dfu/sealwise-dfu "$BIN_DIR"/app/sealwise-dfu "$BIN_DIR"/sim/kx52xx-sim \
         "$BIN_DIR"/tests/bluez/driver/sealwise-bluez-driver \
         "$BIN_DIR"/bench/ble/bench_ble_round_trip "$BIN_DIR"/bench/ble/bench_ble_pressure_rate}; do
  [ -x "$b" ] && cp "$b" "$OUT/bin/"
done
APPEND="root=/dev/vda rw console=ttyS0 quiet loglevel=3 systemd.show_status=false"
case $MODE in
  cmd)    [ $# -gt 0 ] || { echo "nothing to run" >&2; exit 2; }
          { echo '#!/bin/bash'; printf '%q ' "$@"; echo; } > "$OUT/job.sh";;
  script) cp "$SCRIPT" "$OUT/job.sh";;
  shell)  APPEND="$APPEND vmjob=shell";;
esac

QEMU=(qemu-system-x86_64 -accel "$ACCEL_OPT" -cpu "$CPU" -m "$MEM" -smp "$SMP"
  -nographic -no-reboot -nic none
  -kernel "$VMDIR/vmlinuz" -initrd "$VMDIR/initrd.img" -append "$APPEND"
  -drive "file=$VMDIR/rootfs.img,if=virtio,format=raw" -snapshot
  -virtfs "local,path=$OUT,mount_tag=xchg,security_model=none,id=xchg")

if [ $MODE = shell ]; then exec "${QEMU[@]}"; fi

T0=$(date +%s.%N)
echo "[run.sh] accel=$ACCEL mem=${MEM}M smp=$SMP out=$OUT" >&2
timeout "$TIMEOUT" nice -n "${QEMU_NICE:-10}" "${QEMU[@]}" < /dev/null > "$OUT/console.log" 2>&1
QRC=$?
T1=$(date +%s.%N)
[ -f "$OUT/job.out" ] && cat "$OUT/job.out"
RC=125; [ -f "$OUT/job.rc" ] && RC=$(cat "$OUT/job.rc")
BOOT=$( [ -f "$OUT/job.start-uptime" ] && cat "$OUT/job.start-uptime" || echo '?')
JOBT=$( [ -f "$OUT/job.end-uptime" ] && echo "$(cat "$OUT/job.end-uptime") - $BOOT" | bc 2>/dev/null || echo '?')
printf '[run.sh] accel=%s qemu_rc=%s job_rc=%s wall=%.1fs guest_uptime_at_job_start=%ss job=%ss out=%s\n' \
  "$ACCEL" "$QRC" "$RC" "$(echo "$T1 - $T0" | bc)" "$BOOT" "$JOBT" "$OUT" >&2
[ $RC = 125 ] && { echo "[run.sh] no job result; console tail:" >&2; tail -25 "$OUT/console.log" >&2; }
exit "$RC"
