#!/bin/bash
# Build (once) the Debian 12 guest for the real-stack Bluetooth LE scenarios.
#   - debootstrap rootfs   -> $VMDIR/rootfs            (kept, used as chroot for builds)
#   - kernel + initrd      -> $VMDIR/vmlinuz, $VMDIR/initrd.img
#   - raw ext4 root image  -> $VMDIR/rootfs.img        (booted read-only via qemu -snapshot)
# Everything lives under $VMDIR (default /var/tmp/sealwise-bluez-vm), never under /work.
# Needs root, the Debian archive (apt) and: qemu-system-x86 qemu-utils debootstrap e2fsprogs
# Usage: build-image.sh            (skips steps whose output exists)
#        build-image.sh --rebuild  (start from scratch; the .deb cache is kept)
#        build-image.sh --extra-packages "PKG..."   (also $EXTRA_PKGS; may be combined with --rebuild)
#            makes sure these Debian packages are in the guest too (e.g. the runtime libraries of a
#            program under test); installs only the missing ones into the cached rootfs and then
#            remakes rootfs.img. A no-op when they are all there.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
VMDIR=${VMDIR:-/var/tmp/sealwise-bluez-vm}
ROOT=$VMDIR/rootfs
# The Debian archive: the host's own apt sources name it (the first bookworm entry), unless MIRROR says.
host_mirror() {
  { grep -hE '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}'
    grep -hE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '{print $2}'
  } | grep -v security | head -1 || true
}
MIRROR=${MIRROR:-$(host_mirror)}
[ -n "$MIRROR" ] || { echo "no Debian archive in the host's apt sources; set MIRROR" >&2; exit 2; }
IMG_SIZE=${IMG_SIZE:-3G}
ts() { date +%s.%N; }
T0=$(ts)
log() { printf '[build-image %6.1fs] %s\n' "$(echo "$(ts) - $T0" | bc)" "$*"; }

