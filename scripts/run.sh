#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kaplo on the session's own
# display (Wayland or X11), or on a private Xvfb when there is none; says
# which way shots are taken.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kaplo_install
kaplo_build_program kaplo kaplo-capture-way

drive="${KAPLO_DRIVE_C:-$HOME}"
echo "Shots land in $drive (drive C). Set KAPLO_DRIVE_C to choose another folder."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  number=77
  while [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null' EXIT
  export DISPLAY=":$number"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
  echo "No display: Kaplo runs on a private Xvfb at $DISPLAY (look at it with: DISPLAY=$DISPLAY import -window root view.png)."
fi
way=$("$KAPLO_ROOT/build/kaplo-capture-way") || exit 1
case "$way" in
  x11) echo "Shots are copied from the X server ($DISPLAY)." ;;
  screencopy) echo "Shots are copied by the compositor (wlr-screencopy) of $WAYLAND_DISPLAY." ;;
  portal) echo "Shots come from the desktop's Screenshot portal (it may ask you once)." ;;
  screencast) echo "Shots come from a screen cast (the desktop asks which screen to share)." ;;
  screencast-or-portal)
    echo "A series takes its shots from a screen cast (the desktop asks which screen to share);"
    echo "single shots come from the Screenshot portal unless that choice is remembered." ;;
esac
echo "KAPLO_CAPTURE=x11, screencopy, portal or screencast chooses another way."
"$KAPLO_ROOT/build/kaplo"
