#!/usr/bin/env bash
# Makes docs/mainwindow.png, docs/chapterlist.png and docs/readerview.png from the demo novels
# that scripts/run offers: a lumopage-service with its demo sites on loopback (the ports of
# scripts/run when they are free, other free ones otherwise), a reader in a folder of its own
# whose bookshelf holds the demo novels at their real addresses and fetches them with its own
# update, all on a private Xvfb display. Everything it starts stops at the end.
# Usage: docs/screenshot.sh [build folder]   (needs Xvfb, curl, sqlite3 and iconv)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${LUMOPAGE_BUILD_DIR:-$root/build}}"
program="$build/program"
. "$root/docs/lib-shot.sh"
shot_need Xvfb curl sqlite3 iconv
shot_built "$program" lumopage lumopage-service db/book.dat book/bank.html
shot_begin shot

# --- The service and its demo sites -------------------------------------------------------
shot_service_data "$root"
shot_demo_service "$program" "$service_data"
echo "screenshot: service http://127.0.0.1:$port/, demo sites on port $demo"
# The growing novel 《不眠书》 publishes a few more chapters first, for a longer chapter list.
for _ in $(seq 1 9); do curl -sf -o /dev/null -X POST "http://127.0.0.1:$demo/admin/grow"; done

# --- The reader's folder: the demo novels on its bookshelf, not yet fetched ---------------
shot_reader "$program" "$work/reader"
cp "$program/book/bank.html" "$home/book/bank.html"
shot_reader_rules
# setvid: the reader holds the service's newest rule file already.
settings() {
  printf '[mainset]\r\nfullscreen=0\r\nwidth=1180\r\nheight=720\r\nautodbook=%s\r\nsetvid=%s\r\n' \
    "$1" "$(stat -c %Y "$rules")" >"$home/config/set.ini"
}
shot_demo_shelf "$demo"
gbk="http://127.0.0.1:$demo/gbk/book" utf8="http://localhost:$demo/utf8/books"
bookid() { sqlite3 "$home/db/book.dat" "SELECT bookid FROM book_list WHERE muluurl = '$1';"; }

# --- A private X display and the reader -------------------------------------------------
shot_xvfb

# The reader's own update ("更新全部" at start-up) fetches every chapter list and chapter.
settings 1
"$program/lumopage" >"$work/reader.log" 2>&1 &
reader_pid=$!
shot_track "$reader_pid"
count() { sqlite3 -cmd ".timeout 2000" "$home/db/book.dat" "$1"; }
last="" steady=0
for _ in $(seq 1 240); do
  sleep 0.5
  kill -0 "$reader_pid" 2>/dev/null || { cat "$work/reader.log" >&2; shot_fail "the reader ended"; }
  novels=$(count "SELECT count(DISTINCT bookid) FROM book_zhangjie;")
  blank=$(count "SELECT count(*) FROM book_zhangjie WHERE zishutongji = 0;")
  now="$novels/$blank/$(count "SELECT count(*), sum(zishutongji) FROM book_zhangjie;")"
  if [ "$novels" = 5 ] && [ "$blank" = 0 ] && [ "$now" = "$last" ]; then
    steady=$((steady + 1))
    [ "$steady" -ge 4 ] && break
  else
    steady=0
  fi
  last=$now
done
[ "$steady" -ge 4 ] || shot_fail "the update did not finish ($last)"
shot_stop "$reader_pid"
echo "screenshot: fetched $(count "SELECT count(*) FROM book_zhangjie;") chapters of 5 novels"

# Reading as a user does: each run shows the next unread chapter, which marks it read.
settings 0
shot() { "$program/lumopage" --screenshot "$@" >>"$work/reader.log" 2>&1; }
read_next() { shot "$work/skipped.png" --open-novel "$1" --read-unread; }
qingshi=$(bookid "$gbk/1/") bumian=$(bookid "$gbk/3/")
read_next "$qingshi"
read_next "$qingshi"
shot "$root/docs/readerview.png" --open-novel "$qingshi" --read-unread
read_next "$bumian"
read_next "$bumian"
read_next "$(bookid "$utf8/5/")"
shot "$root/docs/chapterlist.png" --open-novel "$bumian"
shot "$root/docs/mainwindow.png"
echo "wrote docs/mainwindow.png, docs/chapterlist.png and docs/readerview.png"
