#!/usr/bin/env bash
# Makes docs/skin-light.png, docs/skin-dark.png, docs/skin-ink.png (the reader wearing each
# shipped skin), docs/skinmanager.png (the skin manager open on "我的皮肤" after a click on
# 夜幕 put that skin on) and docs/settings-reader.png (the settings dialog opened from the main
# menu's "系统配置") from the real reader on a private Xvfb display, driven with xdotool as a
# person would. The skins are built from data/skins/ with lumoskin and listed in skins/skin.txt
# as the manager lists downloaded ones; no service is needed. Everything it starts stops.
# Usage: docs/skins-screenshot.sh [build folder]   (needs Xvfb, xdotool, imagemagick, sqlite3,
# iconv)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${LUMOPAGE_BUILD_DIR:-$root/build}}"
program="$build/program"
. "$root/docs/lib-shot.sh"
shot_need Xvfb xdotool import display convert sqlite3 iconv
shot_built "$program" lumopage lumoskin db/book.dat skins/skin.html skins/del.gif
shot_begin skinshot

# --- The reader's folder: a small bookshelf and the three skins, installed ----------------
shot_reader "$program" "$work/reader"
mkdir -p "$home/skins"
cp "$program/skins/skin.html" "$program/skins/del.gif" "$home/skins/"
for name in light dark ink; do
  "$program/lumoskin" build "$root/data/skins/$name/skin.def" -o "$home/skins/$name.skn" >/dev/null
  cp "$root/data/skins/$name/preview.png" "$home/skins/$name.png"
done
# What the manager writes to skins/skin.txt for a downloaded skin (newest first), in GBK.
entry() {
  printf '<DIV class=item><A href="about:blank?[act/uskin][skinname/%s]"><IMG src="%s" title="%s"></A>' \
    "$1" "$3" "$2"
  printf '<SPAN title="%s"><A href="about:blank?[act/sskin][skinname/%s]"><img src="del.gif"></A>%s</SPAN></DIV>\r\n' \
    "$2" "$1" "$2"
}
{ entry ink.skn 水墨 ink.png; entry dark.skn 夜幕 dark.png; entry light.skn 晴空 light.png; } |
  iconv -f UTF-8 -t GBK >"$home/skins/skin.txt"
{
  echo "BEGIN;"
  echo "INSERT INTO book_type (typename, paix) VALUES ('追读', 1), ('收藏', 2);"
  paix=0
  for novel in "1|青石巷|林听雨" "1|不眠书|林听雨" "1|风过竹林|沈青禾" "2|纸上灯|苏未眠" "2|北方的河灯|周远"; do
    IFS='|' read -r type name author <<<"$novel"
    paix=$((paix + 1))
    echo "INSERT INTO book_list (typeid, bookname, authorname, muluurl, downtype, paix)" \
      "VALUES ($type, '$name', '$author', 'http://127.0.0.1:9/book/$paix/', 0, $paix);"
  done
  echo "COMMIT;"
} | shot_library
settings() {
  printf '[mainset]\r\nfullscreen=0\r\nwidth=1100\r\nheight=660\r\ndefaultskin=%s\r\n' "$1" \
    >"$home/config/set.ini"
}

# --- A private X display with a desktop-like backdrop ------------------------------------
shot_xvfb
convert -size 1600x1000 gradient:'#4b6a8c'-'#2a3a52' "$work/backdrop.png"
backdrop() { display -window root "$work/backdrop.png" 2>/dev/null || true; }

start_reader() {
  settings "$1"
  "$program/lumopage" >>"$work/reader.log" 2>&1 &
  reader_pid=$!
  shot_track "$reader_pid"
  xdotool search --sync --onlyvisible --name '^墨页灯$' >/dev/null
  sleep 3
}
# x y w h of the visible window named $1.
geometry() {
  local id
  id=$(xdotool search --onlyvisible --name "$1" | tail -1)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  echo "$X $Y $WIDTH $HEIGHT"
}
# The main window with 40 pixels of desktop around it.
shoot() {
  local x y w h
  read -r x y w h < <(geometry '^墨页灯$')
  xdotool mousemove 5 995
  # The root window loses the picture once a window closes over it: painted again each time.
  backdrop
  sleep 0.5
  import -window root -crop "$((w + 80))x$((h + 80))+$((x - 40))+$((y - 40))" +repage "$1"
}

for name in light dark ink; do
  start_reader "$name.skn"
  shoot "$root/docs/skin-$name.png"
  shot_stop "$reader_pid"
done

# The manager from "皮肤切换" (the title row's buttons sit at the frame's top right; the light
# skin's margins are 5), then a click on 夜幕's preview.
start_reader light.skn
read -r x y w h < <(geometry '^墨页灯$')
frame_right=$((x + w - 5)) frame_top=$((y + 5))
xdotool mousemove $((frame_right - 99)) $((frame_top + 12)) click 1
sleep 3
read -r mx my mw mh < <(geometry '^皮肤管理$')
xdotool mousemove $((mx + 333)) $((my + 138)) click 1
sleep 2
grep -q 'defaultskin=dark.skn' "$home/config/set.ini" || shot_fail "the manager did not switch the skin"
shoot "$root/docs/skinmanager.png"
# Closed by its own button; then "系统配置" of the main menu ("主菜单" beside "皮肤切换").
xdotool mousemove $((mx + 627)) $((my + 15)) click 1
sleep 1
xdotool mousemove $((frame_right - 77)) $((frame_top + 12)) click 1
sleep 1
xdotool mousemove_relative 52 146 click 1
sleep 2
shoot "$root/docs/settings-reader.png"
echo "wrote docs/skin-{light,dark,ink}.png, docs/skinmanager.png and docs/settings-reader.png"
