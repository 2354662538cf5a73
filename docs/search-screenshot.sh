#!/usr/bin/env bash
# Makes docs/addnovel-search.png: the real reader on a private Xvfb display, a person's steps
# played with xdotool: "新增小说" on the toolbar, a demo novel's name typed, "搜索" pressed, the
# results of the demo sites of a lumopage-service on loopback listed, the first one double
# clicked. Everything it starts stops at the end. The clicks land where the default layout
# puts "新增小说" (LUMOPAGE_ADD_BUTTON_X/Y move them) and on the dialog's fixed controls.
# Usage: docs/search-screenshot.sh [build folder] [name]   (needs Xvfb, xdotool, imagemagick,
# curl, sqlite3 and iconv)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${LUMOPAGE_BUILD_DIR:-$root/build}}"
name="${2:-灯}"
program="$build/program"
for tool in Xvfb xdotool import curl sqlite3 iconv; do
  command -v "$tool" >/dev/null || { echo "search-screenshot: $tool is missing" >&2; exit 1; }
done
for file in lumopage lumopage-service db/book.dat; do
  [ -e "$program/$file" ] || { echo "search-screenshot: $program/$file is missing (build first)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/lumo-search-shot.XXXXXX)"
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
fail() { echo "search-screenshot: $*" >&2; exit 1; }

# --- The service and its demo sites on free loopback ports ------------------------------
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
service_data="$work/service"
mkdir -p "$service_data"
cp -R "$root/data/service/." "$service_data/"
port=""
for candidate in 8790 $(shuf -i 20000-60000 -n 8); do
  demo=$((candidate + 1))
  if answers "$candidate" || answers "$demo"; then continue; fi
  "$program/lumopage-service" serve --listen "127.0.0.1:$candidate" --data "$service_data" \
    --demo-listen "127.0.0.1:$demo" >"$work/service.log" 2>&1 &
  service_pid=$!
  for _ in $(seq 1 100); do
    if curl -s -o /dev/null "http://127.0.0.1:$demo/gbk/" || ! kill -0 "$service_pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  sleep 0.2  # it gives up on a port someone took meanwhile
  if kill -0 "$service_pid" 2>/dev/null; then port=$candidate && break; fi
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
done
[ -n "$port" ] || { cat "$work/service.log" >&2; fail "lumopage-service did not start"; }
echo "search-screenshot: service http://127.0.0.1:$port/, demo sites on port $demo"

# --- The reader's folder: the service's rule file and one category -----------------------
home="$work/reader"
mkdir -p "$home/db" "$home/config" "$home/book"
cp "$program/db/book.dat" "$home/db/book.dat"
rules="$service_data/files/demo/bookset.dat"
cp "$rules" "$home/db/bookset.dat"
printf '[mainset]\r\nfullscreen=0\r\nwidth=1180\r\nheight=720\r\nautodbook=0\r\nsetvid=%s\r\n' \
  "$(stat -c %Y "$rules")" >"$home/config/set.ini"
echo "INSERT INTO book_type (typename, paix) VALUES ('追读', 1);" | iconv -f UTF-8 -t GBK |
  sqlite3 "$home/db/book.dat"

# --- A private X display, the reader, and a person's clicks --------------------------------
export LUMOPAGE_HOME="$home" XDG_CONFIG_HOME="$home/xdg" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
DISPLAY=":$(cat "$work/display")"
export DISPLAY

"$program/lumopage" >"$work/reader.log" 2>&1 &
reader_pid=$!
# The window of that title ("TITLE — 墨页灯" for a dialog) on the screen, once it is there.
window() {
  for _ in $(seq 1 100); do
    kill -0 "$reader_pid" 2>/dev/null || { cat "$work/reader.log" >&2; fail "the reader ended"; }
    id=$(xdotool search --all --onlyvisible --pid "$reader_pid" --name "^$1( — .*)?\$" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  fail "no window \"$1\""
}
main=$(window "墨页灯")
sleep 2  # the deferred start-up draws the bookshelf
# "新增小说" on the bookshelf's toolbar, where the default skin puts it.
xdotool mousemove --window "$main" "${LUMOPAGE_ADD_BUTTON_X:-399}" "${LUMOPAGE_ADD_BUTTON_Y:-94}" click 1
dialog=$(window "新增小说")
sleep 0.5
# The name in "小说名称：", then "搜索".
xdotool mousemove --window "$dialog" 190 253 click 1
xdotool type --delay 80 "$name"
xdotool mousemove --window "$dialog" 205 21 click 1
# Until the status bar says "搜索结束！": the program cannot be asked, so give the two demo
# sites, which answer at once, a few seconds.
sleep 4
# A double click on the first result fills the name, author and chapter list address.
xdotool mousemove --window "$dialog" 200 72 click --repeat 2 --delay 100 1
sleep 0.5
xdotool mousemove --window "$dialog" 400 300
import -window "$dialog" "$root/docs/addnovel-search.png"
echo "wrote docs/addnovel-search.png"
