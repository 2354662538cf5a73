#!/usr/bin/env bash
# Makes docs/mainwindow.png and docs/chapterlist.png: the reader under Xvfb with a small
# library of a few novels. Usage: docs/screenshot.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
home="$(mktemp -d /tmp/lumo-shot.XXXXXX)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/db" "$home/config" "$home/book"
cp "$build/program/db/book.dat" "$home/db/book.dat"
printf '[mainset]\r\nfullscreen=0\r\nwidth=1100\r\nheight=680\r\n' >"$home/config/set.ini"

# The library holds GBK texts: the statements are written in UTF-8 and converted.
{
  echo "BEGIN;"
  echo "INSERT INTO book_type (typename, paix) VALUES ('玄幻奇幻', 1), ('都市言情', 2), ('历史军事', 3);"
  n=0
  for b in "1|山海长歌|青石|1" "1|星河入梦|北辰|2" "2|长街灯火|林晚|3" "2|雨落江南|苏白|4" "3|铁马冰河|顾远|5"; do
    IFS='|' read -r type name author paix <<<"$b"
    n=$((n + 1))
    echo "INSERT INTO book_list (typeid, bookname, authorname, muluurl, downtype, paix) VALUES ($type, '$name', '$author', 'http://127.0.0.1:8790/demo/book/$n/', 0, $paix);"
    for c in $(seq 1 $((20 + n * 7))); do
      vol=$(( (c - 1) / 12 + 1 ))
      read=$(( c <= 14 + n ? 1 : 0 ))
      echo "INSERT INTO book_zhangjie (bookid, zhangjiename, fenjuanname, zhangjieurl, paix, zishutongji, readstate, addtime) VALUES ($n, '第${c}章 风起${c}', '第${vol}卷', 'http://127.0.0.1:8790/demo/book/$n/$c.html', $c, $((2800 + c * 37 % 900)), $read, '2026-12-0$(( c % 9 + 1 )) 0$(( c % 10 )):1$(( c % 6 )):0$(( c % 10 )).000');"
    done
  done
  echo "COMMIT;"
} | iconv -f UTF-8 -t GBK | sqlite3 "$home/db/book.dat"

export LUMOPAGE_HOME="$home" XDG_CONFIG_HOME="$home/xdg"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$home/run}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
run() { xvfb-run -a -s "-screen 0 1280x800x24" "$build/program/lumopage" "$@"; }
run --screenshot "$root/docs/mainwindow.png"
run --open-novel 1 --screenshot "$root/docs/chapterlist.png"
echo "wrote docs/mainwindow.png and docs/chapterlist.png"
