#!/usr/bin/env bash
# Set up, build a release build and start the application.
set -euo pipefail
# Without a display the program cannot show its window: say so before installing and building anything.
# A platform named on the command line is left to the program, which checks it the same way.
platform=" ${QT_QPA_PLATFORM:-} "
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && " $* " != *" -platform "* && " $* " != *" --platform "* ]] \
    && ! [[ "$platform" =~ [\ \;](offscreen|minimal|minimalegl|vnc|linuxfb|eglfs|vkkhrdisplay)[\ \;:] ]]; then
    printf '%s\n' \
        "青岚鸽备份需要桌面会话，但没有找到可用的显示（DISPLAY 和 WAYLAND_DISPLAY 未设置，或显示无法连接）；可在虚拟显示上试用：xvfb-run -a scripts/run.sh（Debian 软件包 xvfb）。" \
        "QingLanGe Backup needs a desktop session, but no usable display was found (DISPLAY and WAYLAND_DISPLAY are unset, or the display cannot be reached); to try it on a virtual display, run: xvfb-run -a scripts/run.sh (Debian package xvfb)." >&2
    exit 1
fi
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$BUILD_DIR" --target qinglange-backup -j "$JOBS"
exec "$BUILD_DIR/qinglange-backup" "$@"
