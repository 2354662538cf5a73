#!/usr/bin/env bash
# The whole update, as a person meets it: a reader of version 1.00 in a program folder of its
# own, a lumopage-service on loopback that publishes version 1.01 (the build's own programs,
# with the release manifest signed), all on a private Xvfb display. The script opens the main menu with the mouse and
# picks "检测更新" with the keyboard, confirms "发现新版本，是否更新？", and watches the reader end,
# `update` install the release and start the reader again. In the new reader it opens "关于"
# and saves that picture as docs/update-about.png. It fails unless config/set.ini then says
# 1.01, every file of the release was replaced and the reader came back.
# Usage: docs/update-e2e.sh BUILD KEYFILE
#   BUILD    a build configured with -DLUMOPAGE_PUBLISHER_KEY=<the public key of KEYFILE>;
#            the service listens on the port of its LUMOPAGE_SERVICE_URL (by default 8790)
#   KEYFILE  made by "lumopage-service keygen --key KEYFILE"
# Needs Xvfb, xdotool and ImageMagick (import, convert).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?build folder}" && pwd)"
key="$(cd "$(dirname "${2:?key file}")" && pwd)/$(basename "$2")"
program="$build/program"
. "$root/docs/lib-shot.sh"
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "update-e2e: $tool is missing" >&2; exit 1; }
done
built_key="$(sed -n 's/^LUMOPAGE_PUBLISHER_KEY:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ -n "$built_key" ] || { echo "update-e2e: $build has no publisher key" >&2; exit 1; }
if [ -e "$key.pub" ] && [ "$(cat "$key.pub")" != "$built_key" ]; then
  echo "update-e2e: $key is not the key $build was built with" >&2
  exit 1
fi
shot_begin update-e2e
say() { echo "update-e2e: $*"; }
fail() { echo "update-e2e: FAILED: $*" >&2; exit 1; }

# Waits up to $1 tenths of a second for the command after it to succeed.
within() {
  local tenths=$1
  shift
  for _ in $(seq 1 "$tenths"); do "$@" && return 0; sleep 0.1; done
  "$@"
}

# The program folder of version 1.00. The start-up check is off, so that the offer comes from
# "检测更新" and not from the start.
home="$work/home"
mkdir -p "$home" "$work/service" "$work/xdg" "$work/run"
chmod 700 "$work/run"
cp -R "$program/." "$home/"
rm -f "$home/lumopage-service" "$home/lumorule" "$home/lumoskin"
printf '[mainset]\r\nversionid=1.00\r\nautoup=0\r\nfullscreen=0\r\nwidth=1000\r\nheight=640\r\n' \
  >"$home/config/set.ini"
release_files=(lumopage update book/bank.html)
declare -A inode_before
for f in "${release_files[@]}"; do inode_before[$f]=$(stat -c %i "$home/$f"); done

# The release 1.01: the build's own files and the signed manifest that names them.
"$program/lumopage-service" release --data "$work/service" --key "$key" --version 1.01 \
  --from "$program" "${release_files[@]}"
[ -s "$work/service/files/release/1.01.manifest.sig" ] || fail "release wrote no signed manifest"
shot_service "$program" "$(shot_service_port "$build")" "$work/service"
shot_xvfb
export XDG_CONFIG_HOME="$work/xdg" XDG_RUNTIME_DIR="$work/run"

# The visible windows of a process, one "id width height x y" a line.
windows() {
  local w g
  for w in $(xdotool search --onlyvisible --pid "$1" . 2>/dev/null); do
    g="$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    eval "$g"
    echo "$WINDOW $WIDTH $HEIGHT $X $Y"
  done
}
# The main window: the biggest visible window of the process.
main_window() { windows "$1" | sort -k2,2nr -k3,3nr | head -n1; }
window_count() { windows "$1" | wc -l; }
more_windows() { [ "$(window_count "$1")" -gt "$2" ]; }
# The confirm box: a small window, about 100 pixels high.
has_box() { windows "$1" | awk '$3 >= 80 && $3 <= 120 { found = 1 } END { exit !found }'; }
has_main_window() {
  local width
  width="$(main_window "$1" | cut -d' ' -f2)"
  [ "${width:-0}" -gt 300 ]
}

# The main menu: the button "主菜单" sits in the title bar, 81 pixels left of the window's right
# edge; Up from the menu's end walks back over "退出", "关于", "检测更新".
menu_item() {
  local pid=$1 ups=$2 wid w h x y before
  read -r wid w h x y <<<"$(main_window "$pid")"
  before="$(window_count "$pid")"
  xdotool mousemove $((x + w - 81)) $((y + 17)) click 1
  within 50 more_windows "$pid" "$before" || fail "the main menu did not open"
  for _ in $(seq 1 "$ups"); do xdotool key Up; done
  xdotool key Return
}

cd "$home"
./lumopage >"$work/reader1.log" 2>&1 &
reader=$!
shot_track "$reader"
within 300 has_main_window "$reader" || fail "the reader showed no window"
sleep 2  # the deferred start-up (rule file, portal page) settles
say "reader of version 1.00 running (pid $reader)"

menu_item "$reader" 3  # "检测更新"
within 300 has_box "$reader" || fail "no answer to 检测更新"
say "confirming the offer"
xdotool key Return  # "确认" has the focus

within 300 bash -c "! kill -0 $reader 2>/dev/null" || fail "the reader did not end"
wait "$reader" || true
say "the reader ended"

# `update` installs the release and starts the reader again.
new_reader=""
found_reader() { new_reader="$(pgrep -f -x "$home/lumopage" || true)"; [ -n "$new_reader" ]; }
within 600 found_reader || fail "the reader was not started again"
shot_track "$new_reader"
updater="$(pgrep -f -x "$home/update" || true)"
[ -z "$updater" ] || fail "the updater is still running"
say "reader started again (pid $new_reader)"

tr -d '\r' <"$home/config/set.ini" | grep -qx 'versionid=1.01' || {
  cat "$home/config/set.ini"
  fail "config/set.ini does not say versionid=1.01"
}
for f in "${release_files[@]}"; do
  [ "$(stat -c %i "$home/$f")" != "${inode_before[$f]}" ] || fail "$f was not replaced"
  cmp -s "$home/$f" "$program/$f" || fail "$f differs from the release"
done
say "config/set.ini says versionid=1.01; ${release_files[*]} replaced"

within 300 has_main_window "$new_reader" || fail "the new reader showed no window"
sleep 2
menu_item "$new_reader" 2  # "关于"
about=""
found_about() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$new_reader" . 2>/dev/null); do
    [[ "$(xdotool getwindowname "$w" 2>/dev/null)" == 关于* ]] && about=$w && return 0
  done
  return 1
}
within 100 found_about || fail "关于 did not open"
sleep 0.5
# The picture: the main window with the box on it.
read -r _ w h x y <<<"$(main_window "$new_reader")"
import -window root "$work/root.png"
convert "$work/root.png" -crop "${w}x${h}+${x}+${y}" +repage "$root/docs/update-about.png"
say "wrote docs/update-about.png (关于 of the restarted reader)"
say "passed"
