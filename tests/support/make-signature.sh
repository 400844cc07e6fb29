#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes FILE, a regular file of SIZE_MIB MiB that holds the on-disk signature of KIND, written by the
# tool that writes it on real disks (mkfs.*, cryptsetup, pvcreate, mdadm, sfdisk...), so that the
# emptiness check is tested against what it will meet in the field, not against our idea of it.
# The file stays sparse wherever the tool leaves it so; "zeros" is the one kind written out in full.
#
# md members are made by the real mdadm on a real md driver. The kernels we run on (CI's included)
# may have no md driver at all, so mdadm runs inside a user-mode Linux kernel, which has it as a
# module, with FILE as its disk.
set -euo pipefail

readonly label=QVTEST

usage() {
  cat >&2 <<'EOF'
usage: make-signature.sh KIND FILE SIZE_MIB
KIND: ext4 xfs btrfs reiserfs vfat exfat ntfs udf iso9660 squashfs swap
      luks2 lvm2 md1.0 md1.2 mbr gpt gpt-backup
      middle last-block zeros sparse
EOF
  exit 2
}

die() {
  echo "make-signature.sh: $*" >&2
  exit 1
}

# The smallest size each kind's tool accepts (Debian 12's versions), in MiB.
min_mib() {
  case "$1" in
    xfs) echo 300 ;;
    btrfs) echo 109 ;;
    reiserfs) echo 33 ;;
    # The LUKS2 header with its default keyslot area takes 16 MiB; one more leaves room for data.
    luks2) echo 17 ;;
    exfat) echo 3 ;;
    # The partition starts at 1 MiB. libblkid looks for no RAID on a file of 1440 KiB or less.
    mbr | gpt | gpt-backup | md1.0 | md1.2) echo 2 ;;
    ntfs | lvm2) echo 2 ;;
    ext4 | vfat | udf | iso9660 | squashfs | swap | middle | last-block | zeros | sparse) echo 1 ;;
    *) return 1 ;;
  esac
}

