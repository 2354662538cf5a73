#!/usr/bin/env bash
# Makes docs/addnovel-search.png: the real reader on a private Xvfb display, a person's steps
# played with xdotool: "新增小说" on the toolbar, a demo novel's name typed, "搜索" pressed, the
# results of the demo sites of a lumopage-service on loopback listed, the first one double
# clicked. Everything it starts stops at the end. The clicks land where the default layout
# puts "新增小说" (LUMOPAGE_ADD_BUTTON_X/Y move them) and on the dialog's fixed controls.
# Usage: docs/search-screenshot.sh [build folder] [name]   (needs Xvfb, xdotool, imagemagick,
# sqlite3 and iconv)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${LUMOPAGE_BUILD_DIR:-$root/build}}"
name="${2:-灯}"
program="$build/program"
. "$root/docs/lib-shot.sh"
shot_need Xvfb xdotool import sqlite3 iconv
shot_built "$program" lumopage lumopage-service db/book.dat
shot_begin search-shot

# --- The service and its demo sites on free loopback ports ------------------------------
shot_service_data "$root"
shot_demo_service "$program" "$service_data"
echo "search-screenshot: service http://127.0.0.1:$port/, demo sites on port $demo"

# --- The reader's folder: the service's rule file and one category -----------------------
shot_reader "$program" "$work/reader"
shot_reader_rules
printf '[mainset]\r\nfullscreen=0\r\nwidth=1180\r\nheight=720\r\nautodbook=0\r\nsetvid=%s\r\n' \
  "$(stat -c %Y "$rules")" >"$home/config/set.ini"
echo "INSERT INTO book_type (typename, paix) VALUES ('追读', 1);" | shot_library

# --- A private X display, the reader, and a person's clicks --------------------------------
shot_xvfb

"$program/lumopage" >"$work/reader.log" 2>&1 &
reader_pid=$!
shot_track "$reader_pid"
# The window of that title ("TITLE — 墨页灯" for a dialog) on the screen, once it is there.
window() {
  for _ in $(seq 1 100); do
    kill -0 "$reader_pid" 2>/dev/null || { cat "$work/reader.log" >&2; shot_fail "the reader ended"; }
    id=$(xdotool search --all --onlyvisible --pid "$reader_pid" --name "^$1( — .*)?\$" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  shot_fail "no window \"$1\""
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
