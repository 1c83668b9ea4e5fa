#!/usr/bin/env bash
# One shot as a whole process, from start to exit (medians of interleaved
# runs, each written file put on the disk before the time stops, as kaplo
# does itself): kaplo --shot beside scrot on an Xvfb of 1920x1080x24, and beside grim
# on a headless sway of 1920x1080 at 60 Hz; with what process start costs
# (kaplo --version) beside the shot in the process itself.
# KAPLO_BEFORE=/path/to/an/older/kaplo puts that program's runs beside
# these, interleaved, for before-and-after figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/setup.sh"
source "$root/bench/sway_session.sh"
kaplo_install
kaplo_install "${KAPLO_TEST_PACKAGES[@]}"
command -v scrot >/dev/null || apt-get install -y -qq --no-install-recommends scrot >/dev/null
kaplo_build kaplo kaplo-window bench_shot paint_root
kaplo="$root/build/kaplo"
before="${KAPLO_BEFORE:-}"
# The older program's rows, where one is given: "LABEL=ARGUMENTS" each.
before_rows() {
  [ -n "$before" ] || return 0
  for row in "$@"; do printf '%s\n' "before: ${row%%=*}=$before ${row#*=}"; done
}
runs=21
work=$(mktemp -d /tmp/kaplo-bench-one.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir "$work/drive"
export KAPLO_DRIVE_C="$work/drive"
convert -size 1920x1080 plasma:fractal -seed 1 -depth 8 "PNG24:$work/bg.png"
convert "$work/bg.png" "$work/bg.ppm"
chmod 644 "$work/bg.png"

number=180
while [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
Xvfb ":$number" -screen 0 1920x1080x24 -noreset -nolisten tcp >/dev/null 2>&1 &
pids+=("$!")
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
DISPLAY=":$number" "$root/build/bench/paint_root" "$work/bg.ppm"
echo "== Xvfb 1920x1080x24, whole processes"
mapfile -t older < <(before_rows "kaplo --version=--version" "kaplo --shot=--shot" \
                                 "kaplo --shot --jpeg 90=--shot --jpeg 90")
env -u WAYLAND_DISPLAY DISPLAY=":$number" /usr/bin/python3 "$root/bench/whole_process.py" \
  --clean "$work/drive" --sync "$runs" \
  "true (process start alone)=true" "${older[@]}" \
  "kaplo --version=$kaplo --version" \
  "kaplo --shot=$kaplo --shot" \
  "kaplo --shot --jpeg 90=$kaplo --shot --jpeg 90" \
  "scrot x.bmp=scrot -o $work/drive/s.bmp" \
  "scrot -q 90 x.jpg=scrot -o -q 90 $work/drive/s.jpg"
echo "-- the same shots in one process (no start, connection and memory kept)"
env -u WAYLAND_DISPLAY DISPLAY=":$number" "$root/build/bench/bench_shot" \
  --benchmark_filter='^BM_(BmpShot|JpegShot)' --benchmark_min_time=0.5 2>/dev/null |
  grep -E '^BM_' | sed 's/^/  /'
rm -f "$work"/drive/*

start_sway
echo "== sway 1920x1080 at 60 Hz (a copy waits for the next frame, 16.7 ms), whole processes"
env -u DISPLAY XDG_RUNTIME_DIR="$work/run-client" WAYLAND_DISPLAY="$work/run/wayland-1" \
  /usr/bin/python3 "$root/bench/whole_process.py" --clean "$work/drive" --sync "$runs" "${older[@]}" \
  "kaplo --shot (screen copy)=$kaplo --shot" \
  "kaplo --shot --jpeg 90=$kaplo --shot --jpeg 90" \
  "grim -t ppm=grim -t ppm $work/drive/g.ppm" \
  "grim (png)=grim $work/drive/g.png"
