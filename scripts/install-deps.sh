#!/usr/bin/env bash
# Installs every Debian package the suite needs to build, run and test, when it is missing.
# Idempotent and quiet when everything is already there. Needs root for apt-get.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake pkg-config ninja-build clang-format
  # libraries the suite links
  libxvidcore-dev libavcodec-dev libjpeg62-turbo-dev libssl-dev libtinyxml-dev libxml2-dev
  libglib2.0-dev libgdk-pixbuf-2.0-dev libgtk2.0-dev libx11-dev
  qt6-base-dev libcurl4-openssl-dev libsdl2-dev libcpp-httplib-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # independent peers and checkers used by tests
  ffmpeg imagemagick libjpeg-turbo-progs libxml2-utils nginx-light curl
  xvfb xauth openssl python3 iproute2 util-linux fdisk e2fsprogs
  poppler-utils
  # a font with Chinese and Japanese glyphs for the setup form's texts in those languages
  fonts-wqy-microhei
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run as root (or with sudo) to install them" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: done"
