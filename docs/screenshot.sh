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
for tool in Xvfb curl sqlite3 iconv; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing" >&2; exit 1; }
done
for file in lumopage lumopage-service db/book.dat book/bank.html; do
  [ -e "$program/$file" ] || { echo "screenshot: $program/$file is missing (build first)" >&2; exit 1; }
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
[ -n "$port" ] || { echo "screenshot: lumopage-service did not start" >&2; cat "$work/service.log" >&2; exit 1; }
echo "screenshot: service http://127.0.0.1:$port/, demo sites on port $demo"
# The growing novel 《不眠书》 publishes a few more chapters first, for a longer chapter list.
for _ in $(seq 1 9); do curl -sf -o /dev/null -X POST "http://127.0.0.1:$demo/admin/grow"; done

# --- The reader's folder: the demo novels on its bookshelf, not yet fetched ---------------
home="$work/reader"
mkdir -p "$home/db" "$home/config" "$home/book"
cp "$program/db/book.dat" "$home/db/book.dat"
cp "$program/book/bank.html" "$home/book/bank.html"
rules="$service_data/files/demo/bookset.dat"
cp "$rules" "$home/db/bookset.dat"
# setvid: the reader holds the service's newest rule file already.
settings() {
  printf '[mainset]\r\nfullscreen=0\r\nwidth=1180\r\nheight=720\r\nautodbook=%s\r\nsetvid=%s\r\n' \
    "$1" "$(stat -c %Y "$rules")" >"$home/config/set.ini"
}
gbk="http://127.0.0.1:$demo/gbk/book" utf8="http://localhost:$demo/utf8/books"
# What "新增分类" and "新增小说" write, in the library's GBK.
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
bookid() { sqlite3 "$home/db/book.dat" "SELECT bookid FROM book_list WHERE muluurl = '$1';"; }

# --- A private X display and the reader -------------------------------------------------
export LUMOPAGE_HOME="$home" XDG_CONFIG_HOME="$home/xdg" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# The reader's own update ("更新全部" at start-up) fetches every chapter list and chapter.
settings 1
"$program/lumopage" >"$work/reader.log" 2>&1 &
reader_pid=$!
count() { sqlite3 -cmd ".timeout 2000" "$home/db/book.dat" "$1"; }
last="" steady=0
for _ in $(seq 1 240); do
  sleep 0.5
  kill -0 "$reader_pid" 2>/dev/null || { echo "screenshot: the reader ended" >&2; cat "$work/reader.log" >&2; exit 1; }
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
[ "$steady" -ge 4 ] || { echo "screenshot: the update did not finish ($last)" >&2; exit 1; }
stop "$reader_pid"
reader_pid=""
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
