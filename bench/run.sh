#!/usr/bin/env bash
# Builds, then measures whole shots on private Xvfb screens (1920x1080 and
# 3840x2160 at depth 24, 1920x1080 at depth 16) beside their floors, prints
# the ratios, the resident memory after 20 shots, and kaplo beside peers as
# whole processes (interleaved, each file synced);
# then the same on a headless Wayland session (run_wayland.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/setup.sh"
kaplo_install
command -v scrot >/dev/null || apt-get install -y -qq --no-install-recommends scrot >/dev/null
kaplo_build
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
json=$(mktemp /tmp/kaplo-bench.XXXXXX.json)
trap 'rm -f "$json"' EXIT
for screen in 1920x1080x24 3840x2160x24 1920x1080x16; do
  size=${screen%x*}
  number=170
  while [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 "$screen" -noreset -nolisten tcp >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
  # Something to look at: a photo-like picture over the whole screen.
  convert -size "$size" plasma:fractal -seed 1 -depth 8 /tmp/kaplo-bench-bg.ppm
  DISPLAY=":$number" "$root/build/bench/paint_root" /tmp/kaplo-bench-bg.ppm
  echo "== $screen (medians of 15 interleaved runs)"
  DISPLAY=":$number" "$root/build/bench/bench_shot" --benchmark_min_time=0.3 \
    --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_filter='^BM_(Bare|Plain|BmpShot|BmpFloor|JpegCompression|JpegShot|JpegFloor)' \
    --benchmark_out="$json" --benchmark_out_format=json "$@" >/dev/null 2>&1
  /usr/bin/python3 "$root/bench/ratios.py" "$json"
  DISPLAY=":$number" "$root/build/bench/bench_shot" --benchmark_filter=Resident 2>/dev/null |
    grep -oE '(after|allowed|frame|idle)_MB=[0-9.]+' | tr '\n' ' ' | sed 's/^/  resident memory: /'
  echo
  # kaplo and its peers as whole processes, interleaved, each file put on
  # the disk before the time stops, as kaplo does itself.
  folder=$(mktemp -d /tmp/kaplo-bench-peers.XXXXXX)
  echo "  whole processes, interleaved, each file synced:"
  env -u WAYLAND_DISPLAY DISPLAY=":$number" KAPLO_DRIVE_C="$folder" /usr/bin/python3 \
    "$root/bench/whole_process.py" --clean "$folder" --sync 9 \
    "kaplo --shot=$root/build/kaplo --shot" \
    "kaplo --shot --jpeg 90=$root/build/kaplo --shot --jpeg 90" \
    "scrot x.bmp=scrot -o $folder/s.bmp" \
    "scrot -q 90 x.jpg=scrot -o -q 90 $folder/s.jpg" \
    "import -window root x.bmp=import -window root $folder/i.bmp"
  rm -rf "$folder"
  if [ "$screen" = 1920x1080x24 ]; then
    echo "-- a series of 10 shots at interval 1"
    DISPLAY=":$number" "$root/build/bench/bench_series"
  fi
  kill $pid; wait $pid 2>/dev/null || true
done
bash "$root/bench/run_wayland.sh"
bash "$root/bench/run_one_shot.sh"
