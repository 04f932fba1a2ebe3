#!/usr/bin/env bash
# Set up, build the installed build (its application folder in the user's data folder) in a folder of its
# own and make the Debian package there; prints the package's path. PACKAGE_DIR names another folder
# (default build-package/). Install it with: apt-get install ./qinglange-backup_VERSION_ARCH.deb
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PACKAGE_DIR:-$ROOT/build-package}"
CMAKE_OPTIONS="-DQINGLAN_INSTALLED_BUILD=ON"
source "$ROOT/scripts/setup.sh"
cmake --build "$BUILD_DIR" --target qinglange-backup -j "$JOBS"
rm -f "$BUILD_DIR"/*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
ls "$BUILD_DIR"/*.deb
