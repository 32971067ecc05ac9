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

DAEMON=/opt/vmware_proxy/vmware_proxy
if [[ ! -x "$DAEMON" ]]; then
  echo "run: the daemon is not built yet (only the foundation library exists so far)" >&2
  exit 1
fi
exec "$DAEMON"
