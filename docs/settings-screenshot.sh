#!/usr/bin/env bash
# Makes docs/settings.png (the caption page of "选项配置") and, in the folder given, a picture
# of each of the dialog's six pages, drawn on a private Xvfb display by the dialog's test.
# Usage: docs/settings-screenshot.sh [build folder] [folder for the six pages]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${LUMOPAGE_BUILD_DIR:-$root/build}}"
pages="${2:-$(mktemp -d /tmp/lumo-settings-shot.XXXXXX)}"
mkdir -p "$pages"
LUMO_SHOT_DIR="$pages" XDG_RUNTIME_DIR="$(mktemp -d)" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1600x1000x24" "$build/testbin/ui_shell_setform" screenshots
cp "$pages/settings-4.png" "$root/docs/settings.png"
echo "settings-screenshot: pages in $pages, docs/settings.png from page 4"
