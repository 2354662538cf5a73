#!/usr/bin/env bash
# Makes docs/settings.png (the caption page of "选项配置") and, in the folder given, a picture
# of each of the dialog's six pages, drawn on a private Xvfb display by the dialog's test.
# Usage: docs/settings-screenshot.sh [build folder] [folder for the six pages]   (needs Xvfb)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${LUMOPAGE_BUILD_DIR:-$root/build}}"
pages="${2:-$(mktemp -d /tmp/lumo-settings-shot.XXXXXX)}"
. "$root/docs/lib-shot.sh"
shot_need Xvfb
shot_built "$build" testbin/ui_shell_setform
shot_begin settings-shot
mkdir -p "$pages" "$work/run"
chmod 700 "$work/run"
shot_xvfb
LUMO_SHOT_DIR="$pages" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb \
  "$build/testbin/ui_shell_setform" screenshots
cp "$pages/settings-4.png" "$root/docs/settings.png"
echo "settings-screenshot: pages in $pages, docs/settings.png from page 4"
