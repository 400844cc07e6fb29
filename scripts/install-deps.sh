#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what Quorvel needs to build, test and run on Debian 12. Run as root (or with sudo).
set -euo pipefail
packages=(
  build-essential cmake pkg-config git ccache
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libqt6test6 qt6-qpa-plugins libgl-dev
  libburn-dev xorriso cdrskin
  libssl-dev
  libudev-dev libblkid-dev
  libx11-dev xvfb xauth
  desktop-file-utils appstream lintian
  dbus
  e2fsprogs fdisk dosfstools
  xfsprogs btrfs-progs reiserfsprogs exfatprogs ntfs-3g udftools squashfs-tools
  cryptsetup-bin lvm2 mdadm user-mode-linux kmod
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
