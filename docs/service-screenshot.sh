#!/usr/bin/env bash
# Makes docs/portal.png (the "小说榜单" tab with the service's portal page) and docs/webstack.png
# ("我的网络书架" after uploading the shelf) as a person does it: a lumopage-service with its
# demo sites on loopback, an account made with its own "user add", and the reader on a private
# Xvfb display with the demo novels on its bookshelf, driven with the mouse and keyboard
# (xdotool): "用户登录", name and password, "上传书架", yes to the offer, then the second tab.
# Everything it starts stops at the end.
# Usage: docs/service-screenshot.sh [build folder]   (needs Xvfb, xdotool, imagemagick, sqlite3
# and iconv; the service listens on the port of the build's LUMOPAGE_SERVICE_URL, by default 8790)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${LUMOPAGE_BUILD_DIR:-$root/build}}"
program="$build/program"
. "$root/docs/lib-shot.sh"
shot_need Xvfb xdotool import convert sqlite3 iconv
shot_built "$program" lumopage lumopage-service db/book.dat book/bank.html
shot_begin svcshot

# --- The service, its demo sites and an account -------------------------------------------
shot_service_data "$root"
printf 'demo-pass\n' | "$program/lumopage-service" user add demo --data "$service_data" >/dev/null
# The reader talks to the service address it was built with (scripts/run's ports by default).
port="$(shot_service_port "$build")"
demo=$((port + 1))
shot_service "$program" "$port" "$service_data" "$demo"
echo "service-screenshot: service http://127.0.0.1:$port/"

# --- The reader's folder: the demo novels on its bookshelf ----------------------------------
shot_reader "$program" "$work/reader"
cp "$program/book/bank.html" "$home/book/bank.html"
shot_reader_rules
printf '[mainset]\r\nfullscreen=0\r\nwidth=1180\r\nheight=720\r\nautodbook=0\r\nautoup=0\r\nsetvid=%s\r\n' \
  "$(stat -c %Y "$rules")" >"$home/config/set.ini"
shot_demo_shelf "$demo"

# --- A private X display and the reader ------------------------------------------------------
shot_xvfb

"$program/lumopage" >"$work/reader.log" 2>&1 &
reader_pid=$!
shot_track "$reader_pid"
window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --onlyvisible --name '^墨页灯' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { cat "$work/reader.log" >&2; shot_fail "no main window"; }
sleep 3
# The main window once it has settled (the first match can be a window the start-up dropped).
window=$(xdotool search --onlyvisible --name '^墨页灯$' | tail -n 1)
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
# Places in the window (width 1180, the default skin): the first and third buttons of the
# command bar, the second tab.
click() { xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1; sleep "${3:-1}"; }
grab() { import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"; }

# "用户登录" on the command bar: the dialog opens with the name field focused.
click 40 92
xdotool type --delay 50 demo
xdotool key Tab
xdotool type --delay 50 demo-pass
xdotool key Return
sleep 2
# "上传书架", and yes to "上传成功！是否访问网络书架？": the network bookshelf opens.
click 160 92 2
xdotool key Return
sleep 3
grab "$root/docs/webstack.png"
xdotool key Escape
sleep 1
# The "小说榜单" tab: the top lists on the left, the portal page on the right.
click 188 47 4
grab "$root/docs/portal.png"
echo "wrote docs/portal.png and docs/webstack.png"
