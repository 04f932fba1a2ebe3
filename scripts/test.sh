#!/usr/bin/env bash
# Set up, build everything and run every test; non-zero on any failure.
set -euo pipefail
SETUP_FOR_TESTS=1 source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$BUILD_DIR" -j "$JOBS"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
