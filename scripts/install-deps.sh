#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, quietly and
# only those that are missing. Runs as root (or through sudo when present).
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  googletest libgtest-dev libbenchmark-dev
  bison
  python3 python3-dbfread python3-dbf
  qt6-base-dev qt6-webengine-dev libgl-dev xvfb
  libgl1-mesa-dri libglx-mesa0 fonts-dejavu-core libxkbcommon-x11-0 libxcb-cursor0
  libblkid-dev pkg-config xorriso e2fsprogs
  libexiv2-dev exiv2 libturbojpeg0-dev libjpeg-turbo-progs
  libboost-dev wrk chromium libmicrohttpd-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "installing: ${missing[*]}"
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
