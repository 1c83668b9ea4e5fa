#!/usr/bin/env bash
# Makes the private Wine prefix the Windows tests run in, once: Wine's own
# fonts where Wine looks for them, and frames Wine draws itself (there is no
# window manager on the tests' X servers). Several callers at once: the first
# makes it, the others wait for it.
#   wine_prefix.sh PREFIX
set -euo pipefail
prefix="$1"
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.kaplo-ready" ] && exit 0
rm -rf "$prefix"
log="$prefix.log"
# wineboot needs an X server; one of its own, ended by its PID.
# Xvfb picks a free display number itself and says which.
number_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$number_file" >>"$log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
display=":$(head -n1 "$number_file")"
rm -f "$number_file"
export WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY="$display" WINEDLLOVERRIDES="mscoree,mshtml="
timeout 120 wineboot -i >>"$log" 2>&1
mkdir -p "$prefix/drive_c/windows/Fonts"
cp /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/"
timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$log" 2>&1
timeout 60 wineserver -w >>"$log" 2>&1 || WINEPREFIX="$prefix" wineserver -k >>"$log" 2>&1 || true
touch "$prefix/.kaplo-ready"
