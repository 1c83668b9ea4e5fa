#!/usr/bin/env bash
# Shots and series on a headless GNOME Shell (1920x1080, a busy picture full
# screen), idle and busy: through the screen cast beside the Screenshot
# portal; what finding Kaplo's window in a frame costs; and Get NOW! in the
# real program, from the key to the written file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/setup.sh"
kaplo_install
kaplo_install "${KAPLO_TEST_PACKAGES[@]}"
kaplo_build bench_gnome bench_gnome_get_now bench_window_marks
"$root/build/bench/bench_window_marks"
"$root/build/bench/bench_gnome"
"$root/build/bench/bench_gnome_get_now"
