#!/usr/bin/env bash
# Makes docs/updater.png: a lumopage-service on loopback publishes a signed release, and the
# updater of a build that knows the publisher key installs it on a private Xvfb display; the
# picture is taken while a file of the release that the updater runs is still at work. The
# run goes on to its end: the release's new reader script records that it was started.
# Usage: docs/updater-screenshot.sh BUILD KEYFILE
#   (the service listens on the port of the build's LUMOPAGE_SERVICE_URL, by default 8790)
#   BUILD    a build configured with -DLUMOPAGE_PUBLISHER_KEY=<the public key of KEYFILE>
#   KEYFILE  made by "lumopage-service keygen --key KEYFILE"
# Needs Xvfb and ImageMagick (import, convert).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?build folder}" && pwd)"
key="$(cd "$(dirname "${2:?key file}")" && pwd)/$(basename "$2")"
program="$build/program"
. "$root/docs/lib-shot.sh"
shot_begin updater-shot

# The release: a big data file, a script the updater runs (it takes a few seconds) and the
# new reader, which only notes that it was started.
mkdir -p "$work/new/book" "$work/service" "$work/home/config" "$work/home/book"
head -c 12000000 /dev/urandom >"$work/new/book/big.dat"
printf '#!/bin/sh\nsleep 4\n' >"$work/new/migrate.sh"
printf '#!/bin/sh\necho "reader started in $(pwd)" > "$(dirname "$0")/restarted.txt"\n' >"$work/new/lumopage"
"$program/lumopage-service" release --data "$work/service" --key "$key" --version 1.01 \
  --from "$work/new" book/big.dat migrate.sh:run lumopage

# The updater asks the build's service URL (the default local service on port 8790).
shot_service "$program" "$(shot_service_port "$build")" "$work/service"

# The program folder: the updater and the settings of version 1.00.
cp "$program/update" "$work/home/update"
printf '[mainset]\r\nversionid=1.00\r\n' >"$work/home/config/set.ini"

shot_xvfb
(cd "$work/home" && LUMOPAGE_HOME="$work/home" ./update >"$work/update.log" 2>&1) &
update_pid=$!
sleep 2.5
import -window root "$work/root.png"
convert "$work/root.png" -trim +repage "$root/docs/updater.png"
wait "$update_pid" || true
cat "$work/update.log"
for _ in $(seq 1 50); do [ -e "$work/home/restarted.txt" ] && break; sleep 0.1; done
echo "updater: $(tr -d '\r' <"$work/home/config/set.ini" | grep versionid); $(cat "$work/home/restarted.txt" 2>/dev/null || echo 'reader not started')"
ls -l "$work/home" "$work/home/book"
echo "wrote docs/updater.png"
