#!/usr/bin/env bash
# Draws the pictures of the shipped skins again (skinart), builds each skin with lumoskin and
# takes its preview (the picture the skin manager shows) with skinshot, all from a build folder.
# Usage: data/skins/draw.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-${LUMOPAGE_BUILD_DIR:-$here/../../build}}"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/lumo-xdg.XXXXXX)}"
work="$(mktemp -d /tmp/lumo-skins.XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$build/tools/skinart" "$here"
for name in light dark ink; do
  "$build/program/lumoskin" build "$here/$name/skin.def" -o "$work/$name.skn" >/dev/null
  "$build/tools/skinshot" "$work/$name.skn" "$here/$name/preview.png" --size 640x400 \
    --preview 240x156
done
