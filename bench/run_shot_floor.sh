#!/usr/bin/env bash
# kaplo --shot as a whole process beside its floor (bench/shot_floor/: the
# least work that writes the same file), BMP and JPEG at quality 90, into a
# folder on the disk and one on tmpfs: on an Xvfb of 1920x1080x24 and on a
# headless sway of 1920x1080 at 60 Hz, each with a photo-like picture. First
# each pair's files are compared byte for byte (cmp), then all are timed in
# one interleaved run (medians).
# KAPLO_BEFORE=/path/to/an/older/kaplo puts that program's runs beside these.
# KAPLO_BENCH_DISPLAY=N takes the X display :N instead of a free one;
# KAPLO_BENCH_TMP=FOLDER puts the work folder (and sway's runtime) there;
# KAPLO_BENCH_TMPFS=FOLDER is the tmpfs folder (default /dev/shm).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/setup.sh"
kaplo_install
kaplo_install "${KAPLO_TEST_PACKAGES[@]}"
kaplo_build kaplo kaplo-window kaplo-desktop kaplo-screencopy shot_floor paint_root
source "$root/bench/sway_session.sh"
kaplo="$root/build/kaplo"
floors="$root/build/bench"
before="${KAPLO_BEFORE:-}"
runs="${KAPLO_BENCH_RUNS:-25}"
work=$(mktemp -d "${KAPLO_BENCH_TMP:-/tmp}/kaplo-bench-floor.XXXXXX")
memory=$(mktemp -d "${KAPLO_BENCH_TMPFS:-/dev/shm}/kaplo-bench-floor.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work" "$memory"
}
trap cleanup EXIT
chmod 755 "$work"
convert -size 1920x1080 plasma:fractal -seed 1 -depth 8 "PNG24:$work/bg.png"
convert "$work/bg.png" "$work/bg.ppm"
chmod 644 "$work/bg.png"

# The same file from kaplo and from the floor, in `folder`: or the run stops.
same_bytes() {
  local way="$1" format="$2" folder="$3"
  rm -f "$folder"/*
  local args=(--shot)
  [ "$format" = bmp ] || args+=(--jpeg "$format")
  local written
  written=$(KAPLO_DRIVE_C="$folder" "$kaplo" "${args[@]}")
  if [ "$format" = bmp ]; then
    "$floors/shot_floor_${way}_bmp" "$folder" floor >/dev/null
  else
    "$floors/shot_floor_${way}_jpeg" "$folder" floor "$format" >/dev/null
  fi
  cmp "$written" "$folder/floor"
  rm -f "$folder"/*
}

# The interleaved run of both ways to write, into `folder`.
timed_run() {
  local way="$1" folder="$2"
  local rows=()
  if [ -n "$before" ]; then
    rows+=("before: kaplo --shot=$before --shot" "before: kaplo --shot --jpeg 90=$before --shot --jpeg 90")
  fi
  rows+=("kaplo --shot=$kaplo --shot" "floor BMP=$floors/shot_floor_${way}_bmp $folder floor"
         "kaplo --shot --jpeg 90=$kaplo --shot --jpeg 90"
         "floor JPEG 90=$floors/shot_floor_${way}_jpeg $folder floor 90")
  KAPLO_DRIVE_C="$folder" /usr/bin/python3 "$root/bench/whole_process.py" --clean "$folder" \
    "$runs" "${rows[@]}"
}

mkdir "$work/disk"
if [ -n "${KAPLO_BENCH_DISPLAY:-}" ]; then
  number="$KAPLO_BENCH_DISPLAY"
  Xvfb ":$number" -screen 0 1920x1080x24 -noreset -nolisten tcp >/dev/null 2>&1 &
  pids+=("$!")
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
else
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 1920x1080x24 -noreset -nolisten tcp >/dev/null 2>&1 &
  pids+=("$!")
  read -r -u "$displayfd" number
  exec {displayfd}<&-
fi
export DISPLAY=":$number"
"$root/build/bench/paint_root" "$work/bg.ppm"
(
  unset WAYLAND_DISPLAY
  for folder in "$work/disk" "$memory"; do
    same_bytes x11 bmp "$folder"
    same_bytes x11 90 "$folder"
  done
  echo "== Xvfb 1920x1080x24, whole processes, files on the disk ($work/disk)"
  timed_run x11 "$work/disk"
  echo "== Xvfb 1920x1080x24, whole processes, files on tmpfs ($memory)"
  timed_run x11 "$memory"
)
unset DISPLAY

start_sway
export XDG_RUNTIME_DIR="$work/run-client" WAYLAND_DISPLAY="$work/run/wayland-1"
for folder in "$work/disk" "$memory"; do
  same_bytes screencopy bmp "$folder"
  same_bytes screencopy 90 "$folder"
done
echo "== sway 1920x1080 at 60 Hz (a copy waits for the next frame), files on the disk"
timed_run screencopy "$work/disk"
echo "== sway 1920x1080 at 60 Hz (a copy waits for the next frame), files on tmpfs"
timed_run screencopy "$memory"
