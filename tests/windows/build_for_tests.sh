#!/usr/bin/env bash
# Brings the Windows build the tests run under Wine up to date: kaplo.exe,
# its own test programs and, where wixl is installed, its installer. It
# installs nothing and writes only into the Windows build: where the cross
# compiler, Wine or libjpeg-turbo built for Windows is missing, it says which
# and ends with the exit code ctest counts as a skip, and so do the Windows
# tests after it.
#   build_for_tests.sh WINDOWS_BUILD JPEG_ROOT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/setup.sh"
build="$1"
jpeg="$2"
skipped=77
for tool in x86_64-w64-mingw32-g++-posix wine; do
  if ! command -v "$tool" >/dev/null; then
    echo "Skipped: $tool is not installed (scripts/build-windows.sh installs it)"
    exit "$skipped"
  fi
done
if [ ! -f "$jpeg/lib/libjpeg.a" ]; then
  echo "Skipped: no libjpeg-turbo built for Windows in $jpeg (scripts/build-windows.sh builds it" \
    "into build-windows/libjpeg-turbo; configure with -DKAPLO_WINDOWS_JPEG=FOLDER to take one)"
  exit "$skipped"
fi
kaplo_windows_configure_and_build "$build" "$jpeg"
if command -v wixl >/dev/null; then
  # The installer of this version alone: one an earlier version left goes.
  rm -f "$build"/kaplo-*-x64.msi
  cmake --build "$build" --target msi
fi
