#!/usr/bin/env bash
# Makes docs/caption.png: the caption window of reading aloud floating over the reader view,
# while the reader reads a chapter of the demo novel 《不眠书》 aloud. Like docs/screenshot.sh it
# starts a lumopage-service with its demo sites on loopback and a reader in a folder of its own
# on a private Xvfb display; the reader fetches the novel with its own update, then shows its
# first unread chapter and clicks "朗读". Without a sound server the speech runs on the silent
# clock, in real time. Everything it starts stops at the end.
# Usage: docs/caption-screenshot.sh [build folder]   (needs Xvfb, curl, sqlite3, iconv,
# ImageMagick's import and xdotool)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${LUMOPAGE_BUILD_DIR:-$root/build}}"
program="$build/program"
. "$root/docs/lib-shot.sh"
shot_need Xvfb curl sqlite3 iconv import xdotool
shot_built "$program" lumopage lumopage-service db/book.dat book/bank.html
shot_begin shot

# --- The service and its demo sites -------------------------------------------------------
shot_service_data "$root"
shot_demo_service "$program" "$service_data"
echo "caption-screenshot: service http://127.0.0.1:$port/, demo sites on port $demo"
# The growing novel 《不眠书》 publishes a few more chapters first, for a longer chapter list.
for _ in $(seq 1 9); do curl -sf -o /dev/null -X POST "http://127.0.0.1:$demo/admin/grow"; done

# --- The reader's folder: 《不眠书》 on its bookshelf, not yet fetched --------------------------
shot_reader "$program" "$work/reader"
cp "$program/book/bank.html" "$home/book/bank.html"
shot_reader_rules
# The caption floats over the reader view, where a reader would drag it.
settings() {
  printf '[mainset]\r\nfullscreen=0\r\nwidth=1180\r\nheight=720\r\nautodbook=%s\r\nsetvid=%s\r\n' \
    "$1" "$(stat -c %Y "$rules")" >"$home/config/set.ini"
  printf '[captionset]\r\ncaptionleft=470\r\ncaptiontop=660\r\ncaptionwidth=860\r\n' >>"$home/config/set.ini"
}
url="http://127.0.0.1:$demo/gbk/book/3/"
{
  echo "BEGIN;"
  echo "INSERT INTO book_type (typename, paix) VALUES ('追读', 1);"
  echo "INSERT INTO book_list (typeid, bookname, authorname, muluurl, downtype, paix)" \
    "VALUES (1, '不眠书', '林听雨', '$url', 0, 1);"
  echo "COMMIT;"
} | shot_library
bookid=$(sqlite3 "$home/db/book.dat" "SELECT bookid FROM book_list WHERE muluurl = '$url';")

# --- A private X display and the reader -------------------------------------------------
shot_xvfb

# The reader's own update ("更新全部" at start-up) fetches the chapter list and chapters.
settings 1
"$program/lumopage" >"$work/reader.log" 2>&1 &
reader_pid=$!
shot_track "$reader_pid"
count() { sqlite3 -cmd ".timeout 2000" "$home/db/book.dat" "$1"; }
last="" steady=0
for _ in $(seq 1 240); do
  sleep 0.5
  kill -0 "$reader_pid" 2>/dev/null || { cat "$work/reader.log" >&2; shot_fail "the reader ended"; }
  blank=$(count "SELECT count(*) FROM book_zhangjie WHERE zishutongji = 0;")
  now="$blank/$(count "SELECT count(*), sum(zishutongji) FROM book_zhangjie;")"
  if [ "$now" != "$last" ] || [ "$blank" != 0 ] || [ "$(count "SELECT count(*) FROM book_zhangjie;")" = 0 ]; then
    steady=0
  else
    steady=$((steady + 1))
    [ "$steady" -ge 4 ] && break
  fi
  last=$now
done
[ "$steady" -ge 4 ] || shot_fail "the update did not finish ($last)"
shot_stop "$reader_pid"

# Reading aloud: the first unread chapter in the reader view, then "朗读"; the picture is
# taken of the whole screen a few lines into the chapter.
settings 0
"$program/lumopage" --open-novel "$bookid" --read-unread --read-aloud >>"$work/reader.log" 2>&1 &
reader_pid=$!
shot_track "$reader_pid"
sleep 9
kill -0 "$reader_pid" 2>/dev/null || { cat "$work/reader.log" >&2; shot_fail "the reader ended"; }
# Xvfb has no window manager to keep the caption window above the others: raise it by hand.
for window in $(xdotool search --onlyvisible --class lumopage); do
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" = 860 ] && xdotool windowraise "$window"
done
import -window root -crop 1200x740+200+130 +repage "$root/docs/caption.png"
echo "wrote docs/caption.png"
