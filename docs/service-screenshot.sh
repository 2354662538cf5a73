#!/usr/bin/env bash
# Makes docs/portal.png (the "小说榜单" tab with the service's portal page) and docs/webstack.png
# ("我的网络书架" after uploading the shelf) as a person does it: a lumopage-service with its
# demo sites on loopback, an account made with its own "user add", and the reader on a private
# Xvfb display with the demo novels on its bookshelf, driven with the mouse and keyboard
# (xdotool): "用户登录", name and password, "上传书架", yes to the offer, then the second tab.
# Everything it starts stops at the end.
# Usage: docs/service-screenshot.sh [build folder]   (needs Xvfb, xdotool, imagemagick, curl,
# sqlite3 and iconv)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${LUMOPAGE_BUILD_DIR:-$root/build}}"
program="$build/program"
for tool in Xvfb xdotool import convert curl sqlite3 iconv; do
  command -v "$tool" >/dev/null || { echo "service-screenshot: $tool is missing" >&2; exit 1; }
done
for file in lumopage lumopage-service db/book.dat book/bank.html; do
  [ -e "$program/$file" ] || { echo "service-screenshot: $program/$file is missing (build first)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/lumo-svcshot.XXXXXX)"
service_pid="" xvfb_pid="" reader_pid=""
stop() {
  if [ -n "$1" ] && kill "$1" 2>/dev/null; then wait "$1" 2>/dev/null || true; fi
}
cleanup() {
  stop "$reader_pid"
  stop "$service_pid"
  stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- The service, its demo sites and an account -------------------------------------------
service_data="$work/service"
mkdir -p "$service_data"
cp -R "$root/data/service/." "$service_data/"
printf 'demo-pass\n' | "$program/lumopage-service" user add demo --data "$service_data" >/dev/null
# The reader talks to the service address it was built with: scripts/run's ports.
port=8790 demo=8791
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if answers "$port" || answers "$demo"; then
  echo "service-screenshot: 127.0.0.1:$port or :$demo is taken (stop scripts/run first)" >&2
  exit 1
fi
"$program/lumopage-service" serve --listen "127.0.0.1:$port" --data "$service_data" \
  --demo-listen "127.0.0.1:$demo" >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.log" >&2; exit 1; }
  sleep 0.1
done
echo "service-screenshot: service http://127.0.0.1:$port/"

# --- The reader's folder: the demo novels on its bookshelf ----------------------------------
home="$work/reader"
mkdir -p "$home/db" "$home/config" "$home/book"
cp "$program/db/book.dat" "$home/db/book.dat"
cp "$program/book/bank.html" "$home/book/bank.html"
rules="$service_data/files/demo/bookset.dat"
cp "$rules" "$home/db/bookset.dat"
printf '[mainset]\r\nfullscreen=0\r\nwidth=1180\r\nheight=720\r\nautodbook=0\r\nautoup=0\r\nsetvid=%s\r\n' \
  "$(stat -c %Y "$rules")" >"$home/config/set.ini"
gbk="http://127.0.0.1:$demo/gbk/book" utf8="http://localhost:$demo/utf8/books"
{
  echo "BEGIN;"
  echo "INSERT INTO book_type (typename, paix) VALUES ('追读', 1), ('收藏', 2);"
  paix=0
  for novel in "1|青石巷|林听雨|$gbk/1/" "1|不眠书|林听雨|$gbk/3/" "1|风过竹林|沈青禾|$utf8/5/" \
               "2|纸上灯|苏未眠|$gbk/2/" "2|北方的河灯|周远|$utf8/4/"; do
    IFS='|' read -r type name author url <<<"$novel"
    paix=$((paix + 1))
    echo "INSERT INTO book_list (typeid, bookname, authorname, muluurl, downtype, paix)" \
      "VALUES ($type, '$name', '$author', '$url', 0, $paix);"
  done
  echo "COMMIT;"
} | iconv -f UTF-8 -t GBK | sqlite3 "$home/db/book.dat"

# --- A private X display and the reader ------------------------------------------------------
export LUMOPAGE_HOME="$home" XDG_CONFIG_HOME="$home/xdg" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "service-screenshot: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY

"$program/lumopage" >"$work/reader.log" 2>&1 &
reader_pid=$!
window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --onlyvisible --name '^墨页灯' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "service-screenshot: no main window" >&2; cat "$work/reader.log" >&2; exit 1; }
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
