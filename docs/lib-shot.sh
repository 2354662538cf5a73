# Sourced by the scripts of docs/ that run the programs on a private display: a scratch folder,
# lumopage-service on loopback, Xvfb, and a cleanup that stops everything they started.
#   shot_begin NAME                  $work: a fresh folder; everything stops at exit
#   shot_track PID                   stop this process at exit too
#   shot_answers PORT                something listens on 127.0.0.1:PORT
#   shot_service_port BUILD          the port of the service URL the build was configured with
#   shot_service PROGRAM PORT DATA   lumopage-service serving DATA on 127.0.0.1:PORT ($service_pid)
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

shot_track() { shot_pids+=("$1"); }

shot_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

shot_service_port() {
  local url
  url="$(sed -n 's/^LUMOPAGE_SERVICE_URL:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null)"
  url="${url:-http://127.0.0.1:8790/}"
  url="${url#*://}"
  url="${url%%/*}"
  echo "${url##*:}"
}

shot_service() {
  local program="$1" port="$2" data="$3"
  if shot_answers "$port"; then
    echo "$(basename "$0"): port $port is taken (stop the local service first)" >&2
    exit 1
  fi
  "$program/lumopage-service" serve --listen "127.0.0.1:$port" --data "$data" \
    >"$work/service.log" 2>&1 &
  service_pid=$!
  shot_track "$service_pid"
  for _ in $(seq 1 50); do shot_answers "$port" && return 0; sleep 0.1; done
  echo "$(basename "$0"): lumopage-service did not start" >&2
  cat "$work/service.log" >&2
  exit 1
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
  [ -n "$number" ] || { echo "$(basename "$0"): Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
}
