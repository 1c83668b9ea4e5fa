#!/usr/bin/env bash
# Shots and series on a headless GNOME Shell (1920x1080, a busy picture full
# screen): through the screen cast beside the Screenshot portal.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/setup.sh"
kaplo_install
kaplo_install "${KAPLO_TEST_PACKAGES[@]}"
kaplo_build bench_gnome
"$root/build/bench/bench_gnome"
