#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only the missing ones),
# then configures the build folder (CMAKE_OPTIONS adds settings). Sourced by run.sh, test.sh and package.sh;
# SETUP_FOR_TESTS=1 adds what only the tests need.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

# qt6-translations-l10n: Qt's own texts in Chinese; xdg-utils: the shell actions; dpkg-dev and file:
# CPack's dependency detection for the package; desktop-file-utils: the desktop entry's check;
# exfat-fuse, exfatprogs, btrfs-progs: file-system tests; libssl-dev: the database key derivation; libssh-dev:
# the SSH transport of copy folders on another machine.
PACKAGES=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-translations-l10n
          libgl-dev libsqlcipher-dev libssl-dev sqlcipher fonts-noto-cjk xvfb xauth rsync time xdg-utils dpkg-dev file
          desktop-file-utils exfat-fuse exfatprogs btrfs-progs libssh-dev)
# For the tests only (scripts/test.sh asks for them): g++-mingw-w64-x86-64-posix, the MinGW cross compiler
# of the Windows half's syntax check; dbus, the private system bus of the sleep inhibitor's test;
# openssh-server and openssh-client, the tests' own sshd on a loopback port and its keys and agent;
# strace, which counts the disk syncs of the tool's no-change pass.
if [[ -n "${SETUP_FOR_TESTS:-}" ]]; then
    PACKAGES+=(g++-mingw-w64-x86-64-posix dbus openssh-server openssh-client strace)
fi

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    SUDO=""
    if [[ $(id -u) -ne 0 ]]; then
        # Without root the packages need sudo, and sudo a password it can ask for or none at all.
        how="apt-get install ${missing[*]}"
        if ! command -v sudo >/dev/null; then
            echo "Missing Debian packages and no sudo to install them: as root run '$how'," \
                 "or run this script as root." >&2
            exit 1
        fi
        if ! sudo -n true 2>/dev/null && ! [[ -t 0 ]]; then
            echo "Missing Debian packages, and sudo cannot ask for a password without a terminal: run" \
                 "'sudo $how' in a terminal, or run this script as root." >&2
            exit 1
        fi
        SUDO="sudo"
    fi
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# shellcheck disable=SC2086 # CMAKE_OPTIONS is a list of -D settings
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release ${CMAKE_OPTIONS:-} >/dev/null
JOBS="$(nproc)"
