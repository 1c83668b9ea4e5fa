#!/usr/bin/env bash
# Builds and runs the Windows shot benchmark under Wine on a private Xvfb
# with a picture on its root. Under Wine the figures say little about
# Windows; on a real Windows machine run build-windows/bench/windows/bench_shot.exe.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
kaplo_install "${KAPLO_WINDOWS_PACKAGES[@]}"
kaplo_build_windows --target bench_shot
bash "$root/tests/windows/wine_run.sh" "$root/build-windows/bench/windows/bench_shot.exe" "${1:-15}"
