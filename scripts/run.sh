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

# Logs go to /var/log/vmware_proxy/vmware_proxy/; SIGINT or SIGTERM closes it.
exec /opt/vmware_proxy/vmware_proxy
