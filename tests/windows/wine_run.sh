#!/usr/bin/env bash
# Runs a Windows test program under Wine, as CMake's emulator for the Windows
# build: in the build's private prefix, on an Xvfb of its own, under a time
# limit. Wine's own long-lived processes (wineserver, services) are started
# first with their output to a log, so that they never hold the caller's
# pipe open; only the program's output reaches it. At the end the prefix's
# wineserver and the Xvfb are ended, by prefix and by PID.
#   wine_run.sh PROGRAM.exe [ARGUMENTS...]
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prefix="${KAPLO_WINE_PREFIX:-$(dirname "$1")/wine-prefix}"
bash "$here/wine_prefix.sh" "$prefix" || exit 1
log="$prefix.run.log"
exec 8>"$prefix.run.lock"
flock 8   # one program at a time per prefix
# Xvfb picks a free display number itself and says which.
number_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$number_file" >>"$log" 2>&1 &
xvfb=$!
finish() {
  wineserver -k >>"$log" 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
}
trap finish EXIT
for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
display=":$(head -n1 "$number_file")"
rm -f "$number_file"
export WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY="$display"
timeout 60 wine cmd /c exit >>"$log" 2>&1 </dev/null
# About one start in ten hangs in Wine's debugger: a second try then.
for attempt in 1 2; do
  timeout 120 wine "$@" </dev/null
  status=$?
  [ "$status" -ne 124 ] && exit "$status"
  echo "wine_run.sh: $1 did not end within 120 s (try $attempt)" >&2
  wineserver -k >>"$log" 2>&1 || true
done
exit "$status"
