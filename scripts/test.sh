#!/usr/bin/env bash
# Installs the dependencies, builds everything with tests and runs the whole test suite.
# Usage: scripts/test.sh [extra ctest arguments, e.g. -LE slow]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build/test}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build "$BUILD_DIR" --parallel "$JOBS"
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$JOBS" "$@"
