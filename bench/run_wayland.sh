#!/usr/bin/env bash
# Shots on a headless sway of 1920x1080 at 60 Hz and at 240 Hz (a copy waits
# for the next frame): screen copy beside the bare frame, and kaplo --shot
# beside grim as whole processes (interleaved, each file synced); the portal beside its call alone; the resident memory of the real
# program after 20 shots. Run by run.sh after the X11 figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/setup.sh"
kaplo_install "${KAPLO_TEST_PACKAGES[@]}"

session=$(mktemp -d /tmp/kaplo-bench-sway.XXXXXX)
pids=()
# The bus and PipeWire each lead a process group of their own, which the
# services the bus starts join: a group is ended by its leader's PID, so
# that nothing this run did not start is touched.
groups=()
end_groups() {
  for group in "${groups[@]}"; do kill -- "-$group" 2>/dev/null || true; done
  groups=()
}
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  end_groups
  umount -l "$session/run-client/doc" 2>/dev/null || true
  rm -rf "$session"
}
trap cleanup EXIT
chmod 755 "$session"
convert -size 1920x1080 plasma:fractal -seed 1 -depth 8 "PNG24:$session/bg.png"
chmod 644 "$session/bg.png"

for rate in 60 240; do
  mkdir -p "$session/run" "$session/run-client" "$session/home" "$session/drive"
  chown 65534:65534 "$session/run" "$session/home"
  chmod 700 "$session/run" "$session/run-client"
  cat >"$session/sway.conf" <<CONF
xwayland disable
swaynag_command -
default_border none
output HEADLESS-1 mode 1920x1080@${rate}Hz pos 0 0 bg $session/bg.png center
for_window [title="^Kaplo\$"] floating enable
CONF
  env -i PATH="$PATH" XDG_RUNTIME_DIR="$session/run" HOME="$session/home" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
    setpriv --reuid=65534 --regid=65534 --clear-groups sway -c "$session/sway.conf" >/dev/null 2>&1 &
  sway_pid=$!
  pids+=("$sway_pid")
  for _ in $(seq 100); do ls "$session"/run/sway-ipc.*.sock >/dev/null 2>&1 && break; sleep 0.05; done
  sleep 0.5
  export XDG_RUNTIME_DIR="$session/run-client" WAYLAND_DISPLAY="$session/run/wayland-1" \
    XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway HOME="$session/home"
  unset DISPLAY
  echo "== sway 1920x1080 at $rate Hz (frame interval $(awk "BEGIN{printf \"%.1f\", 1000/$rate}") ms)"
  "$root/build/bench/bench_wayland" --benchmark_min_time=1 \
    --benchmark_filter='Screencopy' 2>/dev/null | grep -E '^BM_' | sed 's/^/  /'
  echo "  whole processes, interleaved, each file synced:"
  KAPLO_DRIVE_C="$session/drive" /usr/bin/python3 "$root/bench/whole_process.py" \
    --clean "$session/drive" --sync 9 "kaplo --shot (screen copy)=$root/build/kaplo --shot" \
    "grim -t ppm=grim -t ppm $session/drive/g.ppm"
  rm -f "$session"/drive/*
  if [ "$rate" = 60 ]; then
    # The portal, on a private session bus with pipewire, as on a wlroots desktop.
    bus="$session/bus"
    setsid dbus-daemon --session --nofork --address="unix:path=$bus" >/dev/null 2>&1 &
    groups+=("$!")
    for _ in $(seq 100); do [ -e "$bus" ] && break; sleep 0.05; done
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus"
    setsid pipewire >/dev/null 2>&1 &
    groups+=("$!")
    sleep 0.3
    "$root/build/bench/bench_wayland" --benchmark_min_time=2 \
      --benchmark_filter='Portal' 2>/dev/null | grep -E '^BM_' | sed 's/^/  /'
    # The real program: peak resident memory after 20 shots through screen copy.
    KAPLO_DRIVE_C="$session/drive" "$root/build/kaplo" 2>/dev/null &
    kaplo_pid=$!
    pids+=("$kaplo_pid")
    sleep 1.5
    idle=$(grep VmRSS /proc/$kaplo_pid/status | tr -s ' \t' ' ')
    for i in $(seq 20); do wtype -s 50 -M alt -k g -m alt; sleep 0.4; done
    sleep 0.5
    echo "  the real program idle: $idle; after $(ls "$session/drive" | wc -l) shots:" \
      "$(grep -E 'VmHWM|VmRSS' /proc/$kaplo_pid/status | tr -s ' \t' ' ' | tr '\n' ' ')"
    kill "$kaplo_pid"
    end_groups
    unset DBUS_SESSION_BUS_ADDRESS
  fi
  kill "$sway_pid"; wait "$sway_pid" 2>/dev/null || true
  umount -l "$session/run-client/doc" 2>/dev/null || true
  rm -rf "$session/run" "$session/run-client" "$session/drive"
done
