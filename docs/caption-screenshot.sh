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
for tool in Xvfb curl sqlite3 iconv import xdotool; do
  command -v "$tool" >/dev/null || { echo "caption-screenshot: $tool is missing" >&2; exit 1; }
done
for file in lumopage lumopage-service db/book.dat book/bank.html; do
  [ -e "$program/$file" ] || { echo "caption-screenshot: $program/$file is missing (build first)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/lumo-shot.XXXXXX)"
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

# --- The service and its demo sites -------------------------------------------------------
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
[ -n "$port" ] || { echo "caption-screenshot: lumopage-service did not start" >&2; cat "$work/service.log" >&2; exit 1; }
echo "caption-screenshot: service http://127.0.0.1:$port/, demo sites on port $demo"
# The growing novel 《不眠书》 publishes a few more chapters first, for a longer chapter list.
for _ in $(seq 1 9); do curl -sf -o /dev/null -X POST "http://127.0.0.1:$demo/admin/grow"; done

# --- The reader's folder: 《不眠书》 on its bookshelf, not yet fetched --------------------------
home="$work/reader"
mkdir -p "$home/db" "$home/config" "$home/book"
cp "$program/db/book.dat" "$home/db/book.dat"
cp "$program/book/bank.html" "$home/book/bank.html"
rules="$service_data/files/demo/bookset.dat"
cp "$rules" "$home/db/bookset.dat"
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
} | iconv -f UTF-8 -t GBK | sqlite3 "$home/db/book.dat"
bookid=$(sqlite3 "$home/db/book.dat" "SELECT bookid FROM book_list WHERE muluurl = '$url';")

# --- A private X display and the reader -------------------------------------------------
export LUMOPAGE_HOME="$home" XDG_CONFIG_HOME="$home/xdg" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "caption-screenshot: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# The reader's own update ("更新全部" at start-up) fetches the chapter list and chapters.
settings 1
"$program/lumopage" >"$work/reader.log" 2>&1 &
reader_pid=$!
count() { sqlite3 -cmd ".timeout 2000" "$home/db/book.dat" "$1"; }
last="" steady=0
for _ in $(seq 1 240); do
  sleep 0.5
  kill -0 "$reader_pid" 2>/dev/null || { echo "caption-screenshot: the reader ended" >&2; cat "$work/reader.log" >&2; exit 1; }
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
[ "$steady" -ge 4 ] || { echo "caption-screenshot: the update did not finish ($last)" >&2; exit 1; }
stop "$reader_pid"
reader_pid=""

# Reading aloud: the first unread chapter in the reader view, then "朗读"; the picture is
# taken of the whole screen a few lines into the chapter.
settings 0
"$program/lumopage" --open-novel "$bookid" --read-unread --read-aloud >>"$work/reader.log" 2>&1 &
reader_pid=$!
sleep 9
kill -0 "$reader_pid" 2>/dev/null || { echo "caption-screenshot: the reader ended" >&2; cat "$work/reader.log" >&2; exit 1; }
# Xvfb has no window manager to keep the caption window above the others: raise it by hand.
for window in $(xdotool search --onlyvisible --class lumopage); do
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" = 860 ] && xdotool windowraise "$window"
done
import -window root -crop 1200x740+200+130 +repage "$root/docs/caption.png"
echo "wrote docs/caption.png"
