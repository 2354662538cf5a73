# Sourced by the scripts of docs/ that run the programs on a private display: a scratch folder,
# lumopage-service on loopback, Xvfb, and a cleanup that stops everything they started.
#   shot_begin NAME                  $work: a fresh folder; everything stops at exit
#   shot_fail MESSAGE                say what went wrong and stop
#   shot_need TOOL...                stop unless every tool is installed
#   shot_built PROGRAM FILE...       stop unless the build made every file
#   shot_track PID                   stop this process at exit too
#   shot_stop PID                    stop a tracked process now
#   shot_answers PORT                something listens on 127.0.0.1:PORT
#   shot_service_port BUILD          the port of the service URL the build was configured with
#   shot_service PROGRAM PORT DATA [DEMO]
#                                    lumopage-service serving DATA on 127.0.0.1:PORT, its demo
#                                    sites on 127.0.0.1:DEMO if given ($service_pid)
#   shot_service_data ROOT           $service_data: a copy of ROOT's data/service
#   shot_demo_service PROGRAM DATA   the same with demo sites on free ports, 8790 and 8791 (those
#                                    of scripts/run) when they are free ($port, $demo)
#   shot_reader PROGRAM HOME         $home: a reader's folder with an empty library, which the
#                                    programs started from now on use
#   shot_reader_rules                the service's demo rule file in the reader's folder ($rules)
#   shot_library                     runs the SQL on stdin on the library, text in its GBK
#   shot_demo_shelf DEMO             the demo novels of the demo sites on port DEMO on the shelf
#   shot_xvfb                        Xvfb on a free display, 1600x1000 ($DISPLAY exported)

shot_pids=()

shot_cleanup() {
  local i pid
  # Last started, first stopped: the programs before the service and the display.
  for ((i = ${#shot_pids[@]} - 1; i >= 0; i--)); do
    pid=${shot_pids[i]}
    if kill "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null || true; fi
  done
  [ -n "${work:-}" ] && rm -rf "$work"
}

shot_begin() {
  work="$(mktemp -d "/tmp/lumo-$1.XXXXXX")"
  trap shot_cleanup EXIT
  trap 'exit 130' INT TERM
}

shot_fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

shot_need() {
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || shot_fail "$tool is missing"; done
}

shot_built() {
  local program="$1" file
  shift
  for file in "$@"; do
    [ -e "$program/$file" ] || shot_fail "$program/$file is missing (build first)"
  done
}

shot_track() { shot_pids+=("$1"); }

# Taken off the list as well: once waited for, its number may go to some other process.
shot_stop() {
  local i
  if kill "$1" 2>/dev/null; then wait "$1" 2>/dev/null || true; fi
  for i in "${!shot_pids[@]}"; do
    [ "${shot_pids[i]}" = "$1" ] && unset 'shot_pids[i]'
  done
  shot_pids=("${shot_pids[@]}")
}

shot_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

shot_service_port() {
  local url
  url="$(sed -n 's/^LUMOPAGE_SERVICE_URL:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null)"
  url="${url:-http://127.0.0.1:8790/}"
  url="${url#*://}"
  url="${url%%/*}"
  echo "${url##*:}"
}

# Starts the service; fails if it is not listening within ten seconds.
shot_service_try() {
  local program="$1" port="$2" data="$3" demo="${4:-}"
  local ports=("$port") options=(--listen "127.0.0.1:$port" --data "$data")
  if [ -n "$demo" ]; then
    ports+=("$demo")
    options+=(--demo-listen "127.0.0.1:$demo")
  fi
  "$program/lumopage-service" serve "${options[@]}" >"$work/service.log" 2>&1 &
  service_pid=$!
  shot_track "$service_pid"
  for _ in $(seq 1 100); do
    kill -0 "$service_pid" 2>/dev/null || break
    if shot_answers "$port" && { [ -z "$demo" ] || shot_answers "$demo"; }; then
      # It gives up on a port that someone else took meanwhile.
      sleep 0.2
      kill -0 "$service_pid" 2>/dev/null && return 0
      break
    fi
    sleep 0.1
  done
  shot_stop "$service_pid"
  service_pid=""
  return 1
}

shot_service() {
  local port
  for port in "$2" ${4:+"$4"}; do
    shot_answers "$port" && shot_fail "port $port is taken (stop the local service first)"
  done
  shot_service_try "$@" && return 0
  cat "$work/service.log" >&2
  shot_fail "lumopage-service did not start"
}

shot_demo_service() {
  local candidate
  for candidate in 8790 $(shuf -i 20000-60000 -n 8); do
    shot_answers "$candidate" || shot_answers "$((candidate + 1))" && continue
    if shot_service_try "$1" "$candidate" "$2" "$((candidate + 1))"; then
      port=$candidate demo=$((candidate + 1))
      return 0
    fi
  done
  cat "$work/service.log" >&2
  shot_fail "lumopage-service did not start"
}

# A copy of the service's data folder of the source tree ROOT, as $service_data.
shot_service_data() {
  service_data="$work/service"
  mkdir -p "$service_data"
  cp -R "$1/data/service/." "$service_data/"
}

# The service's demo rule file in the reader's folder; $rules is the service's copy.
shot_reader_rules() {
  rules="$service_data/files/demo/bookset.dat"
  cp "$rules" "$home/db/bookset.dat"
}

shot_reader() {
  home="$2"
  mkdir -p "$home/db" "$home/config" "$home/book" "$work/run"
  chmod 700 "$work/run"
  cp "$1/db/book.dat" "$home/db/book.dat"
  export LUMOPAGE_HOME="$home" XDG_CONFIG_HOME="$home/xdg" XDG_RUNTIME_DIR="$work/run"
  # The programs draw on the display of shot_xvfb.
  unset QT_QPA_PLATFORM
}

shot_library() { iconv -f UTF-8 -t GBK | sqlite3 "$home/db/book.dat"; }

# What "新增分类" and "新增小说" write: two categories, five novels, none of them fetched yet.
shot_demo_shelf() {
  local gbk="http://127.0.0.1:$1/gbk/book" utf8="http://localhost:$1/utf8/books"
  local novel type name author url paix=0
  {
    echo "BEGIN;"
    echo "INSERT INTO book_type (typename, paix) VALUES ('追读', 1), ('收藏', 2);"
    for novel in "1|青石巷|林听雨|$gbk/1/" "1|不眠书|林听雨|$gbk/3/" "1|风过竹林|沈青禾|$utf8/5/" \
                 "2|纸上灯|苏未眠|$gbk/2/" "2|北方的河灯|周远|$utf8/4/"; do
      IFS='|' read -r type name author url <<<"$novel"
      paix=$((paix + 1))
      echo "INSERT INTO book_list (typeid, bookname, authorname, muluurl, downtype, paix)" \
        "VALUES ($type, '$name', '$author', '$url', 0, $paix);"
    done
    echo "COMMIT;"
  } | shot_library
}

shot_xvfb() {
  local number=""
  # Xvfb picks a free display itself and writes its number to the descriptor.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  shot_track $!
  for _ in $(seq 1 100); do
    number="$(cat "$work/display" 2>/dev/null)"
    [ -n "$number" ] && break
    sleep 0.1
  done
  [ -n "$number" ] || shot_fail "Xvfb did not start"
  export DISPLAY=":$number"
}
