#!/usr/bin/env bash
# Builds, then measures whole shots on private Xvfb screens of 1920x1080 and
# 3840x2160 at depth 24, beside their parts, and a whole process of peers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/setup.sh"
kaplo_install
kaplo_build
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
for size in 1920x1080 3840x2160; do
  number=170
  while [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 "${size}x24" -noreset -nolisten tcp >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
  # Something to look at: a photo-like gradient over the whole screen.
  DISPLAY=":$number" convert -size "$size" plasma:fractal -seed 1 /tmp/kaplo-bench-bg.png 2>/dev/null &&
    DISPLAY=":$number" display -window root /tmp/kaplo-bench-bg.png 2>/dev/null || true
  echo "== $size"
  DISPLAY=":$number" "$root/build/bench/bench_shot" --benchmark_min_time=1 \
    --benchmark_filter='^BM_(Bare|Plain|BmpShot|JpegCompression|JpegShot)' "$@"
  DISPLAY=":$number" "$root/build/bench/bench_shot" --benchmark_filter=PeakMemory | grep -E "PeakMemory"
  if command -v xwd >/dev/null; then
    start=$(date +%s%N); for _ in 1 2 3 4 5; do DISPLAY=":$number" xwd -root -silent >/dev/null; done
    echo "xwd -root: $(( ($(date +%s%N) - start) / 5000000 )) ms per shot"
  fi
  start=$(date +%s%N); for _ in 1 2 3; do DISPLAY=":$number" import -window root /tmp/kaplo-bench-import.bmp; done
  echo "import -window root x.bmp: $(( ($(date +%s%N) - start) / 3000000 )) ms per shot"
  if [ "$size" = 1920x1080 ]; then
    echo "-- a series of 10 shots at interval 1"
    DISPLAY=":$number" "$root/build/bench/bench_series"
  fi
  kill $pid; wait $pid 2>/dev/null || true
done
