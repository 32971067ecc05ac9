#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of its
# own and runs the whole test suite there. Any report fails the run: memory errors and leaks end
# the program (ASan), and so does undefined behaviour (-fno-sanitize-recover). The only
# suppressions are for third-party code, each with its reason, in
# scripts/sanitizer-suppressions/.
# Usage: scripts/test-sanitizers.sh [extra ctest arguments, e.g. -LE slow]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${SANITIZER_BUILD_DIR:-build/asan}
JOBS=${JOBS:-$(nproc)}
SUPPRESSIONS="$PWD/scripts/sanitizer-suppressions"
FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# -O1 keeps the build and the run quick enough for a 2-core CI machine while the reports
# still name the source lines.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$BUILD_DIR" --parallel "$JOBS"

# The daemon the end-to-end tests start inherits these.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:suppressions=$SUPPRESSIONS/asan.supp"
export LSAN_OPTIONS="suppressions=$SUPPRESSIONS/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$SUPPRESSIONS/ubsan.supp"
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$JOBS" "$@"
