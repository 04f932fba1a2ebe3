#!/usr/bin/env bash
# Set up, build a release build and start the application.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$BUILD_DIR" --target qinglange-backup -j "$JOBS"
exec "$BUILD_DIR/qinglange-backup" "$@"
