#!/usr/bin/env bash
# scripts/run's reader folder: stand-ins that run the build's programs until an update brings
# programs of its own, and the wait for every reader and updater of that folder. The build's
# programs are stand-ins that hold until the test lets them go (through named pipes).
set -euo pipefail
. "$1"
tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

home="$tmp/home"
other="$tmp/other"
program="$tmp/program"
mkdir -p "$home" "$other" "$program"
for name in lumopage update; do
  # Says it runs, then holds until its folder's pipe is written.
  printf '#!/bin/sh\necho "%s $$" > "$LUMOPAGE_HOME/ready"\nread line < "$LUMOPAGE_HOME/hold"\n' \
    "$name" > "$program/$name"
  chmod 755 "$program/$name"
done
for h in "$home" "$other"; do mkfifo "$h/ready" "$h/hold"; done

# Stand-ins are put in place, run the build's program, and are renewed; an update's own
# program is kept.
install_stand_ins "$home" "$program"
for name in lumopage update; do
  [ -x "$home/$name" ] || fail "no stand-in for $name"
  is_own_program "$home/$name" && fail "the stand-in for $name taken for a program of its own"
done
printf '#!/bin/sh\necho release\n' > "$home/lumopage"
chmod 755 "$home/lumopage"
install_stand_ins "$home" "$program"
[ "$("$home/lumopage")" = release ] || fail "an update's reader was replaced"
is_own_program "$home/lumopage" || fail "an update's reader not taken as its own"
rm "$home/lumopage"
install_stand_ins "$home" "$program"
install_stand_ins "$other" "$program"

# Nothing runs: the wait returns at once.
[ -z "$(home_pids "$home")" ] || fail "processes found before any ran"
timeout 20 bash -c ". '$1'; wait_home_idle '$home'" || fail "wait without processes"

# The updater of this folder runs (started through its stand-in), and a reader of another.
LUMOPAGE_HOME="$home" "$home/update" &
pids+=($!)
LUMOPAGE_HOME="$other" "$other/lumopage" &
pids+=($!)
read -r started < "$home/ready"
read -r otherstarted < "$other/ready"
[ "${started%% *}" = update ] || fail "started: $started"
found="$(home_pids "$home")"
[ "$found" = "${started#* }" ] || fail "home_pids: '$found', running: $started"
[ "$(home_pids "$other")" = "${otherstarted#* }" ] || fail "the other folder's reader not found"

bash -c ". '$1'; wait_home_idle '$home'" &
waiter=$!
pids+=("$waiter")
# The updater still holds, so the wait cannot have ended.
kill -0 "$waiter" 2>/dev/null || fail "the wait ended while the updater ran"
echo go > "$home/hold"
timeout 20 tail --pid="$waiter" -f /dev/null || fail "the wait did not end with the updater"
# The other folder's reader still runs and never kept this folder's wait.
kill -0 "${pids[1]}" || fail "the other reader ended"
echo go > "$other/hold"
echo "PASS"