(($# == 3)) || usage
kind=$1
file=$2
size_mib=$3
min=$(min_mib "$kind") || { echo "make-signature.sh: unknown kind: $kind" >&2; usage; }
[[ $size_mib =~ ^[0-9]+$ ]] || die "SIZE_MIB must be a whole number of MiB, not \"$size_mib\""
size_mib=$((10#$size_mib))
((size_mib >= min)) || die "$kind needs at least $min MiB; $size_mib MiB is too small"
# This writes signatures over whatever FILE is: never let it be a real device.
if [[ -e $file && ! -f $file ]]; then
  die "$file exists and is not a regular file"
fi
size=$((size_mib * 1024 * 1024))

work=$(mktemp -d)
loop=
uml_pid=
done_ok=0
stop_uml() {
  if [[ -n $uml_pid ]]; then
    kill -KILL -- "-$uml_pid" 2>/dev/null || kill -KILL "$uml_pid" 2>/dev/null || true
    wait "$uml_pid" 2>/dev/null || true
    uml_pid=
  fi
}
cleanup() {
  stop_uml
  if [[ -n $loop ]]; then
    losetup -d "$loop" 2>/dev/null || true
  fi
  rm -rf "$work"
  ((done_ok)) || rm -f -- "$file"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Runs a tool, keeping it quiet unless it fails. Its input is $run_input, or nothing: no tool may
# stop to ask.
run_input=/dev/null
run() {
  local out
  if ! out=$("$@" <"$run_input" 2>&1); then
    printf '%s\n' "$out" >&2
    die "$kind: $1 failed"
  fi
}

write_bytes_at() {
  printf '%s' "$2" | dd of="$file" bs=1 seek="$1" conv=notrunc status=none
}

# Puts the image that a tool wrote to $work/image at the start of FILE.
place_image() {
  local image_size
  image_size=$(stat -c %s "$work/image")
  ((image_size <= size)) || die "$kind: the image takes $image_size bytes, more than $size_mib MiB"
  cp --sparse=always "$work/image" "$file"
  truncate -s "$size" "$file"
}

small_tree() {
  mkdir -p "$work/tree/dir"
  echo "quorvel test fixture" >"$work/tree/dir/file.txt"
}

# Partition tables carry one partition, as they do on a disk someone used.
partition_table() {
  printf 'label: %s\nstart=2048, type=%s\n' "$1" "$2" >"$work/layout"
  run_input=$work/layout run sfdisk --quiet --no-reread --no-tell-kernel "$file"
}

make_md_member() {
  local metadata=$1 uml modules
  uml=$(command -v linux.uml) || die "$kind: linux.uml (package user-mode-linux) is needed to run mdadm"
  modules=/usr/lib/uml/modules/$("$uml" --version)/kernel/drivers/md
  [[ -f $modules/md-mod.ko && -f $modules/raid1.ko ]] || die "$kind: no md modules in $modules"
  command -v mdadm >/dev/null || die "$kind: mdadm is needed"
  command -v insmod >/dev/null || die "$kind: insmod (package kmod) is needed"
  # The kernel command line splits on spaces and ubd splits on commas: reach FILE by a plain name.
  ln -s "$(realpath -- "$file")" "$work/disk"
  # The guest sees the host's / read-only and makes the array from FILE: a mirror with its other
  # half missing, so that nothing is synced and FILE stays sparse.
  cat >"$work/init" <<EOF
#!/bin/sh
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t tmpfs tmpfs /run
insmod $modules/md-mod.ko && insmod $modules/raid1.ko
mdadm --create /dev/md0 --run --metadata=$metadata --level=1 --raid-devices=2 \
  --homehost=quorvel --name=fixture /dev/ubda missing </dev/null
rc=\$?
mdadm --stop /dev/md0 </dev/null
sync
echo "md-create-status \$rc"
echo o >/proc/sysrq-trigger
sleep 60
EOF
  chmod +x "$work/init"
  mkdir "$work/uml"
  # In a process group of its own, where the kernel's helper processes join it: stop_uml ends them
  # all. In the background, so that a signal to this script reaches cleanup at once.
  TMPDIR=$work setsid "$uml" umid=fixture uml_dir="$work/uml" mem=64M \
    root=/dev/root rootfstype=hostfs rootflags=/ ro ubd0="$work/disk" init="$work/init" \
    con=null con0=null,fd:1 >"$work/uml.log" 2>&1 </dev/null &
  uml_pid=$!
  local tenths
  for ((tenths = 0; tenths < 1200; tenths++)); do
    kill -0 "$uml_pid" 2>/dev/null || break
    sleep 0.1
  done
  stop_uml
  # The kernel powers off through sysrq, which ends it with a status of its own: the log tells
  # how it went.
  if ! grep -q '^md-create-status 0' "$work/uml.log"; then
    cat "$work/uml.log" >&2
    die "$kind: mdadm --create failed inside user-mode Linux"
  fi
}

make_pv() {
  export LVM_SUPPRESS_FD_WARNINGS=1
  loop=$(losetup --find --show -- "$file") || die "$kind: pvcreate needs a loop device, and losetup found none"
  run pvcreate --quiet --yes --devices "$loop" "$loop"
  losetup -d "$loop"
  loop=
}

rm -f -- "$file"
truncate -s "$size" "$file"
case "$kind" in
  ext4) run mkfs.ext4 -q -F -L "$label" "$file" ;;
  xfs) run mkfs.xfs -q -f -L "$label" "$file" ;;
  btrfs) run mkfs.btrfs -q -f -L "$label" "$file" ;;
  reiserfs) run mkfs.reiserfs -q -ff -l "$label" "$file" ;;
  vfat) run mkfs.vfat -n "$label" "$file" ;;
  exfat) run mkfs.exfat -L "$label" "$file" ;;
  ntfs) run mkfs.ntfs -q -F -Q -L "$label" "$file" ;;
  # Discs carry UDF in 2048-byte blocks.
  udf) run mkudffs --blocksize=2048 --media-type=hd --label="$label" "$file" ;;
  iso9660)
    small_tree
    run xorriso -as mkisofs -quiet -V "$label" -o "$work/image" "$work/tree"
    place_image
    ;;
  squashfs)
    small_tree
    run mksquashfs "$work/tree" "$work/image" -noappend -quiet -no-progress
    place_image
    ;;
  swap) run mkswap -L "$label" "$file" ;;
  luks2)
    printf 'quorvel-fixture-key' >"$work/key"
    run cryptsetup luksFormat --batch-mode --type luks2 --pbkdf pbkdf2 \
      --pbkdf-force-iterations 1000 --key-file "$work/key" --label "$label" "$file"
    ;;
  lvm2) make_pv ;;
  md1.0) make_md_member 1.0 ;;
  md1.2) make_md_member 1.2 ;;
  mbr) partition_table dos 83 ;;
  gpt) partition_table gpt L ;;
  gpt-backup)
    # Only the backup header at the end is left for a prober to find; the protective MBR stays.
    partition_table gpt L
    dd if=/dev/zero of="$file" bs=512 seek=1 count=1 conv=notrunc status=none
    ;;
  middle) write_bytes_at $((size / 2)) "quorvel: data in the middle" ;;
  # The last 512 bytes lie in the last block whatever the block size.
  last-block) write_bytes_at $((size - 512)) "quorvel: data in the last block" ;;
  zeros) dd if=/dev/zero of="$file" bs=1M count="$size_mib" conv=notrunc status=none ;;
  sparse) ;;
esac

# Some tools size the file to what they need; the caller asked for SIZE_MIB.
actual=$(stat -c %s -- "$file")
((actual == size)) || die "$kind: the tool left $actual bytes instead of $size"
done_ok=1