command -v bc >/dev/null || apt-get install -y --no-install-recommends bc >/dev/null
for p in qemu-system-x86_64:qemu-system-x86 debootstrap:debootstrap mkfs.ext4:e2fsprogs qemu-img:qemu-utils; do
  command -v "${p%%:*}" >/dev/null || { log "installing ${p#*:} on host"; DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${p#*:}" >/dev/null; }
done

REBUILD=0 EXTRA_PKGS=${EXTRA_PKGS:-}
while [ $# -gt 0 ]; do
  case "$1" in
    --rebuild) REBUILD=1; shift;;
    --extra-packages) EXTRA_PKGS="$EXTRA_PKGS $2"; shift 2;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
if [ $REBUILD = 1 ]; then rm -rf "$ROOT" "$VMDIR"/rootfs.img "$VMDIR"/vmlinuz "$VMDIR"/initrd.img "$VMDIR"/.stage-*; fi
mkdir -p "$VMDIR" "$VMDIR/debcache"

# Guest packages. bluez-test-tools = btvirt. The rest are the runtime libraries of the host-built
# sealwise, sealwise-dfu and kx52xx-sim (same Debian 12 Qt as the host), run there unchanged.
GUEST_PKGS="linux-image-amd64 initramfs-tools systemd-sysv udev dbus kmod procps iproute2 less
  util-linux bsdutils bluez bluez-test-tools
  libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6dbus6 libqt6bluetooth6
  libqt6bluetooth6-bin libqt6serialport6 libqt6charts6 libqt6svg6 libqt6sql6-sqlite
  libqt6opengl6 libqt6openglwidgets6 qt6-qpa-plugins libzip4 zlib1g fonts-dejavu-core"

chroot_mounts() {
  mountpoint -q "$ROOT/proc" || mount -t proc proc "$ROOT/proc"
  mountpoint -q "$ROOT/sys"  || mount -t sysfs sys "$ROOT/sys"
  mountpoint -q "$ROOT/dev"  || mount --bind /dev "$ROOT/dev"
  mountpoint -q "$ROOT/dev/pts" || mount --bind /dev/pts "$ROOT/dev/pts"
}
chroot_umounts() {
  for m in dev/pts dev sys proc; do mountpoint -q "$ROOT/$m" && umount "$ROOT/$m" || true; done
}
trap chroot_umounts EXIT

if [ ! -e "$VMDIR/.stage-debootstrap" ]; then
  log "debootstrap bookworm (minbase) -> $ROOT"
  rm -rf "$ROOT"
  debootstrap --variant=minbase --cache-dir="$VMDIR/debcache" \
      --include=systemd-sysv,udev,dbus,kmod bookworm "$ROOT" "$MIRROR" > "$VMDIR/debootstrap.log" 2>&1 \
    || { tail -30 "$VMDIR/debootstrap.log"; exit 1; }
  touch "$VMDIR/.stage-debootstrap"
  log "debootstrap done"
fi

if [ ! -e "$VMDIR/.stage-packages" ]; then
  chroot_mounts
  cat > "$ROOT/etc/apt/sources.list" <<EOF
deb $MIRROR bookworm main
deb $MIRROR bookworm-updates main
deb ${MIRROR%/debian}/debian-security bookworm-security main
EOF
  # keep downloaded debs outside the rootfs so a --rebuild re-uses them
  mkdir -p "$ROOT/var/cache/apt/archives"
  mountpoint -q "$ROOT/var/cache/apt/archives" || mount --bind "$VMDIR/debcache" "$ROOT/var/cache/apt/archives"
  mkdir -p "$ROOT/etc/initramfs-tools/conf.d"; echo MODULES=most > "$ROOT/etc/initramfs-tools/conf.d/modules"
  log "apt-get install in chroot: $(echo $GUEST_PKGS)"
  chroot "$ROOT" /bin/sh -c "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(echo $GUEST_PKGS)" \
      > "$VMDIR/apt.log" 2>&1 || { umount "$ROOT/var/cache/apt/archives"; tail -30 "$VMDIR/apt.log"; exit 1; }
  umount "$ROOT/var/cache/apt/archives"
  touch "$VMDIR/.stage-packages"
  log "packages installed"
fi

# Extra packages (--extra-packages / $EXTRA_PKGS): install the missing ones, then remake the image.
if [ -n "$(echo $EXTRA_PKGS)" ]; then
  MISSING=
  for p in $EXTRA_PKGS; do
    chroot "$ROOT" dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || MISSING="$MISSING $p"
  done
  if [ -n "$MISSING" ]; then
    chroot_mounts
    mountpoint -q "$ROOT/var/cache/apt/archives" || mount --bind "$VMDIR/debcache" "$ROOT/var/cache/apt/archives"
    log "apt-get install extra packages in chroot:$MISSING"
    I="DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $MISSING"
    chroot "$ROOT" /bin/sh -c "$I || { apt-get update && $I; }" >> "$VMDIR/apt.log" 2>&1 \
      || { umount "$ROOT/var/cache/apt/archives"; tail -30 "$VMDIR/apt.log"; exit 1; }
    umount "$ROOT/var/cache/apt/archives"
    FORCE_IMG=1
    log "extra packages installed"
  fi
fi

if [ ! -e "$VMDIR/.stage-config" ]; then
  log "configuring guest"
  echo bluez-vm > "$ROOT/etc/hostname"
  printf '127.0.0.1 localhost\n127.0.1.1 bluez-vm\n' > "$ROOT/etc/hosts"
  printf '/dev/vda / ext4 rw,errors=remount-ro 0 1\n' > "$ROOT/etc/fstab"
  chroot "$ROOT" passwd -d root >/dev/null
  printf '9p\n9pnet\n9pnet_virtio\nhci_vhci\n' > "$ROOT/etc/modules-load.d/bluez-vm.conf"
  # The job runner: mounts the 9p share "xchg", runs /mnt/xchg/job.sh, writes job.out/job.rc, powers off.
  install -m 0755 "$HERE/guest/vm-job-runner" "$ROOT/usr/local/sbin/vm-job-runner"
  cat > "$ROOT/etc/systemd/system/vm-job.service" <<'EOF'
[Unit]
Description=Run the job from the host share, then power off
After=dbus.service systemd-modules-load.service local-fs.target
Wants=dbus.service

[Service]
Type=oneshot
ExecStart=/usr/local/sbin/vm-job-runner
StandardOutput=journal+console
StandardError=journal+console
TimeoutStartSec=infinity

[Install]
WantedBy=multi-user.target
EOF
  chroot "$ROOT" systemctl enable vm-job.service >/dev/null 2>&1
  # Not needed in the guest; trims boot time.
  for u in apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer systemd-timesyncd.service; do
    chroot "$ROOT" systemctl disable "$u" >/dev/null 2>&1 || true
  done
  # serial console for interactive use (run.sh --shell)
  chroot "$ROOT" systemctl enable serial-getty@ttyS0.service >/dev/null 2>&1 || true
  touch "$VMDIR/.stage-config"
fi

if [ ! -e "$VMDIR/.stage-kernel" ]; then
  chroot_mounts
  K=$(ls "$ROOT"/boot/vmlinuz-* | sort -V | tail -1); KV=${K##*/vmlinuz-}
  grep -q '^CONFIG_BT_HCIVHCI=m' "$ROOT/boot/config-$KV" && log "kernel $KV: CONFIG_BT_HCIVHCI=m"
  [ -e "$ROOT/boot/initrd.img-$KV" ] || chroot "$ROOT" update-initramfs -c -k "$KV" >/dev/null
  cp "$K" "$VMDIR/vmlinuz"; cp "$ROOT/boot/initrd.img-$KV" "$VMDIR/initrd.img"
  touch "$VMDIR/.stage-kernel"
fi
chroot_umounts

if [ ! -e "$VMDIR/rootfs.img" ] || [ "$ROOT/usr/local/sbin/vm-job-runner" -nt "$VMDIR/rootfs.img" ] || [ "${FORCE_IMG:-0}" = 1 ]; then
  log "building ext4 image ($IMG_SIZE) from rootfs"
  rm -f "$VMDIR/rootfs.img.tmp"
  mkfs.ext4 -q -F -L bluezvm -d "$ROOT" "$VMDIR/rootfs.img.tmp" "$IMG_SIZE"
  mv "$VMDIR/rootfs.img.tmp" "$VMDIR/rootfs.img"
fi
log "done: $(du -sh "$VMDIR/rootfs.img" | cut -f1) used by rootfs.img; kernel $(ls "$ROOT"/boot/vmlinuz-* | sed 's/.*vmlinuz-//')"
