#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the daemon need.
# Idempotent: when everything is present it does nothing; otherwise it refreshes the
# package lists once and installs what is missing.
set -euo pipefail

PACKAGES=(
  build-essential
  cmake
  ninja-build
  pkg-config
  clang-format
  libgtest-dev
  libgmock-dev
  libtinyxml2-dev
  gsoap
  libgsoap-dev
  libssl-dev
  zlib1g-dev
  libjsoncpp-dev
  uuid-dev
  util-linux
  iproute2
  iputils-ping
  net-tools
  udev
  libgrpc++-dev
  protobuf-compiler-grpc
  libprotobuf-dev
  protobuf-compiler
  openssl
  golang-go
  golang-github-vmware-govmomi-dev
  libcurl4-openssl-dev
  libcrypto++-dev
  libcpp-httplib-dev
)

# The disk lister that the foundation library runs as /usr/bin/bl_lsblk: util-linux lsblk
# (essential, always present), unless the host provides its own.
if [[ ! -e /usr/bin/bl_lsblk ]]; then
  SUDO_LSBLK=""
  if [[ $(id -u) -ne 0 ]]; then SUDO_LSBLK="sudo"; fi
  $SUDO_LSBLK install -m 0755 "$(dirname "$0")/bl_lsblk" /usr/bin/bl_lsblk
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
