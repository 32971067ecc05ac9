#!/usr/bin/env bash
# Installs the dependencies, builds in release mode, installs the daemon and starts it in the
# foreground (listening on 0.0.0.0:6108).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build/release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
cmake --install "$BUILD_DIR"

# Without VMware's kit, the stand-in VDDK serves disks only as /etc/vmware_proxy/vmware.conf
# maps them, and as installed it maps none. To serve the datastore folders of one server, add:
#   standin.server = <the vCenter or ESXi address, as callers name it>[:<port>, 443 if none]
#   standin.datastore.<datastore> = <local folder>
VDDK_CONF=/etc/vmware_proxy/vmware.conf
if grep -q 'vmware_proxy VDDK stand-in' /opt/vmware_proxy/libs/vmware/libvixDiskLib.so.6 &&
  ! grep -Eq '^[[:space:]]*standin\.server[[:space:]]*=' "$VDDK_CONF"; then
  echo "note: $VDDK_CONF names no standin.server: the VDDK stand-in serves no disks" >&2
fi

# Logs go to /var/log/vmware_proxy/vmware_proxy/; SIGINT or SIGTERM closes it.
exec /opt/vmware_proxy/vmware_proxy
